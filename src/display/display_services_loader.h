#pragma once

#include <memory>
#include <optional>

#include "display/once_slot.h"
#include "platform/displays.h"

namespace quorrel {

// The built-in backlight through the private display-services library, opened on first need.
// The library handle and each symbol are looked up at most once for the life of the loader, also
// when several threads ask first at the same time; a failed open or lookup is not retried.
class DisplayServicesLoader {
 public:
  static constexpr const char* kLibraryPath =
      "/System/Library/PrivateFrameworks/DisplayServices.framework/DisplayServices";
  static constexpr const char* kReadSymbol = "DisplayServicesGetBrightness";
  static constexpr const char* kWriteSymbol = "DisplayServicesSetBrightness";

  struct Reading {
    platform::DisplayStatus status = 0;
    float level = 0;
  };

  explicit DisplayServicesLoader(platform::Displays& displays) : displays_(displays) {}

  // True when the read symbol could be resolved. Any thread.
  bool isReadAvailable();
  // Calls the read symbol with a float holding `start`; nullopt when it is unavailable. The
  // caller decides what a non-zero status means. Any thread.
  std::optional<Reading> readBuiltInBrightness(platform::DisplayID display, float start);
  // Calls the write symbol with the level narrowed to single precision; does nothing when it is
  // unavailable. The status is ignored. Main thread.
  void writeBuiltInBrightness(platform::DisplayID display, double level);

 private:
  using Library = std::shared_ptr<platform::BacklightLibrary>;
  using ReadSymbol = std::optional<platform::BacklightLibrary::ReadBrightness>;
  using WriteSymbol = std::optional<platform::BacklightLibrary::WriteBrightness>;
  Library library();
  const ReadSymbol& readSymbol();
  const WriteSymbol& writeSymbol();

  platform::Displays& displays_;
  OnceSlot<Library> library_;
  OnceSlot<ReadSymbol> read_;
  OnceSlot<WriteSymbol> write_;
};

}  // namespace quorrel
