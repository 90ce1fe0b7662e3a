#pragma once

namespace quorrel::linux_backend {

// How the calling thread came to run in real time, if it did.
enum class RealtimeGrant { none, scheduler, realtimeKit };

// Moves the calling thread to the first-in-first-out real-time class at `priority`: directly
// where this process may (the privilege or its real-time priority limit allows it), otherwise
// through RealtimeKit on the system bus. Its children start in the normal class again. Blocks
// for the bus call; run it once, before the thread has real-time work.
RealtimeGrant makeCurrentThreadRealtime(int priority);

}  // namespace quorrel::linux_backend
