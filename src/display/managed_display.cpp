#include "display/managed_display.h"

namespace quorrel {

std::string savedBrightnessKey(std::uint32_t vendorNumber, std::uint32_t modelNumber,
                               bool isBuiltIn) {
  std::string key = std::to_string(vendorNumber);
  key += '_';
  key += std::to_string(modelNumber);
  key += isBuiltIn ? "_int" : "_ext";
  return key;
}

}  // namespace quorrel

namespace quorrel {

double clampLevel(double level) {
  if (!(level <= 1.0)) return 1.0;
  return level < 0.0 ? 0.0 : level;
}

double clampBacklightReading(float level) {
  if (!(level < 1.0f)) return 1.0;
  return level < 0.0f ? 0.0 : static_cast<double>(level);
}

}  // namespace quorrel
