#include "platform/linux/wayland/gamma_table_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace quorrel::linux_backend {

std::vector<std::uint16_t> packGammaTable(std::span<const std::uint16_t> red, std::span<const std::uint16_t> green,
                                          std::span<const std::uint16_t> blue) {
  if (green.size() != red.size() || blue.size() != red.size()) return {};
  std::vector<std::uint16_t> table;
  table.reserve(red.size() * 3);
  table.insert(table.end(), red.begin(), red.end());
  table.insert(table.end(), green.begin(), green.end());
  table.insert(table.end(), blue.begin(), blue.end());
  return table;
}

int makeGammaTableFile(std::span<const std::uint16_t> table) {
  const int fd = memfd_create("quorrel-gamma", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  const auto* bytes = reinterpret_cast<const char*>(table.data());
  std::size_t left = table.size_bytes();
  while (left > 0) {
    const ssize_t written = write(fd, bytes, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      close(fd);
      return -1;
    }
    bytes += written;
    left -= std::size_t(written);
  }
  // The compositor reads from the start; a file it maps cannot change under it.
  if (lseek(fd, 0, SEEK_SET) != 0 ||
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace quorrel::linux_backend
