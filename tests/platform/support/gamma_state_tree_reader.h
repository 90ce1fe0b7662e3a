#pragma once

// The gamma state record read the way it was read before the one-pass reader: the whole text
// through the general JSON reader into a tree, then the record's fields checked in the tree.
// Kept only as the reference that the one-pass reader must agree with (the differential test
// and fuzz target) and be compared against (the reader's benchmark).

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/display/gamma_state_reader.h"

namespace quorrel::test_support {

std::optional<std::map<std::string, linux_backend::GammaStateEntry>> parseGammaStateRecordThroughTree(
    std::string_view text);

// Whether two readings are the same: both refused, or the same outputs with the same entries.
bool sameReading(const std::optional<std::map<std::string, linux_backend::GammaStateEntry>>& a,
                 const std::optional<std::map<std::string, linux_backend::GammaStateEntry>>& b);

}  // namespace quorrel::test_support
