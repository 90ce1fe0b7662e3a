#include "platform/linux/wayland/wayland_outputs.h"

#include <poll.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <wayland-client.h>
#include <wayland-server.h>

#include "xdg-output-unstable-v1-server-protocol.h"

namespace quorrel::linux_backend {
namespace {

// A compositor in the test's own thread, joined to one client connection by a socket pair. The
// test sends each output event itself; `exchange()` carries everything across until the client
// has seen all of it. The client's registry feeds a WaylandOutputs.
class ScriptedOutputs {
 public:
  struct Seen {
    std::vector<std::pair<std::uint32_t, bool>> done;
    std::vector<std::pair<std::uint32_t, bool>> removed;
  };

  ScriptedOutputs() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("no socket pair");
    server_ = wl_display_create();
    wl_client_create(server_, fds[0]);
    client_ = wl_display_connect_to_fd(fds[1]);
    registry_ = wl_display_get_registry(client_);
    static const wl_registry_listener listener{
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
          static_cast<ScriptedOutputs*>(data)->outputs.addGlobal(registry, name, interface, version);
        },
        [](void* data, wl_registry*, std::uint32_t name) {
          static_cast<ScriptedOutputs*>(data)->outputs.removeGlobal(name);
        }};
    wl_registry_add_listener(registry_, &listener, this);
  }

  ~ScriptedOutputs() {
    outputs.release();
    wl_registry_destroy(registry_);
    wl_display_disconnect(client_);
    wl_display_destroy_clients(server_);
    wl_display_destroy(server_);
  }

  // The compositor's side of one output global: the client's newest objects for it, null
  // once the client released them.
  struct Announced {
    wl_global* global = nullptr;
    wl_resource* output = nullptr;
    wl_resource* xdg = nullptr;
  };

  // Offers a wl_output global of `version`; returns its registry name.
  std::uint32_t addOutput(int version) {
    auto announced = std::make_unique<Announced>();
    announced->global = wl_global_create(server_, &wl_output_interface, version, announced.get(), bindOutput);
    const std::uint32_t name = nextGlobalName_++;
    announced_[name] = std::move(announced);
    return name;
  }
  void removeOutput(std::uint32_t name) { wl_global_destroy(announced_.at(name)->global); }
  void offerXdgOutputManager() {
    wl_global_create(server_, &zxdg_output_manager_v1_interface, kXdgOutputManagerVersion, nullptr,
                     bindXdgOutputManager);
    ++nextGlobalName_;
  }
  const Announced& announced(std::uint32_t name) const { return *announced_.at(name); }

  // Carries requests and events both ways: a round trip brings what the compositor sent, a
  // second one the compositor's answers to what the client asked in reply (bindings).
  void exchange() {
    roundTrip();
    roundTrip();
  }

  Seen seen;
  WaylandOutputs outputs{{[this](const WaylandOutputs::Output& output, bool first) {
                            seen.done.emplace_back(output.facts.id, first);
                          },
                          [this](const WaylandOutputs::Output& output) {
                            seen.removed.emplace_back(output.facts.id, output.complete);
                          }}};

 private:
  static constexpr int kXdgOutputManagerVersion = 3;

  void roundTrip() {
    bool answered = false;
    static const wl_callback_listener listener{[](void* data, wl_callback* callback, std::uint32_t) {
      *static_cast<bool*>(data) = true;
      wl_callback_destroy(callback);
    }};
    wl_callback* sync = wl_display_sync(client_);
    wl_callback_add_listener(sync, &listener, &answered);
    // Both ends are in this thread and the socket holds what is flushed, so one pass carries
    // the sync there and its answer back; the second is a margin, not a wait.
    for (int pass = 0; pass < 2 && !answered; ++pass) {
      wl_display_flush(client_);
      wl_event_loop_dispatch(wl_display_get_event_loop(server_), 0);
      wl_display_flush_clients(server_);
      while (wl_display_prepare_read(client_) != 0) wl_display_dispatch_pending(client_);
      pollfd readable{wl_display_get_fd(client_), POLLIN, 0};
      if (poll(&readable, 1, 0) == 1) {
        wl_display_read_events(client_);
      } else {
        wl_display_cancel_read(client_);
      }
      wl_display_dispatch_pending(client_);
    }
    if (!answered) wl_callback_destroy(sync);
    ASSERT_TRUE(answered);
  }

  static void destroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }
  static Announced& announcedOf(wl_resource* resource) {
    return *static_cast<Announced*>(wl_resource_get_user_data(resource));
  }

  static void bindOutput(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    static const struct wl_output_interface implementation{destroyResource};
    auto& announced = *static_cast<Announced*>(data);
    announced.output = wl_resource_create(client, &wl_output_interface, int(version), id);
    wl_resource_set_implementation(announced.output, &implementation, &announced,
                                   [](wl_resource* gone) { announcedOf(gone).output = nullptr; });
  }

  static void getXdgOutput(wl_client* client, wl_resource*, std::uint32_t id, wl_resource* output) {
    static const struct zxdg_output_v1_interface implementation{destroyResource};
    Announced& announced = announcedOf(output);
    announced.xdg = wl_resource_create(client, &zxdg_output_v1_interface, kXdgOutputManagerVersion, id);
    wl_resource_set_implementation(announced.xdg, &implementation, &announced,
                                   [](wl_resource* gone) { announcedOf(gone).xdg = nullptr; });
  }

  static void bindXdgOutputManager(wl_client* client, void*, std::uint32_t version, std::uint32_t id) {
    static const struct zxdg_output_manager_v1_interface implementation{destroyResource, getXdgOutput};
    wl_resource* resource = wl_resource_create(client, &zxdg_output_manager_v1_interface, int(version), id);
    wl_resource_set_implementation(resource, &implementation, nullptr, nullptr);
  }

  wl_display* server_ = nullptr;
  wl_display* client_ = nullptr;
  wl_registry* registry_ = nullptr;
  // libwayland-server names the globals 1, 2, 3 … in the order they are made.
  std::uint32_t nextGlobalName_ = 1;
  std::map<std::uint32_t, std::unique_ptr<Announced>> announced_;
};
using Events = std::vector<std::pair<std::uint32_t, bool>>;

