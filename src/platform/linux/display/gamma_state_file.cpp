#include "platform/linux/display/gamma_state_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/json.h"
#include "platform/linux/system/atomic_file.h"
#include "platform/linux/system/xdg_paths.h"

namespace quorrel::linux_backend {

namespace {

constexpr mode_t kOwnerOnly = 0600;
// A record of a few outputs is a few kilobytes; anything far larger is not ours.
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kDigestDigits = 16;
constexpr std::size_t kEntryDigits = 4;
constexpr const char* kSetAsideSuffix = ".bad";
constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::string hexDigits(std::uint64_t value, std::size_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(digits, '0');
  for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = kHex[value & 0xF];
  return text;
}

std::optional<std::uint64_t> parseHex(const std::string& text, std::size_t digits) {
  if (text.size() != digits) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int nibble = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (nibble < 0) return std::nullopt;
    value = value << 4 | std::uint64_t(nibble);
  }
  return value;
}

// A channel as four hex digits per entry.
std::string channelText(const std::vector<std::uint16_t>& channel) {
  std::string text;
  text.reserve(channel.size() * kEntryDigits);
  for (std::uint16_t entry : channel) text += hexDigits(entry, kEntryDigits);
  return text;
}

std::optional<std::vector<std::uint16_t>> parseChannel(const json::Value* value) {
  const std::string* text = value ? value->as<std::string>() : nullptr;
  if (!text || text->empty() || text->size() % kEntryDigits != 0) return std::nullopt;
  std::vector<std::uint16_t> channel;
  for (std::size_t i = 0; i < text->size(); i += kEntryDigits) {
    const auto entry = parseHex(text->substr(i, kEntryDigits), kEntryDigits);
    if (!entry) return std::nullopt;
    channel.push_back(std::uint16_t(*entry));
  }
  return channel;
}

const json::Value* field(const json::Object& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace

std::string gammaStateFileName(const std::string& displayName) {
  std::string name;
  for (char c : displayName) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    if (plain) name += c;
  }
  return "gamma-" + (name.empty() ? std::string("default") : name) + ".json";
}

GammaStateFile::GammaStateFile(std::string path) : path_(std::move(path)) { load(); }

GammaStateFile::~GammaStateFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t GammaStateFile::digest(const GammaRamp& ramp) {
  std::uint64_t hash = kFnvOffset;
  for (const auto* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
    for (std::uint16_t entry : *channel) {
      for (std::uint16_t byte : {std::uint16_t(entry & 0xFF), std::uint16_t(entry >> 8)}) {
        hash = (hash ^ byte) * kFnvPrime;
      }
    }
    // The channel boundary counts, so that entries cannot shift between channels unnoticed.
    hash = (hash ^ 0x100) * kFnvPrime;
  }
  return hash;
}

void GammaStateFile::load() {
  std::string text;
  const int error = readWholeFile(path_, text, kMaxFileBytes);
  if (error == ENOENT) return;
  const auto document = error == 0 ? json::parse(text) : std::nullopt;
  const json::Object* root = document ? document->as<json::Object>() : nullptr;
  const json::Value* outputs = root ? field(*root, "outputs") : nullptr;
  bool valid = outputs && outputs->as<json::Object>();
  if (valid) {
    for (const auto& [name, value] : *outputs->as<json::Object>()) {
      const json::Object* entry = value.as<json::Object>();
      const json::Value* original = entry ? field(*entry, "original") : nullptr;
      const json::Object* channels = original ? original->as<json::Object>() : nullptr;
      const json::Value* written = entry ? field(*entry, "written") : nullptr;
      const auto red = channels ? parseChannel(field(*channels, "red")) : std::nullopt;
      const auto green = channels ? parseChannel(field(*channels, "green")) : std::nullopt;
      const auto blue = channels ? parseChannel(field(*channels, "blue")) : std::nullopt;
      const auto digest = written && written->as<std::string>() ? parseHex(*written->as<std::string>(), kDigestDigits)
                                                                : std::nullopt;
      if (!red || !green || !blue || red->size() != green->size() || red->size() != blue->size() || !digest) {
        valid = false;
        break;
      }
      entries_[name] = Entry{GammaRamp{*red, *green, *blue}, *digest};
    }
  }
  if (!valid) {
    // Kept for a look, never overwritten; the record starts empty.
    entries_.clear();
    std::rename(path_.c_str(), (path_ + kSetAsideSuffix).c_str());
  }
}

GammaRamp GammaStateFile::originalAtStart(const std::string& output, const GammaRamp& shown) {
  const auto it = entries_.find(output);
  if (it == entries_.end()) return shown;
  if (digest(shown) == it->second.written) return it->second.original;
  // Someone else set the ramp since (or the server started afresh): the record is stale.
  forget(output);
  return shown;
}

int GammaStateFile::recordWrite(const std::string& output, const GammaRamp& original, const GammaRamp& ramp) {
  if (failure_ != 0) return failure_;
  const std::uint64_t written = digest(ramp);
  const auto it = entries_.find(output);
  if (it != entries_.end() && it->second.original == original && fd_ >= 0 && digestOffsets_.count(output) != 0) {
    if (it->second.written == written) return 0;
    it->second.written = written;
    return writeDigestInPlace(output);
  }
  entries_[output] = Entry{original, written};
  return rewrite();
}

int GammaStateFile::forget(const std::string& output) {
  if (entries_.erase(output) == 0) return 0;
  return rewrite();
}

int GammaStateFile::rewrite() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  digestOffsets_.clear();
  if (entries_.empty()) {
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return errno;
    return 0;
  }
  // Written by hand rather than through the JSON writer, so that each digest's place in the
  // file is known for the in-place updates; every name is escaped by the writer.
  std::string text = "{\"outputs\":{";
  bool first = true;
  for (const auto& [name, entry] : entries_) {
    if (!first) text += ",";
    first = false;
    text += json::serialize(json::Value(name)) + ":{\"original\":{\"red\":\"" + channelText(entry.original.red) +
            "\",\"green\":\"" + channelText(entry.original.green) + "\",\"blue\":\"" +
            channelText(entry.original.blue) + "\"},\"written\":\"";
    digestOffsets_[name] = text.size();
    text += hexDigits(entry.written, kDigestDigits) + "\"}";
  }
  text += "}}\n";
  const std::size_t slash = path_.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    if (const int error = makeDirectories(path_.substr(0, slash)); error != 0) return failure_ = error;
  }
  if (const int error = writeFileAtomically(path_, text, kOwnerOnly); error != 0) {
    digestOffsets_.clear();
    return failure_ = error;
  }
  fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  return fd_ >= 0 ? 0 : failure_ = errno;
}

int GammaStateFile::writeDigestInPlace(const std::string& output) {
  const std::string digits = hexDigits(entries_.at(output).written, kDigestDigits);
  const off_t offset = off_t(digestOffsets_.at(output));
  for (;;) {
    const ssize_t written = ::pwrite(fd_, digits.data(), digits.size(), offset);
    if (written == ssize_t(digits.size())) return 0;
    if (written < 0 && errno == EINTR) continue;
    return written < 0 ? errno : EIO;
  }
}

}  // namespace quorrel::linux_backend
