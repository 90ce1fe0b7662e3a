#include "platform/linux/wayland/gamma_table_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorrel::linux_backend {
namespace {

TEST(GammaTableFile, HoldsRedThenGreenThenBlueExactlyAndIsSealed) {
  const std::vector<std::uint16_t> red{0, 0x1000, 0xFFFF};
  const std::vector<std::uint16_t> green{1, 0x2000, 0xFFFE};
  const std::vector<std::uint16_t> blue{2, 0x3000, 0xFFFD};
  const std::vector<std::uint16_t> table = packGammaTable(red, green, blue);
  EXPECT_EQ(table, (std::vector<std::uint16_t>{0, 0x1000, 0xFFFF, 1, 0x2000, 0xFFFE, 2, 0x3000, 0xFFFD}));

  const int fd = makeGammaTableFile(table);
  ASSERT_GE(fd, 0);
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  EXPECT_EQ(std::size_t(info.st_size), 3 * red.size() * sizeof(std::uint16_t));
  // The compositor reads from where the file stands: at its start.
  std::vector<std::uint16_t> read(table.size() + 1);
  const ssize_t got = ::read(fd, read.data(), read.size() * sizeof(std::uint16_t));
  EXPECT_EQ(got, ssize_t(table.size() * sizeof(std::uint16_t)));
  read.resize(table.size());
  EXPECT_EQ(read, table);
  // Nothing can change the table under the compositor's mapping.
  EXPECT_NE(ftruncate(fd, 0), 0);
  EXPECT_EQ(fcntl(fd, F_GET_SEALS) & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW),
            F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW);
  close(fd);
}

TEST(GammaTableFile, RampsOfDifferentLengthsMakeNoTable) {
  const std::vector<std::uint16_t> two{0, 1};
  const std::vector<std::uint16_t> three{0, 1, 2};
  EXPECT_TRUE(packGammaTable(two, three, two).empty());
  EXPECT_TRUE(packGammaTable(two, two, three).empty());
}

}  // namespace
}  // namespace quorrel::linux_backend
