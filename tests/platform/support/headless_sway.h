#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/support/child_process.h"

namespace quorrel::test_support {

// What grim captured of one output: 8-bit red, green and blue a pixel, rows top to bottom.
struct Capture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  struct Pixel {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Pixel&) const = default;
  };
  Pixel at(int x, int y) const;
  bool empty() const { return rgb.empty(); }
};

// A rectangle of pixels, x and y of its top-left corner.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// The smallest rectangle that holds every pixel differing from `background`; empty (all zero)
// when none does.
PixelRect changedArea(const Capture& capture, Capture::Pixel background);

// A private sway on the headless backend with the pixman renderer. Sway refuses root, so when
// the test runs as root sway runs as an unprivileged user made for the tests, with a runtime
// folder of its own. The test's own processes reach the compositor by the socket's full path.
// The destructor stops sway.
class HeadlessSway {
 public:
  // `config` is sway's whole configuration; `outputs` headless outputs exist from the start
  // (HEADLESS-1 ...); `environment` adds to or replaces sway's variables (and so those of what
  // it runs).
  HeadlessSway(const std::string& config, int outputs, const std::map<std::string, std::string>& environment = {});
  ~HeadlessSway();

  // The compositor's socket, a full path for WAYLAND_DISPLAY.
  const std::string& waylandDisplay() const { return waylandDisplay_; }
  const std::string& folder() const { return folder_.path(); }
  // Runs swaymsg with these arguments against this sway; its standard output.
  std::string swaymsg(const std::vector<std::string>& arguments) const;
  // The output as grim captures it; empty when grim failed.
  Capture capture(const std::string& output) const;
  // Starts sway's XWayland (the configuration must enable it), lets this test's user connect to
  // it and returns its display name (":N"); empty when it did not start.
  std::string startXWayland() const;

 private:
  TemporaryDirectory folder_{"quorrel-sway"};
  std::unique_ptr<ChildProcess> sway_;
  std::string waylandDisplay_;
  std::string ipcSocket_;
};

}  // namespace quorrel::test_support
