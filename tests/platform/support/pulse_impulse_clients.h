#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace quorrel::test_support {

// The impulse the latency measurements play and look for.
inline constexpr float kImpulseLevel = 0.9f;
inline constexpr float kImpulseDetectLevel = 0.5f;

// Another program with the small buffers of a low-latency client: silence on `sink`, with one
// impulse whenever asked. When its stream fails (the server or the sink went away) it ends,
// and every later request fails at once instead of waiting.
class ImpulsePlayer {
 public:
  using Clock = std::chrono::steady_clock;
  ImpulsePlayer(std::string server, std::string sink);
  ~ImpulsePlayer();
  // The time the impulse was handed to the server; nullopt when the stream has ended or the
  // impulse was not written within `timeout`.
  std::optional<Clock::time_point> fire(std::chrono::milliseconds timeout);
  bool ended() const { return ended_.load(); }

 private:
  void run();
  std::string server_;
  std::string sink_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> fire_{false};
  std::atomic<bool> ended_{false};
  std::atomic<Clock::rep> firedAt_{0};
  std::thread thread_;
};

// Another program reading `source` (a monitor) and noting when an impulse arrives; it ends when
// its stream fails.
class ImpulseListener {
 public:
  using Clock = std::chrono::steady_clock;
  ImpulseListener(std::string server, std::string source);
  ~ImpulseListener();
  // The arrival of the first impulse seen after `after`; nullopt when none came within
  // `timeout` or the stream has ended.
  std::optional<Clock::time_point> waitForImpulse(Clock::time_point after, std::chrono::milliseconds timeout);
  bool ended() const { return ended_.load(); }

 private:
  void run();
  std::string server_;
  std::string source_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ended_{false};
  std::atomic<Clock::rep> lastSeen_{0};
  std::thread thread_;
};

}  // namespace quorrel::test_support
