#include "display/display_services_loader.h"

namespace quorrel {

DisplayServicesLoader::Library DisplayServicesLoader::library() {
  return library_.get([&] { return displays_.openBacklightLibrary(kLibraryPath); });
}

const DisplayServicesLoader::ReadSymbol& DisplayServicesLoader::readSymbol() {
  return read_.get([&]() -> ReadSymbol {
    if (Library lib = library()) return lib->lookupRead(kReadSymbol);
    return std::nullopt;
  });
}

const DisplayServicesLoader::WriteSymbol& DisplayServicesLoader::writeSymbol() {
  return write_.get([&]() -> WriteSymbol {
    if (Library lib = library()) return lib->lookupWrite(kWriteSymbol);
    return std::nullopt;
  });
}

bool DisplayServicesLoader::isReadAvailable() { return readSymbol().has_value(); }

std::optional<DisplayServicesLoader::Reading> DisplayServicesLoader::readBuiltInBrightness(
    platform::DisplayID display, float start) {
  const ReadSymbol& read = readSymbol();
  if (!read) return std::nullopt;
  Reading reading{0, start};
  reading.status = (*read)(display, reading.level);
  return reading;
}

void DisplayServicesLoader::writeBuiltInBrightness(platform::DisplayID display, double level) {
  if (const WriteSymbol& write = writeSymbol()) (*write)(display, static_cast<float>(level));
}

}  // namespace quorrel
