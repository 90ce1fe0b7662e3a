#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/x11/x_display.h"

namespace quorrel::linux_backend {

// One RandR output as the server reports it.
struct RandrOutput {
  // The output's XID: the display identifier.
  std::uint32_t id = 0;
  // The connector name, for example "eDP-1" or "HDMI-A-0".
  std::string name;
  // The connection state the server last probed. It lags behind: an output switched on since
  // the last probe can still read as disconnected, so being online goes by the CRTC.
  bool isConnected = false;
  // The CRTC driving it with a mode; 0 when it has none (then it is not online, connected or not).
  std::uint32_t crtc = 0;
  // The CRTC's rectangle in root-window coordinates (origin top-left, y downwards).
  Rect bounds;
  // The current mode's size in pixels.
  std::uint32_t pixelWidth = 0;
  std::uint32_t pixelHeight = 0;
  // The "EDID" property; empty when the output has none.
  std::vector<std::uint8_t> edid;
  // The kernel's DRM connector behind the output, as drivers on the kernel's mode setting report
  // it in the "CONNECTOR_ID" property; nullopt when the output has none.
  std::optional<std::uint32_t> connectorId;

  bool isOnline() const { return crtc != 0; }
  bool operator==(const RandrOutput&) const = default;
};

// Connector names of panels built into the computer.
bool isBuiltInConnector(const std::string& outputName);

// RandR queries and gamma writes over one X connection. Use it from one thread at a time.
class RandrScreen {
 public:
  explicit RandrScreen(XDisplay& display);

  // True when the server offers RandR 1.2 or later.
  bool isAvailable() const { return available_; }
  // Every output in the server's order.
  std::vector<RandrOutput> outputs() const;
  // The CRTC's gamma ramp; nullopt when it has none or the CRTC is unknown.
  std::optional<GammaRamp> readGamma(std::uint32_t crtc) const;
  // Asks for the CRTC's gamma ramp without waiting for the reply, which the connection keeps
  // until `takeGamma` or `dropGamma`. 0 when nothing was sent.
  std::uint32_t requestGamma(std::uint32_t crtc) const;
  // The ramp that request `sequence` asked for, as the server had it when it handled the
  // request; waits only while the reply has not arrived. Nullopt as for `readGamma`.
  std::optional<GammaRamp> takeGamma(std::uint32_t sequence) const;
  // Forgets the reply to request `sequence`.
  void dropGamma(std::uint32_t sequence) const;
  // Sets the ramp, whose channels must all have the CRTC's size (see `gammaSize`; the server
  // ignores a ramp of another size) and waits until the server has processed it, so that a
  // reader on another connection sees it. 0 when sent, else a non-zero status.
  std::int32_t writeGamma(std::uint32_t crtc, const GammaRamp& ramp) const;
  // Entries per channel of the CRTC's ramp; 0 when unknown.
  int gammaSize(std::uint32_t crtc) const;
  // The output marked primary; 0 when none is.
  std::uint32_t primaryOutput() const;

 private:
  XDisplay& display_;
  bool available_ = false;
};

}  // namespace quorrel::linux_backend
