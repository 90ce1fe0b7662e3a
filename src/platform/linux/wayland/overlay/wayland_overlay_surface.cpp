#include "platform/linux/wayland/overlay/wayland_overlay_surface.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/linux/wayland/overlay/shm_buffer_layout.h"
#include "platform/linux/wayland/wayland_outputs.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace quorrel::linux_backend {

// wl_shm's ARGB8888 is a little-endian word, which is what the canvas promises in the machine's
// byte order.
static_assert(std::endian::native == std::endian::little);

namespace {

// Enough for a fade: one buffer on the screen, one with the compositor, one being painted.
constexpr int kBufferCount = 3;
constexpr const char* kNamespace = "quorrel-indicator";
// The highest versions of the globals whose requests and events this code knows.
constexpr std::uint32_t kCompositorVersion = 4;
constexpr std::uint32_t kLayerShellVersion = 2;
// Buffer scale needs wl_surface version 3, damage in buffer coordinates version 4.
constexpr std::uint32_t kBufferScaleSince = 3;
constexpr std::uint32_t kDamageBufferSince = 4;
constexpr std::uint32_t kKeyboardInteractivityNone = 0;

// The output's rectangle in the layout, from xdg-output.
std::optional<Rect> layoutBoundsOf(const WaylandOutput& output) {
  if (!output.logical) return std::nullopt;
  const auto& logical = *output.logical;
  return Rect{double(logical.x), double(logical.y), double(logical.width), double(logical.height)};
}

}  // namespace

struct WaylandOverlaySurface::State {
  using Output = WaylandOutputs::Output;
  struct Buffer {
    wl_buffer* buffer = nullptr;
    // Attached and not yet released by the compositor.
    bool busy = false;
  };

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  std::uint32_t compositorVersion = 0;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layerShell = nullptr;
  WaylandOutputs outputs{{nullptr, [this](const Output& output) { outputRemoved(output); }}};

  std::optional<ShmBufferLayout> layout;
  void* memory = MAP_FAILED;
  wl_shm_pool* pool = nullptr;
  std::vector<std::unique_ptr<Buffer>> buffers;

  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layerSurface = nullptr;
  // The output the surface was made for; null for the compositor's choice.
  wl_output* surfaceOutput = nullptr;
  bool configured = false;
  platform::OverlayPlacement placement;
  int surfaceScale = 1;
  // The buffer painted since beginFrame, and one presented before the first configure.
  int frameBuffer = -1;
  int pendingBuffer = -1;
  // The output the frame is for.
  wl_output* frameOutput = nullptr;
  int frameScale = 1;
  bool broken = false;

  ~State() {
    destroySurface();
    releaseBuffers();
    outputs.release();
    if (layerShell) zwlr_layer_shell_v1_destroy(layerShell);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
  }

  const Output* outputFor(const platform::OverlayOutput& wanted) const {
    const auto known = outputs.all();
    const auto find = [&](auto matches) -> const Output* {
      const auto match = std::find_if(known.begin(), known.end(), [&](const Output* output) { return matches(*output); });
      return match == known.end() ? nullptr : *match;
    };
    if (!wanted.name.empty()) {
      if (const Output* named = find([&](const Output& output) { return output.facts.name == wanted.name; })) {
        return named;
      }
    }
    if (!wanted.layoutBounds) return nullptr;
    return find([&](const Output& output) { return layoutBoundsOf(output.facts) == wanted.layoutBounds; });
  }

  // The surface and the frame leave an output that goes.
  void outputRemoved(const Output& output) {
    if (output.proxy == frameOutput) frameOutput = nullptr;
    if (output.proxy == surfaceOutput) destroySurface();
  }

  void releaseBuffers() {
    for (const auto& buffer : buffers) wl_buffer_destroy(buffer->buffer);
    buffers.clear();
    if (pool) wl_shm_pool_destroy(pool);
    pool = nullptr;
    if (memory != MAP_FAILED) munmap(memory, layout->poolBytes);
    memory = MAP_FAILED;
    layout.reset();
    frameBuffer = pendingBuffer = -1;
  }

