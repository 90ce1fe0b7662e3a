#pragma once

#include <memory>
#include <string>

#include "platform/overlay_surface.h"

namespace quorrel::linux_backend {

// An overlay-layer surface of the wlroots layer-shell protocol on a connection of its own to
// the Wayland compositor, drawn from wl_shm buffers in one memfd pool. Outputs are found by
// their name (wl_output version 4, else xdg-output), else by their place in the layout
// (xdg-output). Main thread only.
class WaylandOverlaySurface : public platform::OverlaySurface {
 public:
  // Connects to the compositor that `waylandDisplay` names (a socket name in
  // $XDG_RUNTIME_DIR or an absolute path); nullptr when the name is empty, the connection fails
  // or the compositor lacks layer-shell, wl_compositor or wl_shm.
  static std::unique_ptr<WaylandOverlaySurface> connect(const std::string& waylandDisplay);
  ~WaylandOverlaySurface() override;

  std::optional<platform::OverlayCanvas> beginFrame(const platform::OverlayOutput& output, int width,
                                                    int height) override;
  void present(const platform::OverlayPlacement& placement) override;
  void hide() override;
  int eventDescriptor() const override;
  bool dispatch() override;

  struct State;

 private:
  explicit WaylandOverlaySurface(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorrel::linux_backend
