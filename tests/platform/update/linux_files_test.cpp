#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/linux/system/linux_files.h"
#include "test_archives.h"

namespace quorrel::test_support {
namespace {

// The depth of the folder bomb: each entry is a file this many folders down.
constexpr int kBombDepth = 32000;

class LinuxFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quorrel-files-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    mkdir((root_ + "/out").c_str(), 0755);
  }
  // The shell's rm copes with any depth, also where a test found that ours does not.
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

  std::int32_t unpack(const std::vector<ZipEntry>& entries, linux_backend::UnpackLimits limits = {}) {
    EXPECT_TRUE(writeZip(root_ + "/a.zip", entries));
    return linux_backend::LinuxFiles(limits).unpackArchive(root_ + "/a.zip", root_ + "/out");
  }
  bool outIsEmpty() const { return std::filesystem::is_empty(root_ + "/out"); }

  // A chain of `depth` folders named "d" below `top`, with a file at its bottom, made one
  // descriptor at a time.
  static void makeDeepTree(const std::string& top, int depth) {
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    int folder = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && folder >= 0; ++i) {
      mkdirat(folder, "d", 0755);
      const int next = openat(folder, "d", O_RDONLY | O_DIRECTORY);
      close(folder);
      folder = next;
    }
    ASSERT_GE(folder, 0);
    close(openat(folder, "f", O_CREAT | O_WRONLY, 0644));
    close(folder);
  }

  std::string root_;
};

ZipEntry fileEntry(const std::string& name) { return {name, "x", 0644, ZipEntry::Kind::file, ""}; }

std::string repeated(const std::string& part, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += part;
  return text;
}

TEST_F(LinuxFilesTest, ADeepOrLongPathIsRefusedBeforeAnythingIsWritten) {
  std::vector<ZipEntry> bomb;
  for (int i = 0; i < 10; ++i) bomb.push_back(fileEntry(repeated("d/", kBombDepth) + std::to_string(i)));
  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
  };
  const Case cases[] = {
      {"ten files 32000 folders down", bomb},
      {"65 components", {fileEntry(repeated("d/", 64) + "f")}},
      {"a folder entry 65 components down", {{repeated("d/", 65), "", 0755, ZipEntry::Kind::folder, ""}}},
      {"a path beyond PATH_MAX in few components",
       {fileEntry(repeated(std::string(200, 'n') + "/", 21) + "f")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unpack(c.entries), ENAMETOOLONG);
    EXPECT_TRUE(outIsEmpty());
  }
  // At the limit it unpacks.
  EXPECT_EQ(unpack({fileEntry(repeated("d/", 63) + "f")}), 0);
}

TEST_F(LinuxFilesTest, FoldersUnpackingMakesCountAsEntries) {
  // 60 files, each with nine folders of its own above it: 600 entries made from 60 named.
  std::vector<ZipEntry> entries;
  for (int i = 0; i < 60; ++i) entries.push_back(fileEntry(std::to_string(i) + "t/" + repeated("d/", 8) + "f"));
  EXPECT_EQ(unpack(entries, {1024 * 1024, 500}), linux_backend::LinuxFiles::kTooManyEntries);
  // Shared parents count once: the same 60 files side by side in one chain make 69 entries.
  std::vector<ZipEntry> shared;
  for (int i = 0; i < 60; ++i) shared.push_back(fileEntry(repeated("d/", 9) + "f" + std::to_string(i)));
  std::system(("rm -rf '" + root_ + "/out/'*").c_str());
  EXPECT_EQ(unpack(shared, {1024 * 1024, 69}), 0);
  std::system(("rm -rf '" + root_ + "/out/'*").c_str());
  EXPECT_EQ(unpack(shared, {1024 * 1024, 68}), linux_backend::LinuxFiles::kTooManyEntries);
}

TEST_F(LinuxFilesTest, RemovesATreeFarDeeperThanTheDescriptorsItMayOpen) {
  const std::string tree = root_ + "/QuorrelUpdate-deep";
  makeDeepTree(tree, kBombDepth);
  mkdir((tree + "/side").c_str(), 0755);
  symlink("/", (tree + "/side/root-link").c_str());
  symlink(root_.c_str(), (tree + "/up").c_str());
  // Far fewer descriptors than levels, so that a walk holding one per level runs out.
  rlimit saved{};
  getrlimit(RLIMIT_NOFILE, &saved);
  rlimit few = saved;
  few.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  const std::int32_t status = linux_backend::LinuxFiles().removeItem(tree);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(status, 0);
  struct stat info {};
  EXPECT_NE(lstat(tree.c_str(), &info), 0);
  // The links were removed, not followed.
  EXPECT_EQ(lstat((root_ + "/out").c_str(), &info), 0);
  EXPECT_EQ(linux_backend::LinuxFiles().removeItem(tree), 0);
}

}  // namespace
}  // namespace quorrel::test_support
