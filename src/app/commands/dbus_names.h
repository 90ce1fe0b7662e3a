#pragma once

namespace quorrel::commands {

// Where the running instance answers on the session bus.
inline constexpr const char* kBusName = "com.tovarek.quorrel";
inline constexpr const char* kObjectPath = "/com/tovarek/quorrel";
inline constexpr const char* kInterfaceName = "com.tovarek.quorrel.Commands";
// The error of a command the instance could not carry out; its message says why.
inline constexpr const char* kNotDoneError = "com.tovarek.quorrel.Error.NotDone";
// The error of a call that arrives before the controllers exist or after the quit began.
inline constexpr const char* kNotReadyError = "com.tovarek.quorrel.Error.NotReady";
// How long a command waits for the instance's answer.
inline constexpr int kCallTimeoutMilliseconds = 5000;

}  // namespace quorrel::commands
