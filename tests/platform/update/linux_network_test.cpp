#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <chrono>
#include <fstream>
#include <future>

#include "base/thread_dispatch.h"
#include "loopback_server.h"
#include "platform/linux/linux_network.h"

namespace quorrel::testing {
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

}  // namespace
}  // namespace quorrel::testing
