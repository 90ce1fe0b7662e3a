// Feeds arbitrary texts to the gamma state record's one-pass reader and to the reading through
// the general JSON reader's tree: both refuse the same texts, and read the same outputs with the
// same ramps and digests from the others.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/display/gamma_state_reader.h"
#include "platform/support/gamma_state_tree_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorrel;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!test_support::sameReading(linux_backend::parseGammaStateRecord(text),
                                 test_support::parseGammaStateRecordThroughTree(text))) {
    std::abort();
  }
  return 0;
}
