#include "platform/support/test_wayland_compositor.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include <wayland-server.h>

#include "wlr-gamma-control-unstable-v1-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"

namespace quorrel::test_support {

namespace {

constexpr int kOutputVersion = 4;
constexpr int kXdgOutputManagerVersion = 3;
constexpr int kGammaManagerVersion = 1;
constexpr int kRefreshMillihertz = 60000;
constexpr int kListenBacklog = 16;

}  // namespace

struct TestWaylandCompositor::Control {
  Output* output = nullptr;
  wl_resource* resource = nullptr;
  // Not yet ended by a failed event.
  bool live = true;
};

struct TestWaylandCompositor::Output {
  TestWaylandCompositor* compositor = nullptr;
  OutputSetup setup;
  std::uint32_t name = 0;
  wl_global* global = nullptr;
  GammaRecord record;
  // The control that holds the output; null when none does.
  Control* control = nullptr;
  // Another client holds the output's gamma.
  bool heldElsewhere = false;
};

// The protocol handlers, which reach the compositor's insides.
struct Access {
  using Compositor = TestWaylandCompositor;
  using Output = TestWaylandCompositor::Output;
  using Control = TestWaylandCompositor::Control;

  static void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

  static void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    static const struct wl_output_interface implementation{destroyResource};
    auto* output = static_cast<Output*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, int(version), id);
    wl_resource_set_implementation(resource, &implementation, output, nullptr);
    const Compositor::OutputSetup& setup = output->setup;
    wl_output_send_geometry(resource, setup.x, setup.y, 0, 0, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Quorrel", "Test output",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, setup.width, setup.height,
                        kRefreshMillihertz);
    if (version >= WL_OUTPUT_SCALE_SINCE_VERSION) wl_output_send_scale(resource, setup.scale);
    if (version >= WL_OUTPUT_NAME_SINCE_VERSION) wl_output_send_name(resource, setup.name.c_str());
    if (version >= WL_OUTPUT_DESCRIPTION_SINCE_VERSION) wl_output_send_description(resource, setup.description.c_str());
    if (version >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(resource);
  }

  static void getXdgOutput(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource* outputResource) {
    static const struct zxdg_output_v1_interface implementation{destroyResource};
    auto* output = static_cast<Output*>(wl_resource_get_user_data(outputResource));
    const int version = wl_resource_get_version(manager);
    wl_resource* resource = wl_resource_create(client, &zxdg_output_v1_interface, version, id);
    wl_resource_set_implementation(resource, &implementation, output, nullptr);
    const Compositor::OutputSetup& setup = output->setup;
    zxdg_output_v1_send_logical_position(resource, setup.x, setup.y);
    zxdg_output_v1_send_logical_size(resource, setup.width / setup.scale, setup.height / setup.scale);
    if (version >= ZXDG_OUTPUT_V1_NAME_SINCE_VERSION) zxdg_output_v1_send_name(resource, setup.name.c_str());
    if (version >= ZXDG_OUTPUT_V1_DESCRIPTION_SINCE_VERSION) {
      zxdg_output_v1_send_description(resource, setup.description.c_str());
    }
    // From version 3 on, wl_output.done closes the xdg-output's part as well.
    if (version >= 3) {
      wl_output_send_done(outputResource);
    } else {
      zxdg_output_v1_send_done(resource);
    }
  }

  static void bindXdgOutputManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    static const struct zxdg_output_manager_v1_interface implementation{destroyResource, getXdgOutput};
    wl_resource* resource = wl_resource_create(client, &zxdg_output_manager_v1_interface, int(version), id);
    wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
  }

  static void setGamma(wl_client*, wl_resource* resource, std::int32_t fd) {
    auto* control = static_cast<Control*>(wl_resource_get_user_data(resource));
    Output* output = control->output;
    if (!control->live) {
      close(fd);
      return;
    }
    // As wlroots does: the file holds exactly three ramps of the gamma size, read from where it stands.
    const std::size_t entries = std::size_t(output->setup.gammaSize) * 3;
    std::vector<std::uint16_t> table(entries + 1);
    std::size_t got = 0;
    const std::size_t wanted = table.size() * sizeof(std::uint16_t);
    auto* bytes = reinterpret_cast<char*>(table.data());
    for (;;) {
      const ssize_t n = read(fd, bytes + got, wanted - got);
      if (n <= 0) break;
      got += std::size_t(n);
    }
    close(fd);
    if (got != entries * sizeof(std::uint16_t)) {
      wl_resource_post_error(resource, ZWLR_GAMMA_CONTROL_V1_ERROR_INVALID_GAMMA, "the gamma table has the wrong size");
      return;
    }
    table.resize(entries);
    Compositor& compositor = *output->compositor;
    std::lock_guard lock(compositor.mutex_);
    output->record.tables.push_back(std::move(table));
    compositor.changed_.notify_all();
  }

  static void controlGone(wl_resource* resource) {
    auto* control = static_cast<Control*>(wl_resource_get_user_data(resource));
    Output* output = control->output;
    Compositor& compositor = *output->compositor;
    {
      std::lock_guard lock(compositor.mutex_);
      if (output->control == control) {
        output->control = nullptr;
        output->record.held = false;
      }
      ++output->record.controlsEnded;
      compositor.changed_.notify_all();
    }
    delete control;
  }

  static void getGammaControl(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource* outputResource) {
    static const struct zwlr_gamma_control_v1_interface implementation{setGamma, destroyResource};
    auto* output = static_cast<Output*>(wl_resource_get_user_data(outputResource));
    wl_resource* resource =
        wl_resource_create(client, &zwlr_gamma_control_v1_interface, wl_resource_get_version(manager), id);
    auto* control = new Control{output, resource, true};
    wl_resource_set_implementation(resource, &implementation, control, controlGone);
    Compositor& compositor = *output->compositor;
    std::lock_guard lock(compositor.mutex_);
    ++output->record.controlsMade;
    compositor.changed_.notify_all();
    // One control per output at a time; an output without tables has none to give.
    if (output->control || output->heldElsewhere || output->setup.gammaSize == 0) {
      control->live = false;
      zwlr_gamma_control_v1_send_failed(resource);
      return;
    }
    output->control = control;
    output->record.held = true;
    zwlr_gamma_control_v1_send_gamma_size(resource, output->setup.gammaSize);
  }

  static void bindGammaManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    static const struct zwlr_gamma_control_manager_v1_interface implementation{getGammaControl, destroyResource};
    wl_resource* resource = wl_resource_create(client, &zwlr_gamma_control_manager_v1_interface, int(version), id);
    wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
  }

  static int runTasks(int fd, std::uint32_t, void* data) {
    auto& compositor = *static_cast<Compositor*>(data);
    std::uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(compositor.mutex_);
      tasks.swap(compositor.tasks_);
    }
    for (const auto& task : tasks) task();
    return 0;
  }
};

