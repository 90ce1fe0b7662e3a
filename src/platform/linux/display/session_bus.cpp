#include "platform/linux/display/session_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>

namespace quorrel::linux_backend {
namespace {

// How often a pending call of the bus's own is looked at for its timeout.
constexpr int kTimeoutPollMs = 1000;

template <class Slot>
int onMessage(sd_bus_message*, void* userdata, sd_bus_error*) {
  const Slot& slot = *static_cast<const Slot*>(userdata);
  (*slot.onSignal)(slot.index);
  return 0;
}

}  // namespace

sd_bus* openSessionBus(const std::string& address) {
  sd_bus* bus = nullptr;
  if (address.empty()) return sd_bus_open_user(&bus) < 0 ? nullptr : bus;
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

bool hasOwner(sd_bus* bus, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int owned = 0;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                         &error, &reply, "s", name) >= 0) {
    if (sd_bus_message_read(reply, "b", &owned) < 0) owned = 0;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return owned != 0;
}

SessionBusSignalWatch::SessionBusSignalWatch(const std::string& address, std::vector<SignalMatch> matches,
                                             std::function<void(std::size_t)> onSignal)
    : onSignal_(std::move(onSignal)) {
  sd_bus* bus = openSessionBus(address);
  if (!bus) return;
  slots_.reserve(matches.size());
  for (std::size_t i = 0; i < matches.size(); ++i) slots_.push_back(Slot{&onSignal_, i});
  bool subscribed = true;
  for (std::size_t i = 0; i < matches.size() && subscribed; ++i) {
    const SignalMatch& m = matches[i];
    subscribed = sd_bus_match_signal(bus, nullptr, m.sender, m.path, m.interface, m.member, onMessage<Slot>, &slots_[i]) >= 0;
  }
  if (!subscribed || pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    sd_bus_flush_close_unref(bus);
    return;
  }
  thread_ = std::thread(&SessionBusSignalWatch::run, this, bus);
}

SessionBusSignalWatch::~SessionBusSignalWatch() {
  if (!thread_.joinable()) return;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wakePipe_[1], &byte, 1);
  thread_.join();
  close(wakePipe_[0]);
  close(wakePipe_[1]);
}

void serveBusUntilWoken(sd_bus* bus, int wakeFd) {
  for (;;) {
    int processed = 0;
    while ((processed = sd_bus_process(bus, nullptr)) > 0) {
    }
    if (processed < 0) break;  // The bus went away.
    // A call of the bus's own (the match subscriptions) may wait for a reply with a timeout.
    std::uint64_t timeoutUsec = 0;
    int timeoutMs = -1;
    if (sd_bus_get_timeout(bus, &timeoutUsec) > 0 && timeoutUsec != UINT64_MAX) timeoutMs = kTimeoutPollMs;
    pollfd fds[2] = {{sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0}, {wakeFd, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) < 0) continue;
    if (fds[1].revents) break;
  }
  sd_bus_flush_close_unref(bus);
}

void SessionBusSignalWatch::run(sd_bus* bus) { serveBusUntilWoken(bus, wakePipe_[0]); }

}  // namespace quorrel::linux_backend
