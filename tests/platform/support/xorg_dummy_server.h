#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/support/child_process.h"

namespace quorrel::test_support {

// A private X server for integration tests: Xorg with the dummy video driver on a free display
// number, no input devices, no TCP. The dummy driver offers 16 RandR outputs ("DUMMY0" ...
// "DUMMY15") with one CRTC each and 256-entry gamma ramps; an output counts as connected once a
// mode was set on it. With more than one screen (":N.0", ":N.1", ...) each has outputs of its own
// under the same names; the calls below act on screen 0. The destructor stops the server.
class XorgDummyServer {
 public:
  explicit XorgDummyServer(int screens = 1);
  ~XorgDummyServer();

  // ":N".
  const std::string& displayName() const { return displayName_; }

  // Gives the output a mode of this size at this position (a mode made for it when needed).
  void enableOutput(const std::string& output, int width, int height, int x, int y);
  // Takes the output's CRTC away; it stays connected.
  void disableOutput(const std::string& output);
  // Binds the keysym to a free key code (the server's default keymap lacks some media keys);
  // returns the key code.
  int mapKey(unsigned long keysym);
  // Sets the output's "EDID" property.
  void setEdid(const std::string& output, const std::vector<std::uint8_t>& edid);
  // Sets the output's "CONNECTOR_ID" property, as drivers on the kernel's mode setting do.
  void setConnectorId(const std::string& output, std::uint32_t id);
  // The output's RandR identifier (XID), 0 when unknown.
  std::uint32_t outputId(const std::string& output) const;
  // The red channel of the gamma ramp of the output's CRTC; empty when it has none.
  std::vector<std::uint16_t> redGamma(const std::string& output) const;
  // All three channels of the output's CRTC ramp (red, green, blue); empty when it has none.
  struct Ramp {
    std::vector<std::uint16_t> red, green, blue;
    bool operator==(const Ramp&) const = default;
  };
  Ramp gamma(const std::string& output) const;
  // Sets a night light's ramp as `xrandr --gamma` does ("1:0.8:0.6": red, green, blue).
  void setGammaCorrection(const std::string& output, const std::string& correction);
  // Sets all three channels of the output's CRTC ramp, as another program would.
  void setGamma(const std::string& output, const std::vector<std::uint16_t>& ramp);
  // Ends the server as a logout does (SIGTERM) and waits until it has gone; every call above
  // needs a running server.
  void end();
  // True when a top-level window whose title begins with `title` is mapped and viewable.
  bool hasViewableWindow(const std::string& title) const;

 private:
  void runXrandr(const std::vector<std::string>& arguments);

  TemporaryDirectory directory_{"quorrel-xorg"};
  std::unique_ptr<ChildProcess> server_;
  std::string displayName_;
  struct Connection;
  std::unique_ptr<Connection> connection_;
};

// A 128-byte EDID base block with the given PNP manufacturer id ("JRY"), product code, year and
// an optional monitor-name descriptor (none when empty). The checksum is set.
std::vector<std::uint8_t> makeEdid(const std::string& manufacturer, std::uint16_t productCode,
                                   int year, const std::string& monitorName);

}  // namespace quorrel::test_support
