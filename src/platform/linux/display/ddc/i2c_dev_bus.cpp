#include "platform/linux/display/ddc/i2c_dev_bus.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/display/ddc/mccs_messages.h"

namespace quorrel::linux_backend {
namespace {

class I2cDevBus : public DdcBus {
 public:
  explicit I2cDevBus(int fd) : fd_(fd) {}
  ~I2cDevBus() override { ::close(fd_); }
  I2cDevBus(const I2cDevBus&) = delete;
  I2cDevBus& operator=(const I2cDevBus&) = delete;

  int write(std::span<const std::uint8_t> bytes) override {
    // The kernel does not write through the buffer of a message without I2C_M_RD.
    return transfer(0, const_cast<std::uint8_t*>(bytes.data()), bytes.size());
  }
  int read(std::span<std::uint8_t> bytes) override { return transfer(I2C_M_RD, bytes.data(), bytes.size()); }

 private:
  int transfer(std::uint16_t flags, std::uint8_t* data, std::size_t size) {
    i2c_msg message{kDdcDisplayAddress, flags, static_cast<std::uint16_t>(size), data};
    i2c_rdwr_ioctl_data request{&message, 1};
    for (;;) {
      if (::ioctl(fd_, I2C_RDWR, &request) >= 0) return 0;
      if (errno != EINTR) return errno;
    }
  }

  int fd_;
};

}  // namespace

bool isBusGone(int error) { return error == ENODEV || error == ENOENT || error == ESHUTDOWN || error == EBADF; }

DdcBusOpening openI2cDevBus(const std::string& devicePath) {
  DdcBusOpening opening;
  const int fd = ::open(devicePath.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    opening.error = errno;
    opening.status = errno == ENOENT || errno == ENODEV ? DdcOpenStatus::missing
                     : errno == EACCES || errno == EPERM ? DdcOpenStatus::accessDenied
                                                         : DdcOpenStatus::failed;
    return opening;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) {
    ::close(fd);
    opening.error = ENOTTY;
    return opening;
  }
  opening.status = DdcOpenStatus::opened;
  opening.bus = std::make_unique<I2cDevBus>(fd);
  return opening;
}

}  // namespace quorrel::linux_backend
