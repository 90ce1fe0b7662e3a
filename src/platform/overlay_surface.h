#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/geometry.h"

namespace quorrel::platform {

// The output an overlay goes on: the one of this name, else the one at these bounds in the
// compositor's layout (an X server of the session may name its outputs otherwise, as XWayland
// does, but lays them out as the compositor does).
struct OverlayOutput {
  std::string name;
  // Logical pixels, origin at the top left of the layout, y downwards.
  std::optional<Rect> layoutBounds;
};

// Where an overlay sits on its output: the edges it is anchored to and its distance from each
// of them, in logical pixels. Without an anchored edge on an axis it is centred on that axis.
// The compositor measures from the output's usable area (less the panels).
struct OverlayPlacement {
  enum Edge : std::uint32_t { top = 1, bottom = 2, left = 4, right = 8 };
  std::uint32_t anchors = 0;
  int marginTop = 0;
  int marginRight = 0;
  int marginBottom = 0;
  int marginLeft = 0;
  bool operator==(const OverlayPlacement&) const = default;
};

// Memory to paint one frame into: premultiplied ARGB, one 32-bit word a pixel in the machine's
// byte order, `stride` bytes a row. `scale` device pixels make one logical pixel.
struct OverlayCanvas {
  std::uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  int scale = 1;
};

// A surface above every window, full-screen ones included, that never takes the keyboard focus
// or a click; on one output at a time. Main thread only; the owner watches eventDescriptor()
// and calls dispatch() when it becomes readable.
class OverlaySurface {
 public:
  virtual ~OverlaySurface() = default;

  // A free buffer for a frame of `width` × `height` logical pixels on `output` (the
  // compositor's choice of output when none matches), sized for that output's scale. nullopt while every buffer is still with the compositor or the connection
  // is gone; a later dispatch() may free one.
  virtual std::optional<OverlayCanvas> beginFrame(const OverlayOutput& output, int width, int height) = 0;
  // Shows the frame painted since the last beginFrame() at `placement`.
  virtual void present(const OverlayPlacement& placement) = 0;
  // Takes the surface off the screen.
  virtual void hide() = 0;

  // Readable when the compositor has sent something.
  virtual int eventDescriptor() const = 0;
  // Handles what the compositor sent. False once the connection is gone.
  virtual bool dispatch() = 0;
};

}  // namespace quorrel::platform
