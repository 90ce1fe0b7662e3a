#include "platform/linux/display/gamma_state_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

// The hash functions are compiled into this file; only the header is needed.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/json.h"
#include "platform/linux/display/plausible_ramp.h"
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

// `digits` hex digits of the value, most significant first, into `text`.
void putHexDigits(std::uint64_t value, std::size_t digits, char* text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = digits; i-- > 0; value >>= 4) text[i] = kHex[value & 0xF];
}

std::string hexDigits(std::uint64_t value, std::size_t digits) {
  std::string text(digits, '0');
  putHexDigits(value, digits, text.data());
  return text;
}

// A channel as four hex digits per entry.
std::string channelText(const std::vector<std::uint16_t>& channel) {
  std::string text;
  text.reserve(channel.size() * kEntryDigits);
  for (std::uint16_t entry : channel) text += hexDigits(entry, kEntryDigits);
  return text;
}

}  // namespace

std::string gammaStateFileName(const std::string& displayName) {
  // ":1" and ":1.0" name the same screen, so they share one file; ":1.1" has its own.
  std::string screen = displayName;
  const std::size_t colon = screen.rfind(':');
  if (colon != std::string::npos && screen.size() > colon + 2 && screen.compare(screen.size() - 2, 2, ".0") == 0 &&
      screen.find('.', colon) == screen.size() - 2) {
    screen.resize(screen.size() - 2);
  }
  std::string name;
  for (char c : screen) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
    if (plain) name += c;
  }
  return "gamma-" + (name.empty() ? std::string("default") : name) + ".json";
}

GammaStateFile::GammaStateFile(std::string path) : path_(std::move(path)) { load(); }

GammaStateFile::~GammaStateFile() { unmap(); }

std::uint64_t GammaStateFile::digest(const GammaRamp& ramp) {
  // Each channel is hashed with the hash of the channels before it as the seed; a channel's
  // length is part of its hash, so that entries cannot shift between channels unnoticed.
  XXH64_hash_t hash = 0;
  for (const auto* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
    hash = XXH3_64bits_withSeed(channel->data(), channel->size() * sizeof(std::uint16_t), hash);
  }
  return hash;
}

void GammaStateFile::unmap() {
  if (mapping_) ::munmap(mapping_, mappingSize_);
  mapping_ = nullptr;
  mappingSize_ = 0;
}

void GammaStateFile::load() {
  std::string text;
  const int error = readWholeFile(path_, text, kMaxFileBytes);
  if (error == ENOENT) return;
  auto entries = error == 0 ? parseGammaStateRecord(text) : std::nullopt;
  if (entries) {
    entries_ = std::move(*entries);
    return;
  }
  // Kept for a look, never overwritten; the record starts empty.
  setAside();
}

GammaRamp GammaStateFile::originalAtStart(const std::string& output, const GammaRamp& shown) {
  const auto it = entries_.find(output);
  if (it == entries_.end()) return shown;
  // A stored original that would leave the output dark (written by a disk error or by anyone
  // who can write the state folder; its digests are no secret) is never put back.
  const bool plausible = isPlausibleOriginal(it->second.original, shown.red.size());
  if (!plausible) setAside();
  const std::uint64_t shownDigest = digest(shown);
  if (shownDigest == it->second.written || shownDigest == it->second.before) {
    // The ramp on screen is the one the next write replaces.
    it->second.written = shownDigest;
    if (!plausible) {
      // The program's own ramp is on screen; full brightness and the quit give the plain colours.
      it->second.original = identityRamp(shown.red.size());
      rewrite();
    }
    return it->second.original;
  }
  // Someone else set the ramp since (or the server started afresh): the record is stale.
  forget(output);
  return shown;
}

void GammaStateFile::setAside() {
  // The mapping would write into the file set aside; the next rewrite maps the new one.
  unmap();
  digestOffsets_.clear();
  std::rename(path_.c_str(), (path_ + kSetAsideSuffix).c_str());
}

int GammaStateFile::recordWrite(const std::string& output, const GammaRamp& original, const GammaRamp& ramp) {
  if (failure_ != 0) return failure_;
  const std::uint64_t written = digest(ramp);
  const auto it = entries_.find(output);
  if (it != entries_.end() && it->second.original == original) {
    Entry& entry = it->second;
    if (entry.written == written) return 0;
    // The ramp on screen until this one is written, also after a start that adopted it.
    entry.before = entry.written;
    entry.written = written;
    if (!mapping_ || digestOffsets_.count(output) == 0) return rewrite();
    writeDigestsInPlace(output);
    return 0;
  }
  entries_[output] = Entry{original, written, written};
  return rewrite();
}

int GammaStateFile::forget(const std::string& output) {
  if (entries_.erase(output) == 0) return 0;
  return rewrite();
}

int GammaStateFile::rewrite() {
  unmap();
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
    DigestOffsets& offsets = digestOffsets_[name];
    offsets.written = text.size();
    text += hexDigits(entry.written, kDigestDigits) + "\",\"before\":\"";
    offsets.before = text.size();
    text += hexDigits(entry.before, kDigestDigits) + "\"}";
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
  const int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return failure_ = errno;
  void* mapping = ::mmap(nullptr, text.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  const int error = mapping == MAP_FAILED ? errno : 0;
  ::close(fd);
  if (error != 0) return failure_ = error;
  mapping_ = static_cast<char*>(mapping);
  mappingSize_ = text.size();
  return 0;
}

void GammaStateFile::writeDigestsInPlace(const std::string& output) {
  const Entry& entry = entries_.at(output);
  const DigestOffsets& offsets = digestOffsets_.at(output);
  // The digest before first: a kill between the two stores then leaves both naming the ramp on
  // screen, never a record that names neither.
  putHexDigits(entry.before, kDigestDigits, mapping_ + offsets.before);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  putHexDigits(entry.written, kDigestDigits, mapping_ + offsets.written);
}

}  // namespace quorrel::linux_backend
