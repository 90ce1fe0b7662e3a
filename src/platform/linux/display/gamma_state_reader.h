#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/display/gamma_ramp.h"

namespace quorrel::linux_backend {

// What the record holds for one output: the ramp it showed before the program's first write, and
// digests of the last ramp the program wrote and of the one before it (the same after the first
// write).
struct GammaStateEntry {
  GammaRamp original;
  std::uint64_t written = 0;
  std::uint64_t before = 0;
};

// The record's entries by output, from the file's text; nullopt when the text is no record.
//
// The text must be one JSON document (white space around it, a byte order mark before it, a NUL
// after it ending the text, at most json::kMaxNesting containers open at once, no number beyond
// a double) whose "outputs" object holds, per output name, an object with an "original" of three channels ("red",
// "green", "blue": four lowercase hex digits per entry, at least one entry, all of one length)
// and the digests "written" and, when present, "before" (sixteen lowercase hex digits; without
// "before" the earlier digest is "written"). Members of other names are passed over; of a name
// given twice the last counts. Names read as the general JSON reader reads them: bytes that are
// not UTF-8 and unpaired surrogate escapes become U+FFFD.
//
// Reads the text in one pass and allocates little beyond what it returns.
std::optional<std::map<std::string, GammaStateEntry>> parseGammaStateRecord(std::string_view text);

}  // namespace quorrel::linux_backend
