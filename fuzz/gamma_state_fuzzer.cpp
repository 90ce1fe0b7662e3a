// Feeds arbitrary gamma state files to the record's reader, from memory: whatever it reads has
// three channels of one length per output, and the plausibility check of a stored original
// accepts exactly what a ramp of that size may be put back as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/display/gamma_state_file.h"
#include "platform/linux/display/plausible_ramp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorrel::linux_backend;
  const auto entries = parseGammaStateRecord(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) return 0;
  for (const auto& [name, entry] : *entries) {
    const GammaRamp& ramp = entry.original;
    if (ramp.red.empty() || ramp.green.size() != ramp.red.size() || ramp.blue.size() != ramp.red.size()) std::abort();
    if (isPlausibleOriginal(ramp, ramp.red.size())) {
      if (ramp.red.size() < 2 || ramp.red.back() < 0x3FFF || ramp.red.front() >= ramp.red.back()) std::abort();
      // Never accepted for an output of another size.
      if (isPlausibleOriginal(ramp, ramp.red.size() + 1)) std::abort();
    }
    (void)GammaStateFile::digest(ramp);
  }
  return 0;
}