  bool makeBuffers(int width, int height) {
    if (layout && layout->width == width && layout->height == height) return true;
    releaseBuffers();
    const auto wanted = shmBufferLayout(width, height, kBufferCount);
    if (!wanted) return false;
    const int fd = memfd_create("quorrel-overlay", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, off_t(wanted->poolBytes)) != 0) {
      close(fd);
      return false;
    }
    memory = mmap(nullptr, wanted->poolBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
      close(fd);
      return false;
    }
    layout = wanted;
    pool = wl_shm_create_pool(shm, fd, std::int32_t(wanted->poolBytes));
    close(fd);
    for (int i = 0; i < wanted->count; ++i) {
      auto buffer = std::make_unique<Buffer>();
      buffer->buffer = wl_shm_pool_create_buffer(pool, std::int32_t(wanted->offsetOf(i)), width, height,
                                                 wanted->stride, WL_SHM_FORMAT_ARGB8888);
      wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer.get());
      buffers.push_back(std::move(buffer));
    }
    return true;
  }

  void destroySurface() {
    if (layerSurface) zwlr_layer_surface_v1_destroy(layerSurface);
    if (surface) wl_surface_destroy(surface);
    layerSurface = nullptr;
    surface = nullptr;
    surfaceOutput = nullptr;
    configured = false;
    pendingBuffer = -1;
  }

  void applyPlacement() {
    zwlr_layer_surface_v1_set_anchor(layerSurface, placement.anchors);
    zwlr_layer_surface_v1_set_margin(layerSurface, placement.marginTop, placement.marginRight,
                                     placement.marginBottom, placement.marginLeft);
  }

  void createSurface() {
    surface = wl_compositor_create_surface(compositor);
    // An empty input region: clicks and touches go to whatever lies below.
    wl_region* nothing = wl_compositor_create_region(compositor);
    wl_surface_set_input_region(surface, nothing);
    wl_region_destroy(nothing);
    layerSurface = zwlr_layer_shell_v1_get_layer_surface(layerShell, surface, frameOutput,
                                                         ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, kNamespace);
    zwlr_layer_surface_v1_add_listener(layerSurface, &kLayerSurfaceListener, this);
    surfaceOutput = frameOutput;
    surfaceScale = frameScale;
    zwlr_layer_surface_v1_set_size(layerSurface, std::uint32_t(layout->width / frameScale),
                                   std::uint32_t(layout->height / frameScale));
    zwlr_layer_surface_v1_set_exclusive_zone(layerSurface, 0);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layerSurface, kKeyboardInteractivityNone);
    applyPlacement();
    // The first commit carries no buffer; the compositor answers with a configure.
    wl_surface_commit(surface);
  }

  void attach(int index) {
    Buffer& buffer = *buffers[std::size_t(index)];
    wl_surface_attach(surface, buffer.buffer, 0, 0);
    if (compositorVersion >= kBufferScaleSince) wl_surface_set_buffer_scale(surface, surfaceScale);
    if (compositorVersion >= kDamageBufferSince) {
      wl_surface_damage_buffer(surface, 0, 0, layout->width, layout->height);
    } else {
      wl_surface_damage(surface, 0, 0, layout->width / surfaceScale, layout->height / surfaceScale);
    }
    wl_surface_commit(surface);
    buffer.busy = true;
  }

  void flush() {
    if (!broken && wl_display_flush(display) < 0 && errno != EAGAIN) broken = true;
  }

  // Listeners.
  static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version) {
    State& self = *static_cast<State*>(data);
    if (self.outputs.addGlobal(registry, name, interface, version)) return;
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name) {
      self.compositorVersion = std::min(version, kCompositorVersion);
      self.compositor = static_cast<wl_compositor*>(
          wl_registry_bind(registry, name, &wl_compositor_interface, self.compositorVersion));
    } else if (kind == wl_shm_interface.name) {
      self.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    } else if (kind == zwlr_layer_shell_v1_interface.name) {
      self.layerShell = static_cast<zwlr_layer_shell_v1*>(
          wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min(version, kLayerShellVersion)));
    }
  }

  static void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    static_cast<State*>(data)->outputs.removeGlobal(name);
  }

  static void onBufferRelease(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }

  static void onConfigure(void* data, zwlr_layer_surface_v1* layerSurface, std::uint32_t serial, std::uint32_t,
                          std::uint32_t) {
    State& self = *static_cast<State*>(data);
    zwlr_layer_surface_v1_ack_configure(layerSurface, serial);
    self.configured = true;
    if (self.pendingBuffer >= 0) {
      self.attach(self.pendingBuffer);
      self.pendingBuffer = -1;
    }
  }
  static void onClosed(void* data, zwlr_layer_surface_v1*) { static_cast<State*>(data)->destroySurface(); }

  static constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};
  static constexpr wl_buffer_listener kBufferListener{onBufferRelease};
  static constexpr zwlr_layer_surface_v1_listener kLayerSurfaceListener{onConfigure, onClosed};
};

