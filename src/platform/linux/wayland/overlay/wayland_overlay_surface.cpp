#include "platform/linux/wayland/overlay/wayland_overlay_surface.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/linux/wayland/overlay/shm_buffer_layout.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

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
constexpr std::uint32_t kOutputVersion = 4;
constexpr std::uint32_t kXdgOutputManagerVersion = 3;
constexpr std::uint32_t kLayerShellVersion = 2;
// Buffer scale needs wl_surface version 3, damage in buffer coordinates version 4.
constexpr std::uint32_t kBufferScaleSince = 3;
constexpr std::uint32_t kDamageBufferSince = 4;
// The output-name event of xdg-output.
constexpr std::uint32_t kXdgOutputNameSince = 2;
constexpr std::uint32_t kKeyboardInteractivityNone = 0;

}  // namespace

struct WaylandOverlaySurface::State {
  struct Output {
    State* state = nullptr;
    std::uint32_t globalName = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdgOutput = nullptr;
    std::string name;
    bool nameFromWlOutput = false;
    int scale = 1;
    // The logical rectangle in the layout, from xdg-output.
    std::optional<Rect> layoutBounds;
  };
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
  zxdg_output_manager_v1* xdgOutputs = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;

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
    for (const auto& output : outputs) destroyOutput(*output);
    if (xdgOutputs) zxdg_output_manager_v1_destroy(xdgOutputs);
    if (layerShell) zwlr_layer_shell_v1_destroy(layerShell);
    if (shm) wl_shm_destroy(shm);
    if (compositor) wl_compositor_destroy(compositor);
    if (registry) wl_registry_destroy(registry);
    if (display) wl_display_disconnect(display);
  }

  Output* outputFor(const platform::OverlayOutput& wanted) {
    const auto find = [&](auto matches) -> Output* {
      const auto match = std::find_if(outputs.begin(), outputs.end(), [&](const auto& output) { return matches(*output); });
      return match == outputs.end() ? nullptr : match->get();
    };
    if (!wanted.name.empty()) {
      if (Output* named = find([&](const Output& output) { return output.name == wanted.name; })) return named;
    }
    if (!wanted.layoutBounds) return nullptr;
    return find([&](const Output& output) { return output.layoutBounds == wanted.layoutBounds; });
  }

  void watchXdgOutput(Output& output) {
    if (!xdgOutputs || output.xdgOutput) return;
    output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(xdgOutputs, output.output);
    zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
  }

  void destroyOutput(Output& output) {
    if (output.output == surfaceOutput) destroySurface();
    if (output.xdgOutput) zxdg_output_v1_destroy(output.xdgOutput);
    if (wl_output_get_version(output.output) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output.output);
    } else {
      wl_output_destroy(output.output);
    }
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
    } else if (kind == zxdg_output_manager_v1_interface.name) {
      self.xdgOutputs = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
          registry, name, &zxdg_output_manager_v1_interface, std::min(version, kXdgOutputManagerVersion)));
      for (const auto& output : self.outputs) self.watchXdgOutput(*output);
    } else if (kind == wl_output_interface.name) {
      auto output = std::make_unique<Output>();
      output->state = &self;
      output->globalName = name;
      output->output = static_cast<wl_output*>(
          wl_registry_bind(registry, name, &wl_output_interface, std::min(version, kOutputVersion)));
      wl_output_add_listener(output->output, &kOutputListener, output.get());
      self.watchXdgOutput(*output);
      self.outputs.push_back(std::move(output));
    }
  }

  static void onGlobalRemove(void* data, wl_registry*, std::uint32_t name) {
    State& self = *static_cast<State*>(data);
    const auto gone = std::find_if(self.outputs.begin(), self.outputs.end(),
                                   [&](const auto& output) { return output->globalName == name; });
    if (gone == self.outputs.end()) return;
    if ((*gone)->output == self.frameOutput) self.frameOutput = nullptr;
    self.destroyOutput(**gone);
    self.outputs.erase(gone);
  }

  static void onOutputScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->scale = std::max(1, factor);
  }
  static void onOutputName(void* data, wl_output*, const char* name) {
    Output& output = *static_cast<Output*>(data);
    output.name = name;
    output.nameFromWlOutput = true;
  }
  static void onXdgOutputPosition(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    Output& output = *static_cast<Output*>(data);
    Rect bounds = output.layoutBounds.value_or(Rect{});
    bounds.x = x;
    bounds.y = y;
    output.layoutBounds = bounds;
  }
  static void onXdgOutputSize(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    Output& output = *static_cast<Output*>(data);
    Rect bounds = output.layoutBounds.value_or(Rect{});
    bounds.width = width;
    bounds.height = height;
    output.layoutBounds = bounds;
  }
  static void onXdgOutputName(void* data, zxdg_output_v1* xdgOutput, const char* name) {
    Output& output = *static_cast<Output*>(data);
    if (!output.nameFromWlOutput && zxdg_output_v1_get_version(xdgOutput) >= kXdgOutputNameSince) output.name = name;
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

  static void ignoreGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                             std::int32_t, const char*, const char*, std::int32_t) {}
  static void ignoreMode(void*, wl_output*, std::uint32_t, std::int32_t, std::int32_t, std::int32_t) {}
  static void ignoreOutputDone(void*, wl_output*) {}
  static void ignoreDescription(void*, wl_output*, const char*) {}
  static void ignoreXdgDone(void*, zxdg_output_v1*) {}
  static void ignoreXdgDescription(void*, zxdg_output_v1*, const char*) {}

  static constexpr wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};
  static constexpr wl_output_listener kOutputListener{ignoreGeometry, ignoreMode,   ignoreOutputDone,
                                                      onOutputScale,  onOutputName, ignoreDescription};
  static constexpr zxdg_output_v1_listener kXdgOutputListener{onXdgOutputPosition, onXdgOutputSize, ignoreXdgDone,
                                                              onXdgOutputName, ignoreXdgDescription};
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
  s.frameOutput = target ? target->output : nullptr;
  s.frameScale = target ? target->scale : 1;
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
