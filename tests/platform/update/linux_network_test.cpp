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
#include "support/wait_until.h"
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

  // The download files in the test's folder.
  std::vector<std::string> downloadFiles() const {
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored)) {
      if (entry.path().filename().string().starts_with(platform::kDownloadFilePrefix)) files.push_back(entry.path());
    }
    return files;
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
  // After one second, at least 1000 bytes a second of what came so far: a trickle of a byte every
  // 0.4 seconds ends soon after the first second, whether or not it announced a length (without
  // one the size limit used to stand in for it, which made the deadline hours).
  linux_backend::NetworkLimits limits;
  limits.downloadBaseSeconds = 1;
  limits.minimumBytesPerSecond = 1000;
  linux_backend::LinuxNetwork limited{dispatcher_, folder_, limits};

  for (const char* path : {"/trickle", "/trickle-unannounced"}) {
    SCOPED_TRACE(path);
    std::promise<platform::DownloadResult> downloaded;
    std::promise<platform::HTTPResult> checked;
    std::atomic<bool> downloadEnded{false};
    std::atomic<bool> checkEndedFirst{false};
    const auto start = std::chrono::steady_clock::now();
    main_.post([&] {
      limited.download(server_->url(path), [&](platform::DownloadResult r) {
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
    EXPECT_GE(elapsed, 1.0);
    EXPECT_LT(elapsed, 20.0);
  }
  EXPECT_TRUE(downloadFiles().empty());
}

TEST_F(LinuxNetworkTest, DestroyingTheNetworkEndsItsTransfersAtOnce) {
  // What quit does while a download trickles and a check waits on a silent server. The quit
  // sequence's bound is 0.4 seconds; the network's part of it is to take none of that.
  constexpr double kQuitBoundSeconds = 0.4;
  auto network = std::make_unique<linux_backend::LinuxNetwork>(dispatcher_, folder_);
  std::atomic<int> completions{0};
  std::promise<void> asked;
  main_.post([&] {
    network->download(server_->url("/trickle-unannounced"), [&](platform::DownloadResult) { ++completions; });
    network->get(server_->url("/slow"), 10, [&](platform::HTTPResult) { ++completions; });
    asked.set_value();
  });
  asked.get_future().wait();
  // The download is under way once its file exists (it is made before the request goes out); the
  // check waits three seconds for its answer.
  ASSERT_TRUE(waitUntil([&] { return !downloadFiles().empty(); }, std::chrono::seconds(10)));
  const auto start = std::chrono::steady_clock::now();
  network.reset();
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(elapsed, kQuitBoundSeconds);
  // Nothing is reported to a program that is quitting, and the partial download is gone.
  std::promise<void> drained;
  main_.post([&] { drained.set_value(); });
  drained.get_future().wait();
  EXPECT_EQ(completions, 0);
  EXPECT_TRUE(downloadFiles().empty());
}

}  // namespace
}  // namespace quorrel::test_support