std::unique_ptr<WaylandOverlaySurface> WaylandOverlaySurface::connect(const std::string& waylandDisplay) {
  if (waylandDisplay.empty()) return nullptr;
  auto state = std::make_unique<State>();
  state->display = wl_display_connect(waylandDisplay.c_str());
  if (!state->display) return nullptr;
  state->registry = wl_display_get_registry(state->display);
  wl_registry_add_listener(state->registry, &State::kRegistryListener, state.get());
  // The first round trip lists the globals, the second brings the outputs' names and scales.
  if (wl_display_roundtrip(state->display) < 0 || wl_display_roundtrip(state->display) < 0) return nullptr;
  if (!state->compositor || !state->shm || !state->layerShell) return nullptr;
  return std::unique_ptr<WaylandOverlaySurface>(new WaylandOverlaySurface(std::move(state)));
}

WaylandOverlaySurface::WaylandOverlaySurface(std::unique_ptr<State> state) : state_(std::move(state)) {}
WaylandOverlaySurface::~WaylandOverlaySurface() = default;

std::optional<platform::OverlayCanvas> WaylandOverlaySurface::beginFrame(const platform::OverlayOutput& output,
                                                                         int width, int height) {
  State& s = *state_;
  if (s.broken) return std::nullopt;
  const State::Output* target = s.outputFor(output);
  s.frameOutput = target ? target->proxy : nullptr;
  // A factor below 1 is taken as 1.
  s.frameScale = target ? std::max(1, target->facts.scale) : 1;
  // A surface stays on the output it was made for; another output or scale needs a new one.
  if (s.surface && (s.surfaceOutput != s.frameOutput || s.surfaceScale != s.frameScale)) s.destroySurface();
  if (!s.makeBuffers(width * s.frameScale, height * s.frameScale)) return std::nullopt;
  for (int i = 0; i < s.layout->count; ++i) {
    if (s.buffers[std::size_t(i)]->busy || i == s.pendingBuffer) continue;
    s.frameBuffer = i;
    auto* pixels = static_cast<std::uint8_t*>(s.memory) + s.layout->offsetOf(i);
    return platform::OverlayCanvas{pixels, s.layout->width, s.layout->height, s.layout->stride, s.frameScale};
  }
  return std::nullopt;
}

void WaylandOverlaySurface::present(const platform::OverlayPlacement& placement) {
  State& s = *state_;
  if (s.broken || s.frameBuffer < 0) return;
  const bool moved = placement != s.placement;
  s.placement = placement;
  if (!s.surface) {
    s.createSurface();
  } else if (moved) {
    s.applyPlacement();
  }
  if (s.configured) {
    s.attach(s.frameBuffer);
  } else {
    // Shown at the first configure; a newer frame replaces one still waiting.
    s.pendingBuffer = s.frameBuffer;
  }
  s.frameBuffer = -1;
  s.flush();
}

void WaylandOverlaySurface::hide() {
  State& s = *state_;
  if (s.broken) return;
  s.destroySurface();
  // The buffers go too: a compositor need not hand back the buffers of a destroyed surface, and
  // the next show paints afresh anyway.
  s.releaseBuffers();
  s.flush();
}

int WaylandOverlaySurface::eventDescriptor() const { return wl_display_get_fd(state_->display); }

bool WaylandOverlaySurface::dispatch() {
  State& s = *state_;
  if (s.broken) return false;
  // The descriptor is readable: read what arrived (the read does not block), then handle it.
  if (wl_display_prepare_read(s.display) == 0 && wl_display_read_events(s.display) < 0) s.broken = true;
  if (!s.broken && wl_display_dispatch_pending(s.display) < 0) s.broken = true;
  s.flush();
  return !s.broken;
}

}  // namespace quorrel::linux_backend
