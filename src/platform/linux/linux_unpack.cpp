// Safe unpacking of zip archives for LinuxFiles.
#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/linux/linux_files.h"

namespace quorrel::linux_backend {
namespace {

constexpr std::int32_t kRefusedEntry = EPERM;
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

// The components of a relative path after resolving "." and ".." lexically, or nullopt when
// the path is absolute or climbs above its start.
std::optional<std::vector<std::string_view>> normalised(std::string_view path,
                                                        std::vector<std::string_view> base = {}) {
  if (path.empty() || path.front() == '/') return std::nullopt;
  std::vector<std::string_view> parts = std::move(base);
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  return parts;
}

bool hasDotDot(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// True when the entry stays inside the unpack folder: a relative name without "..", and any
// link pointing at a place inside the folder.
bool isSafeEntry(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (!name || !normalised(name) || hasDotDot(name)) return false;
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    if (!normalised(hardlink) || hasDotDot(hardlink)) return false;
  }
  if (archive_entry_filetype(entry) == AE_IFLNK) {
    const char* target = archive_entry_symlink(entry);
    auto parent = normalised(name);
    if (!target || !parent || parent->empty()) return false;
    parent->pop_back();
    if (!normalised(target, *parent)) return false;
  }
  const auto type = archive_entry_filetype(entry);
  return type == AE_IFREG || type == AE_IFDIR || type == AE_IFLNK;
}

std::int32_t copyData(archive* reader, archive* writer) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return 0;
    if (r != ARCHIVE_OK) return kCorruptArchive;
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return EIO;
  }
}

}  // namespace

std::int32_t LinuxFiles::unpackArchive(const std::string& archivePath, const std::string& destination) {
  std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
  std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
  if (!reader || !writer) return ENOMEM;
  archive_read_support_format_zip(reader.get());
  // Entries are checked above and written below the real destination, so libarchive's own
  // guards against writing through links and ".." stay on as a second line.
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
  while (true) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return kCorruptArchive;
    if (!isSafeEntry(entry)) return kRefusedEntry;
    archive_entry_set_pathname(entry, (root + "/" + archive_entry_pathname(entry)).c_str());
    if (const char* hardlink = archive_entry_hardlink(entry)) {
      archive_entry_set_hardlink(entry, (root + "/" + hardlink).c_str());
    }
    archive_entry_set_perm(entry, archive_entry_perm(entry) & kKeptModeBits);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return EIO;
    if (archive_entry_size(entry) > 0) {
      if (auto status = copyData(reader.get(), writer.get())) return status;
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return EIO;
  }
  return archive_write_close(writer.get()) == ARCHIVE_OK ? 0 : EIO;
}

}  // namespace quorrel::linux_backend
