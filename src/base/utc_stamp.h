#pragma once

#include <ctime>
#include <string>

namespace quorrel {

// `time` in UTC through strftime's `format`, for example "%Y-%m-%dT%H:%M:%SZ". Thread-safe.
std::string formatUTC(std::time_t time, const char* format);

}  // namespace quorrel
