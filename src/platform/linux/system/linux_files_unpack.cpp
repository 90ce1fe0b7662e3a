// Safe unpacking of zip archives for LinuxFiles.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/linux/system/linux_files.h"

namespace quorrel::linux_backend {
namespace {

constexpr std::int32_t kRefusedEntry = EPERM;
constexpr std::int32_t kPathTooDeep = ENAMETOOLONG;
// A bundle's deepest path has a handful of components; an archive can name thousands, each a
// folder that unpacking makes.
constexpr std::size_t kMaxPathComponents = 64;
constexpr std::int32_t kCorruptArchive = EILSEQ;
constexpr std::size_t kReadBlockSize = 64 * 1024;
// Permission bits kept from the archive: no set-id or sticky bits.
constexpr mode_t kKeptModeBits = 0777;

struct ReaderDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// The components of a relative path, a trailing slash ignored.
std::vector<std::string_view> components(std::string_view path) {
  if (path.ends_with('/')) path.remove_suffix(1);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// True when the relative path has no empty, "." or ".." component that could lead out.
bool isPlainRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  const auto parts = components(path);
  return std::none_of(parts.begin(), parts.end(),
                      [](std::string_view part) { return part.empty() || part == "." || part == ".."; });
}

// Counts the folders the entry makes that no entry before it made (its parents, and itself when
// it is a folder) and remembers them; unpacking makes each of them, named in the archive or not.
std::size_t newFolders(std::string_view name, bool isFolder, std::unordered_set<std::string>& made) {
  const auto parts = components(name);
  std::size_t count = 0;
  std::string folder;
  for (std::size_t i = 0; i + (isFolder ? 0 : 1) < parts.size(); ++i) {
    if (i > 0) folder += '/';
    folder += parts[i];
    if (made.insert(folder).second) ++count;
  }
  return count;
}

// True for a plain file or folder entry whose name stays inside the unpack folder. Links of
// either kind are refused: a bundle holds none, and a link is the way out of the folder (a chain
// of links each "inside" can still end at a device or above the folder).
bool isSafeEntry(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (!name || !isPlainRelativePath(name) || archive_entry_hardlink(entry) || archive_entry_symlink(entry)) {
    return false;
  }
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || type == AE_IFDIR;
}

// Copies the entry's data, counting it against what the archive may still unpack.
std::int32_t copyData(archive* reader, archive* writer, std::uint64_t& bytesLeft) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return 0;
    if (r != ARCHIVE_OK) return kCorruptArchive;
    if (size > bytesLeft) return LinuxFiles::kTooLarge;
    bytesLeft -= size;
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return EIO;
  }
}

}  // namespace

std::int32_t LinuxFiles::unpackArchive(const std::string& archivePath, const std::string& destination) {
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return ENOMEM;
  archive_read_support_format_zip(reader.get());
  // Entries are checked above and written below the real destination; libarchive's own guards
  // against writing through links and ".." stay on as a second line.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  char* real = realpath(destination.c_str(), nullptr);
  if (!real) return errno != 0 ? errno : ENOENT;
  const std::string root = real;
  std::free(real);
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), kReadBlockSize) != ARCHIVE_OK) {
    return kCorruptArchive;
  }
  archive_entry* entry = nullptr;
  std::uint64_t bytesLeft = limits_.maxBytes;
  // Every file and every folder unpacking makes counts as an entry; each is checked before
  // anything of it is written.
  std::size_t entries = 0;
  std::unordered_set<std::string> madeFolders;
  while (true) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return kCorruptArchive;
    if (!isSafeEntry(entry)) return kRefusedEntry;
    const std::string_view name = archive_entry_pathname(entry);
    if (name.size() + root.size() + 1 >= PATH_MAX || components(name).size() > kMaxPathComponents) {
      return kPathTooDeep;
    }
    const bool isFolder = archive_entry_filetype(entry) == AE_IFDIR;
    entries += newFolders(name, isFolder, madeFolders) + (isFolder ? 0 : 1);
    if (entries > limits_.maxEntries) return kTooManyEntries;
    if (archive_entry_size_is_set(entry) && static_cast<std::uint64_t>(archive_entry_size(entry)) > bytesLeft) {
      return kTooLarge;
    }
    archive_entry_set_pathname(entry, (root + "/" + archive_entry_pathname(entry)).c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kKeptModeBits);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return EIO;
    if (archive_entry_filetype(entry) == AE_IFREG) {
      if (auto status = copyData(reader.get(), writer.get(), bytesLeft)) return status;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return EIO;
  }
  return archive_write_close(writer.get()) == ARCHIVE_OK ? 0 : EIO;
}

}  // namespace quorrel::linux_backend
