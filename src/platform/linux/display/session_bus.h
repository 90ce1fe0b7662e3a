#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;

namespace quorrel::linux_backend {

// Opens a connection to the session bus at `address` ("unix:path=..."), or to the user's own
// session bus when it is empty; null when it cannot be reached. The caller unrefs it.
sd_bus* openSessionBus(const std::string& address);

// Whether the bus name has an owner now. Any thread that may use the connection.
bool hasOwner(sd_bus* bus, const char* name);

// Serves the bus's messages (their callbacks run on the calling thread) until the bus goes away
// or `wakeFd` becomes readable, then closes the connection. For a watch's own thread.
void serveBusUntilWoken(sd_bus* bus, int wakeFd);

// A signal to listen for: the sender's bus name, the object path, the interface and the member.
struct SignalMatch {
  const char* sender;
  const char* path;
  const char* interface;
  const char* member;
};

// Listens on a connection of its own to the session bus for the given signals, on a thread of
// its own, and calls `onSignal` there with the index of the match that fired. Without a bus it
// does nothing and reports no error.
class SessionBusSignalWatch {
 public:
  SessionBusSignalWatch(const std::string& address, std::vector<SignalMatch> matches,
                        std::function<void(std::size_t match)> onSignal);
  ~SessionBusSignalWatch();
  SessionBusSignalWatch(const SessionBusSignalWatch&) = delete;
  SessionBusSignalWatch& operator=(const SessionBusSignalWatch&) = delete;

  bool isListening() const { return thread_.joinable(); }

 private:
  // What a match's callback is given: the handler and the match's index.
  struct Slot {
    const std::function<void(std::size_t)>* onSignal;
    std::size_t index;
  };
  void run(sd_bus* bus);

  std::function<void(std::size_t)> onSignal_;
  std::vector<Slot> slots_;
  int wakePipe_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quorrel::linux_backend
