#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/support/child_process.h"

struct wl_display;
struct wl_event_loop;
struct wl_event_source;
struct wl_global;

namespace quorrel::test_support {

// A small Wayland compositor for integration tests, on libwayland-server and a thread of its
// own: it listens on a socket in a private folder and serves wl_output (version 4),
// zxdg_output_manager_v1 (version 3) and, unless told otherwise, zwlr_gamma_control_manager_v1.
// It draws nothing. Like wlroots it grants one gamma control per output at a time, sends
// `failed` for an output without gamma tables (size 0), and records every table it receives and
// every control that ends. The calls below may come from any thread.
class TestWaylandCompositor {
 public:
  struct OutputSetup {
    std::string name;
    std::string description;
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t scale = 1;
    // Entries per channel of the output's gamma table; 0 for an output without one.
    std::uint32_t gammaSize = 256;
  };

  // What one output's gamma controls saw.
  struct GammaRecord {
    // Each table a control received, whole (red, green, blue), in order.
    std::vector<std::vector<std::uint16_t>> tables;
    int controlsMade = 0;
    // Controls that ended: destroyed by their client, or with their client's connection.
    int controlsEnded = 0;
    // A control of a client holds the output now.
    bool held = false;
  };

  explicit TestWaylandCompositor(bool offerGammaControl = true);
  ~TestWaylandCompositor();
  TestWaylandCompositor(const TestWaylandCompositor&) = delete;
  TestWaylandCompositor& operator=(const TestWaylandCompositor&) = delete;

  // The socket's absolute path, for WAYLAND_DISPLAY.
  const std::string& socketPath() const { return socketPath_; }

  // Announces a new output; returns its registry name, which clients see as its identifier.
  std::uint32_t addOutput(const OutputSetup& setup);
  // Withdraws the output's global (global_remove).
  void removeOutput(std::uint32_t output);
  // Ends the output's gamma control with a `failed` event, as a compositor handing the output
  // to another client does.
  void failGammaControl(std::uint32_t output);
  // Another client (a night-light tool) takes the output's gamma: the control of ours that
  // holds it ends with `failed`, and every control asked for fails until it lets go.
  void setHeldByAnotherClient(std::uint32_t output, bool held);

  GammaRecord gammaRecord(std::uint32_t output) const;
  // Waits until `condition` holds over the output's record or `timeout` passes.
  bool waitForGamma(std::uint32_t output, const std::function<bool(const GammaRecord&)>& condition,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  struct Output;
  struct Control;

 private:
  // Runs `task` on the compositor's thread and waits for it.
  void runOnLoop(const std::function<void()>& task);

  TemporaryDirectory directory_{"quorrel-wayland"};
  std::string socketPath_;
  wl_display* display_ = nullptr;
  wl_event_source* taskSource_ = nullptr;
  int taskEvent_ = -1;
  std::vector<std::function<void()>> tasks_;
  bool stopping_ = false;
  // The registry name the next global gets.
  std::uint32_t nextGlobalName_ = 1;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::thread thread_;

  friend struct Access;
};

}  // namespace quorrel::test_support
