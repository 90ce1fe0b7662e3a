#include "platform/sim/system/sim_files.h"

#include <filesystem>

#include "base/json.h"

namespace quorrel::sim {
namespace {

constexpr std::int32_t kNotFound = 2;
constexpr std::int32_t kExists = 17;
constexpr std::int32_t kCorrupt = 84;
constexpr std::int32_t kRefusedEntry = 1;

std::string parentOf(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "/" : parent;
}

bool isInside(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

bool isSafeRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

SimFiles::SimFiles() { makeDirectories(kTemporaryDirectory); }

std::int32_t SimFiles::failure(const std::string& operation) const {
  const auto it = failures_.find(operation);
  return it == failures_.end() ? 0 : it->second;
}

void SimFiles::makeDirectories(const std::string& path) {
  for (std::string p = path; p != "/"; p = parentOf(p)) {
    auto& node = nodes_[p];
    node.isDirectory = true;
    node.mode = 0755;
  }
}

bool SimFiles::parentExists(const std::string& path) const {
  const std::string parent = parentOf(path);
  if (parent == "/") return true;
  const auto it = nodes_.find(parent);
  return it != nodes_.end() && it->second.isDirectory;
}

std::int32_t SimFiles::createDirectory(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (auto status = failure("createDirectory")) return status;
  const auto it = nodes_.find(path);
  if (it != nodes_.end()) return it->second.isDirectory ? 0 : kExists;
  makeDirectories(path);
  return 0;
}

std::int32_t SimFiles::moveItem(const std::string& from, const std::string& to) {
  std::lock_guard lock(mutex_);
  if (auto status = failure("moveItem")) return status;
  if (!nodes_.count(from)) return kNotFound;
  if (nodes_.count(to)) return kExists;
  if (!parentExists(to)) return kNotFound;
  std::map<std::string, Node> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == from || isInside(it->first, from)) {
      moved[to + it->first.substr(from.size())] = std::move(it->second);
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  nodes_.merge(moved);
  return 0;
}

std::int32_t SimFiles::writeFileAtomically(const std::string& path, const std::string& content) {
  std::lock_guard lock(mutex_);
  if (auto status = failure("writeFileAtomically")) return status;
  if (!parentExists(path)) return kNotFound;
  auto& node = nodes_[path];
  if (node.isDirectory) return kExists;
  node.content = content;
  return 0;
}

std::int32_t SimFiles::setPosixPermissions(const std::string& path, std::uint32_t mode) {
  std::lock_guard lock(mutex_);
  if (auto status = failure("setPosixPermissions")) return status;
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return kNotFound;
  it->second.mode = mode;
  return 0;
}

void SimFiles::listChildren(const std::string& folder, std::vector<std::string>& out) const {
  for (auto it = nodes_.upper_bound(folder); it != nodes_.end(); ++it) {
    if (!isInside(it->first, folder) && it->first.compare(0, folder.size(), folder) != 0) break;
    if (!isInside(it->first, folder) || parentOf(it->first) != folder) continue;
    out.push_back(it->first);
    if (it->second.isDirectory) listChildren(it->first, out);
  }
}

std::int32_t SimFiles::removeItem(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (auto status = failure("removeItem")) return status;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    it = it->first == path || isInside(it->first, path) ? nodes_.erase(it) : std::next(it);
  }
  return 0;
}

std::optional<std::vector<std::string>> SimFiles::listFolder(const std::string& folder) const {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(folder);
  if (it == nodes_.end() || !it->second.isDirectory) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& [path, node] : nodes_) {
    if (isInside(path, folder) && parentOf(path) == folder) out.push_back(path);
  }
  return out;
}

std::optional<std::vector<std::string>> SimFiles::listRecursively(const std::string& folder) const {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(folder);
  if (it == nodes_.end() || !it->second.isDirectory) return std::nullopt;
  std::vector<std::string> out;
  listChildren(folder, out);
  return out;
}

std::int32_t SimFiles::unpackArchive(const std::string& archive, const std::string& destination) {
  std::lock_guard lock(mutex_);
  if (auto status = failure("unpackArchive")) return status;
  const auto archiveNode = nodes_.find(archive);
  if (archiveNode == nodes_.end()) return kNotFound;
  const auto parsed = json::parse(archiveNode->second.content);
  const json::Object* entries = parsed ? parsed->as<json::Object>() : nullptr;
  if (!entries) return kCorrupt;
  for (const auto& [name, value] : *entries) {
    const std::string relative = !name.empty() && name.back() == '/' ? name.substr(0, name.size() - 1) : name;
    if (!isSafeRelativePath(relative)) return kRefusedEntry;
    const std::string path = destination + "/" + relative;
    if (name.back() == '/') {
      makeDirectories(path);
    } else {
      makeDirectories(parentOf(path));
      const std::string* content = value.as<std::string>();
      nodes_[path] = Node{false, content ? *content : std::string(), 0644};
    }
  }
  return 0;
}

std::string SimFiles::makeArchive(const std::map<std::string, std::string>& entries) {
  json::Object object;
  for (const auto& [name, content] : entries) object[name] = content;
  return json::serialize(object);
}

void SimFiles::writeFile(const std::string& path, const std::string& content) {
  std::lock_guard lock(mutex_);
  makeDirectories(parentOf(path));
  nodes_[path] = Node{false, content, 0644};
}

bool SimFiles::exists(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return nodes_.count(path) != 0;
}

bool SimFiles::isDirectory(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(path);
  return it != nodes_.end() && it->second.isDirectory;
}

std::optional<std::string> SimFiles::fileContents(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(path);
  if (it == nodes_.end() || it->second.isDirectory) return std::nullopt;
  return it->second.content;
}

std::optional<std::uint32_t> SimFiles::permissions(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto it = nodes_.find(path);
  if (it == nodes_.end()) return std::nullopt;
  return it->second.mode;
}

void SimFiles::setFailure(const std::string& operation, std::int32_t status) {
  std::lock_guard lock(mutex_);
  if (status == 0) {
    failures_.erase(operation);
  } else {
    failures_[operation] = status;
  }
}

}  // namespace quorrel::sim
