#pragma once

#include <mutex>
#include <optional>

namespace quorrel {

// A value made on first need and kept for good. Safe when several threads ask first at the same
// time: exactly one of them makes it, the others wait for it.
template <class T>
class OnceSlot {
 public:
  template <class Make>
  T& get(Make&& make) {
    std::call_once(once_, [&] { value_.emplace(make()); });
    return *value_;
  }

 private:
  std::once_flag once_;
  std::optional<T> value_;
};

}  // namespace quorrel
