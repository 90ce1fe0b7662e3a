#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quorrel::test_support {

// Display numbers for the X servers the tests start, far from the low numbers that servers of
// other programs on this machine take and give back all the time: a server that exits removes
// its socket by name, and may do so after a new server has taken the same number, leaving that
// one unreachable. A number in use makes a new server end at once; try the next one then.
inline constexpr int kFirstOwnDisplay = 300;
inline constexpr int kOwnDisplayRange = 600;
inline constexpr int kOwnDisplayStride = 37;
// How many numbers a test tries before it gives up.
inline constexpr int kOwnDisplayAttempts = 20;

// The next display number of this process: spread over the range by the process id, and a new
// one for every server the process starts, so that it never reuses the number of its own
// server that has just exited.
inline int nextOwnDisplayNumber() {
  static std::atomic<int> started{0};
  return kFirstOwnDisplay + (int(getpid()) * kOwnDisplayStride + started++) % kOwnDisplayRange;
}

// The display name of a number, ":N". Built by appending: GCC 12 at -O3 reports a false
// -Wrestrict for a literal plus a temporary.
inline std::string ownDisplayName(int number) { return std::string(":").append(std::to_string(number)); }

// Whether the server with this process id holds the display: its lock file names it.
inline bool holdsDisplay(int number, pid_t server) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  std::stringstream text;
  text << lock.rdbuf();
  return std::atoi(text.str().c_str()) == int(server);
}

}  // namespace quorrel::test_support