TestWaylandCompositor::TestWaylandCompositor(bool offerGammaControl) {
  display_ = wl_display_create();
  if (!display_) throw std::runtime_error("wl_display_create failed");
  socketPath_ = directory_.path() + "/wayland-test";
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (listener < 0 || socketPath_.size() >= sizeof address.sun_path) throw std::runtime_error("no socket");
  std::memcpy(address.sun_path, socketPath_.c_str(), socketPath_.size() + 1);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, kListenBacklog) != 0 ||
      wl_display_add_socket_fd(display_, listener) != 0) {
    throw std::runtime_error("cannot listen on " + socketPath_);
  }
  // libwayland-server numbers the globals in the order they are made, from 1; the outputs'
  // names are counted the same way, as this compositor makes every global itself.
  wl_global_create(display_, &zxdg_output_manager_v1_interface, kXdgOutputManagerVersion, nullptr,
                   Access::bindXdgOutputManager);
  nextGlobalName_ = 2;
  if (offerGammaControl) {
    wl_global_create(display_, &zwlr_gamma_control_manager_v1_interface, kGammaManagerVersion, nullptr,
                     Access::bindGammaManager);
    ++nextGlobalName_;
  }
  taskEvent_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  taskSource_ = wl_event_loop_add_fd(wl_display_get_event_loop(display_), taskEvent_, WL_EVENT_READABLE,
                                     Access::runTasks, this);
  thread_ = std::thread([this] {
    wl_event_loop* loop = wl_display_get_event_loop(display_);
    while (!stopping_) {
      wl_display_flush_clients(display_);
      wl_event_loop_dispatch(loop, -1);
    }
  });
}

TestWaylandCompositor::~TestWaylandCompositor() {
  runOnLoop([this] { stopping_ = true; });
  thread_.join();
  wl_display_destroy_clients(display_);
  wl_event_source_remove(taskSource_);
  wl_display_destroy(display_);
  close(taskEvent_);
}

void TestWaylandCompositor::runOnLoop(const std::function<void()>& task) {
  std::promise<void> done;
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back([&] {
      task();
      done.set_value();
    });
  }
  const std::uint64_t one = 1;
  (void)!write(taskEvent_, &one, sizeof one);
  done.get_future().wait();
}

std::uint32_t TestWaylandCompositor::addOutput(const OutputSetup& setup) {
  std::uint32_t name = 0;
  runOnLoop([&] {
    auto output = std::make_unique<Output>();
    output->compositor = this;
    output->setup = setup;
    output->global = wl_global_create(display_, &wl_output_interface, kOutputVersion, output.get(), Access::bindOutput);
    output->name = nextGlobalName_++;
    name = output->name;
    std::lock_guard lock(mutex_);
    outputs_.push_back(std::move(output));
  });
  return name;
}

void TestWaylandCompositor::removeOutput(std::uint32_t name) {
  runOnLoop([&] {
    // The output's record and binding data stay until the compositor ends: clients may still
    // hold the output's objects.
    for (const auto& output : outputs_) {
      if (output->name == name && output->global) wl_global_remove(output->global);
    }
  });
}

void TestWaylandCompositor::setHeldByAnotherClient(std::uint32_t name, bool held) {
  runOnLoop([&] {
    std::lock_guard lock(mutex_);
    for (const auto& output : outputs_) {
      if (output->name != name) continue;
      output->heldElsewhere = held;
      if (!held || !output->control) continue;
      output->control->live = false;
      zwlr_gamma_control_v1_send_failed(output->control->resource);
      output->control = nullptr;
      output->record.held = false;
      changed_.notify_all();
    }
  });
}

void TestWaylandCompositor::failGammaControl(std::uint32_t name) {
  runOnLoop([&] {
    std::lock_guard lock(mutex_);
    for (const auto& output : outputs_) {
      if (output->name != name || !output->control) continue;
      output->control->live = false;
      zwlr_gamma_control_v1_send_failed(output->control->resource);
      output->control = nullptr;
      output->record.held = false;
      changed_.notify_all();
    }
  });
}

TestWaylandCompositor::GammaRecord TestWaylandCompositor::gammaRecord(std::uint32_t name) const {
  std::lock_guard lock(mutex_);
  for (const auto& output : outputs_) {
    if (output->name == name) return output->record;
  }
  return {};
}

bool TestWaylandCompositor::waitForGamma(std::uint32_t name, const std::function<bool(const GammaRecord&)>& condition,
                                         std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    for (const auto& output : outputs_) {
      if (output->name == name) return condition(output->record);
    }
    return false;
  });
}

}  // namespace quorrel::test_support
