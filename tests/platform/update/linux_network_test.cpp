#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "base/thread_dispatch.h"
#include "loopback_server.h"
#include "platform/linux/update/linux_network.h"

namespace quorrel::test_support {
namespace {

class LinuxNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/quorrel-net-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    std::ofstream(folder_ + "/a.zip", std::ios::binary) << std::string("PK\x03\x04zip", 7);
    server_ = std::make_unique<LoopbackServer>(folder_);
    ASSERT_NE(server_->port(), 0);
  }
  void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

  platform::HTTPResult get(const std::string& url, double timeout = 10) {
    std::promise<platform::HTTPResult> result;
    main_.post([&] { network_.get(url, timeout, [&](platform::HTTPResult r) { result.set_value(r); }); });
    return result.get_future().get();
  }

  platform::DownloadResult download(const std::string& url) {
    std::promise<platform::DownloadResult> result;
    main_.post([&] { network_.download(url, [&](platform::DownloadResult r) { result.set_value(r); }); });
    return result.get_future().get();
  }

  // A loopback port on which nothing listens.
  static int closedPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
  }

  std::string folder_;
  std::unique_ptr<LoopbackServer> server_;
  ThreadQueue main_{"main"};
  ThreadDispatcher dispatcher_{main_};
  linux_backend::LinuxNetwork network_{dispatcher_, "/tmp"};
};

TEST_F(LinuxNetworkTest, ReportsStatusAndBodyAsServed) {
  const auto page = get(server_->url("/quorrel/"));
  EXPECT_FALSE(page.transportError);
  EXPECT_TRUE(page.isHTTP);
  EXPECT_EQ(page.statusCode, 200);
  EXPECT_NE(page.body.find("id=\"quorrel-update\""), std::string::npos);

  EXPECT_EQ(get(server_->url("/nothing")).statusCode, 404);
  EXPECT_NE(get(server_->url("/latin1")).body.find("\xfc\xdf"), std::string::npos);
  const auto headers = get(server_->url("/headers")).body;
  EXPECT_NE(headers.find("Cache-Control: no-cache"), std::string::npos);
}

TEST_F(LinuxNetworkTest, TransportFailuresAreToldApart) {
  const auto start = std::chrono::steady_clock::now();
  const auto slow = get(server_->url("/slow"), 1.0);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(slow.transportError);
  EXPECT_LT(elapsed, 2.5);

  EXPECT_TRUE(get("http://127.0.0.1:" + std::to_string(closedPort()) + "/").transportError);
  EXPECT_TRUE(get("file:///etc/passwd").transportError);
}

TEST_F(LinuxNetworkTest, DownloadsIntoAFreshFile) {
  const auto ok = download(server_->url("/files/a.zip"));
  ASSERT_FALSE(ok.transportError);
  EXPECT_EQ(ok.statusCode, 200);
  std::ifstream in(ok.filePath, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("PK\x03\x04zip", 7));
  std::remove(ok.filePath.c_str());

  const auto missing = download(server_->url("/files/b.zip"));
  EXPECT_EQ(missing.statusCode, 404);
  std::remove(missing.filePath.c_str());
  EXPECT_TRUE(download("http://127.0.0.1:" + std::to_string(closedPort()) + "/").transportError);
}

TEST_F(LinuxNetworkTest, APageBeyondItsLimitIsATransportFailure) {
  for (const char* path : {"/big", "/big-unannounced"}) {
    SCOPED_TRACE(path);
    const auto page = get(server_->url(path));
    ASSERT_TRUE(page.transportError);
    EXPECT_NE(page.transportError->find("larger than 1048576 bytes"), std::string::npos) << *page.transportError;
    EXPECT_TRUE(page.body.empty());
  }
}

TEST_F(LinuxNetworkTest, ADownloadPastItsSizeLimitEndsAndLeavesNoFile) {
  linux_backend::NetworkLimits limits;
  limits.maxDownloadBytes = 1024 * 1024;
  linux_backend::LinuxNetwork limited{dispatcher_, folder_, limits};
  for (const char* path : {"/big", "/big-unannounced"}) {
    SCOPED_TRACE(path);
    std::promise<platform::DownloadResult> result;
    main_.post([&] { limited.download(server_->url(path), [&](platform::DownloadResult r) { result.set_value(r); }); });
    const auto done = result.get_future().get();
    EXPECT_TRUE(done.transportError);
    EXPECT_TRUE(done.filePath.empty());
  }
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
    EXPECT_EQ(entry.path().filename().string().rfind("quorrel-download-", 0), std::string::npos) << entry.path();
  }
}

TEST_F(LinuxNetworkTest, ATrickleDownloadEndsAtItsDeadlineAndChecksGoOnMeanwhile) {
  // 1000 announced bytes at no less than 1000 bytes a second, after one second: two seconds in
  // all, where the trickle would take 400.
  linux_backend::NetworkLimits limits;
  limits.downloadBaseSeconds = 1;
  limits.minimumBytesPerSecond = 1000;
  linux_backend::LinuxNetwork limited{dispatcher_, folder_, limits};

  std::promise<platform::DownloadResult> downloaded;
  std::promise<platform::HTTPResult> checked;
  std::atomic<bool> downloadEnded{false};
  std::atomic<bool> checkEndedFirst{false};
  const auto start = std::chrono::steady_clock::now();
  main_.post([&] {
    limited.download(server_->url("/trickle"), [&](platform::DownloadResult r) {
      downloadEnded = true;
      downloaded.set_value(r);
    });
    limited.get(server_->url("/quorrel/"), 10, [&](platform::HTTPResult r) {
      checkEndedFirst = !downloadEnded;
      checked.set_value(r);
    });
  });
  EXPECT_EQ(checked.get_future().get().statusCode, 200);
  EXPECT_TRUE(checkEndedFirst);
  auto download = downloaded.get_future();
  ASSERT_EQ(download.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto result = download.get();
  ASSERT_TRUE(result.transportError);
  EXPECT_EQ(*result.transportError, "The download took too long.");
  EXPECT_GE(elapsed, 2.0);
  EXPECT_LT(elapsed, 20.0);
}

}  // namespace
}  // namespace quorrel::test_support