TEST(WaylandOutputs, WlOutputsOwnNameWinsFromVersionFourAndOlderOutputsAreNamedByXdgOutput) {
  struct Case {
    int outputVersion;
    const char* outputName;
    const char* xdgName;
    bool xdgFirst;
    const char* expected;
  };
  const Case cases[] = {
      {4, "DP-1", "xdg-DP-1", false, "DP-1"},
      {4, "DP-1", "xdg-DP-1", true, "DP-1"},
      {4, "DP-1", nullptr, false, "DP-1"},
      {3, nullptr, "HDMI-A-1", false, "HDMI-A-1"},
      {3, nullptr, nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.outputVersion << ", xdg name first " << c.xdgFirst);
    ScriptedOutputs compositor;
    compositor.offerXdgOutputManager();
    const std::uint32_t id = compositor.addOutput(c.outputVersion);
    compositor.exchange();
    const auto& announced = compositor.announced(id);
    ASSERT_NE(announced.output, nullptr);
    ASSERT_NE(announced.xdg, nullptr);
    const auto sendXdgName = [&] {
      if (c.xdgName) zxdg_output_v1_send_name(announced.xdg, c.xdgName);
    };
    if (c.xdgFirst) sendXdgName();
    if (c.outputName) wl_output_send_name(announced.output, c.outputName);
    if (!c.xdgFirst) sendXdgName();
    wl_output_send_done(announced.output);
    compositor.exchange();
    const WaylandOutputs::Output* output = compositor.outputs.find(id);
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->complete);
    EXPECT_EQ(output->facts.name, c.expected);
  }
}

TEST(WaylandOutputs, AnOutputRemovedBeforeItsDescriptionIsWholeIsNeverDoneAndItsObjectsAreReleased) {
  ScriptedOutputs compositor;
  compositor.offerXdgOutputManager();
  const std::uint32_t id = compositor.addOutput(4);
  compositor.exchange();
  const auto& announced = compositor.announced(id);
  ASSERT_NE(announced.xdg, nullptr);
  wl_output_send_mode(announced.output, WL_OUTPUT_MODE_CURRENT, 2560, 1440, 60000);
  wl_output_send_name(announced.output, "DP-2");
  zxdg_output_v1_send_logical_size(announced.xdg, 2560, 1440);
  compositor.removeOutput(id);
  compositor.exchange();
  EXPECT_EQ(compositor.seen.done, Events{});
  EXPECT_EQ(compositor.seen.removed, (Events{{id, false}}));
  EXPECT_EQ(compositor.outputs.find(id), nullptr);
  EXPECT_TRUE(compositor.outputs.all().empty());
  EXPECT_EQ(announced.output, nullptr);
  EXPECT_EQ(announced.xdg, nullptr);
}

TEST(WaylandOutputs, AnOutputAnnouncedBeforeTheXdgOutputManagerGetsItsLogicalPlaceWhenTheManagerComes) {
  ScriptedOutputs compositor;
  const std::uint32_t id = compositor.addOutput(4);
  compositor.exchange();
  const auto& announced = compositor.announced(id);
  wl_output_send_geometry(announced.output, 1920, 0, 600, 340, WL_OUTPUT_SUBPIXEL_UNKNOWN, "Maker", "Model",
                          WL_OUTPUT_TRANSFORM_90);
  wl_output_send_mode(announced.output, WL_OUTPUT_MODE_CURRENT, 2560, 1440, 60000);
  // A mode that is not the current one leaves the description as it is.
  wl_output_send_mode(announced.output, 0, 1024, 768, 60000);
  wl_output_send_scale(announced.output, 2);
  wl_output_send_done(announced.output);
  compositor.exchange();
  EXPECT_EQ(compositor.seen.done, (Events{{id, true}}));
  const WaylandOutput& facts = compositor.outputs.find(id)->facts;
  EXPECT_EQ(facts.x, 1920);
  EXPECT_EQ(facts.y, 0);
  EXPECT_EQ(facts.transform, WL_OUTPUT_TRANSFORM_90);
  EXPECT_EQ(facts.modeWidth, 2560);
  EXPECT_EQ(facts.modeHeight, 1440);
  EXPECT_EQ(facts.scale, 2);
  EXPECT_FALSE(facts.logical);

  compositor.offerXdgOutputManager();
  compositor.exchange();
  ASSERT_NE(announced.xdg, nullptr);
  zxdg_output_v1_send_logical_position(announced.xdg, 1920, 0);
  zxdg_output_v1_send_logical_size(announced.xdg, 720, 1280);
  wl_output_send_done(announced.output);
  compositor.exchange();
  EXPECT_EQ(compositor.seen.done, (Events{{id, true}, {id, false}}));
  ASSERT_TRUE(facts.logical);
  EXPECT_EQ(facts.logical->x, 1920);
  EXPECT_EQ(facts.logical->y, 0);
  EXPECT_EQ(facts.logical->width, 720);
  EXPECT_EQ(facts.logical->height, 1280);
}

}  // namespace
}  // namespace quorrel::linux_backend
