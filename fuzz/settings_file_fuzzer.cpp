// Feeds arbitrary settings files to the JSON reader: what it reads must write back as valid UTF-8
// that reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "update/text_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto value = quorrel::json::parse(text);
  if (!value) return 0;
  for (bool pretty : {false, true}) {
    const std::string written = quorrel::json::serialize(*value, pretty);
    if (!quorrel::update::isValidUTF8(written)) std::abort();
    const auto reread = quorrel::json::parse(written);
    if (!reread || !(*reread == *value)) std::abort();
  }
  return 0;
}
