#include "platform/linux/audio/audio_carrier_choice.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>

#include "platform/temp_folder.h"

namespace quorrel::linux_backend {
namespace {

TEST(AudioCarrierChoiceTest, EachSessionGetsItsCarrier) {
  struct Case {
    const char* session;
    AudioSessionFacts facts;
    AudioCarrierKind carrier;
  };
  const Case cases[] = {
      {"PulseAudio", {true, false}, AudioCarrierKind::pulseAudio},
      {"PipeWire with pipewire-pulse", {true, true}, AudioCarrierKind::pulseAudio},
      {"PipeWire without pipewire-pulse", {false, true}, AudioCarrierKind::pulseAudio},
      {"no sound server yet", {false, false}, AudioCarrierKind::pulseAudio},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseAudioCarrier(c.facts), c.carrier) << c.session;
}

// A listening socket at `path`, closed (the file stays) when the test ends.
class SocketFile {
 public:
  explicit SocketFile(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof(address.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0) << path;
  }
  ~SocketFile() { ::close(fd_); }
  SocketFile(const SocketFile&) = delete;
  SocketFile& operator=(const SocketFile&) = delete;

 private:
  int fd_;
};

// The facts are the sockets of the session the options name: a pulse server's and the PipeWire
// socket beside it (or the one named), and only sockets count.
TEST(AudioCarrierChoiceTest, TheFactsAreTheSessionsSockets) {
  test_support::TempFolder runtime;
  std::filesystem::create_directory(runtime / "pulse");
  DesktopOptions options;
  options.soundServer = "unix:" + (runtime / "pulse/native");

  EXPECT_EQ(audioSessionFacts(options), (AudioSessionFacts{false, false})) << "nothing there yet";
  test_support::TempFolder::write(runtime / "pipewire-0", "not a socket");
  EXPECT_EQ(audioSessionFacts(options), (AudioSessionFacts{false, false})) << "a plain file is no server";
  std::filesystem::remove(runtime / "pipewire-0");
  {
    SocketFile pipewire(runtime / "pipewire-0");
    EXPECT_EQ(audioSessionFacts(options), (AudioSessionFacts{false, true})) << "PipeWire alone";
    SocketFile pulse(runtime / "pulse/native");
    EXPECT_EQ(audioSessionFacts(options), (AudioSessionFacts{true, true})) << "PipeWire with its pulse service";
    options.pipewireRemote = "";
    EXPECT_EQ(audioSessionFacts(options), (AudioSessionFacts{true, false})) << "the bridge told to keep off PipeWire";
    options.pipewireRemote = runtime / "elsewhere-0";
    EXPECT_EQ(audioSessionFacts(options), (AudioSessionFacts{true, false})) << "a named socket that is not there";
    SocketFile elsewhere(runtime / "elsewhere-0");
    EXPECT_EQ(audioSessionFacts(options), (AudioSessionFacts{true, true})) << "the named socket";
  }
}

}  // namespace
}  // namespace quorrel::linux_backend
