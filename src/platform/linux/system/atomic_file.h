#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace quorrel::linux_backend {

// Replaces the file at `path` with `contents` so that readers see either the old or the new
// file, never a part: a temporary file in the same folder is written, synced and renamed over
// the target, then the folder is synced. 0 on success, else the errno of the failing step (the
// temporary file is removed and the target left as it was).
int writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode);

// Reads the whole file into `contents`. 0 on success, else the errno. Only a regular file is
// read, and the last component of `path` is not followed when it is a link (ELOOP), so that
// neither a pipe nor a device can block or flood the caller: another kind of file is EINVAL,
// and a file longer than `maxBytes` is EFBIG.
int readWholeFile(const std::string& path, std::string& contents, std::size_t maxBytes);

// The temporary files `writeFileAtomically` leaves for `path` when it is cut short (a kill or a
// power loss mid-write); removes them and returns how many it removed.
int removeStaleTemporaryFiles(const std::string& path);

}  // namespace quorrel::linux_backend
