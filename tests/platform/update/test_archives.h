#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

namespace quorrel::test_support {

// One entry of a zip archive built by a test.
struct ZipEntry {
  std::string name;
  std::string content;
  unsigned mode = 0644;
  enum class Kind { file, folder, symlink } kind = Kind::file;
  std::string linkTarget;
};

inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
  archive* zip = archive_write_new();
  archive_write_set_format_zip(zip);
  if (archive_write_open_filename(zip, path.c_str()) != ARCHIVE_OK) return false;
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_perm(entry, e.mode);
    if (e.kind == ZipEntry::Kind::folder) {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else if (e.kind == ZipEntry::Kind::symlink) {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.linkTarget.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(zip, entry);
    if (e.kind == ZipEntry::Kind::file) archive_write_data(zip, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  const bool ok = archive_write_close(zip) == ARCHIVE_OK;
  archive_write_free(zip);
  return ok;
}

}  // namespace quorrel::test_support
