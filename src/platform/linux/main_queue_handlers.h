#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "base/dispatch.h"
#include "base/published.h"

namespace quorrel::linux_backend {

// Handlers registered on the main thread and called there: `post` may come from any thread
// (a watcher's own thread) and hands the call to the main queue. Handlers added or dropped in
// the meantime are honoured; a call posted after the list is gone does nothing.
template <class... Args>
class MainQueueHandlers {
 public:
  using Handler = std::function<void(Args...)>;

  explicit MainQueueHandlers(Queue& main) : main_(main), state_(std::make_shared<State>()) {}

  // Main thread. The handler is called until the subscription is dropped.
  [[nodiscard]] Subscription add(Handler handler) {
    const std::uint64_t id = state_->nextId++;
    state_->handlers.emplace(id, std::move(handler));
    return Subscription([weak = std::weak_ptr<State>(state_), id] {
      if (auto state = weak.lock()) state->handlers.erase(id);
    });
  }

  // Any thread.
  void post(Args... args) {
    main_.post([weak = std::weak_ptr<State>(state_), args...] {
      auto state = weak.lock();
      if (!state) return;
      // A copy, so that a handler may drop its own subscription while it is called.
      const auto handlers = state->handlers;
      for (const auto& [id, handler] : handlers) {
        if (state->handlers.count(id) != 0) handler(args...);
      }
    });
  }

 private:
  struct State {
    std::map<std::uint64_t, Handler> handlers;
    std::uint64_t nextId = 0;
  };
  Queue& main_;
  std::shared_ptr<State> state_;
};

}  // namespace quorrel::linux_backend
