#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel::platform {

// How the desktop names its keys and where it lets the user grant what the program needs; the
// popover's wording follows them.
struct DesktopConventions {
  // How shortcuts are written: ⌘Q and ⌥⇧ on an Apple keyboard, Ctrl+Q and Alt+Shift on a PC
  // keyboard.
  enum class Keyboard { apple, pc };
  // How the program gets the brightness and volume keys: through a permission the user grants
  // in the system's settings, or by taking them from the window system, which only another
  // program holding a key can refuse.
  enum class KeyAccess { accessibilityPermission, keyGrabs };
  // What the volume Quorrel gives an output without one of its own is called: "driverless"
  // where the alternative is a virtual audio driver (the Mac), a software volume where the
  // sound server needs no driver for it either (Linux).
  enum class BridgedVolume { driverless, softwareVolume };

  Keyboard keyboard = Keyboard::apple;
  KeyAccess keyAccess = KeyAccess::accessibilityPermission;
  // The settings page where the user allows system audio recording; empty where the desktop
  // has none to open.
  std::string audioCaptureSettingsURL;
  BridgedVolume bridgedVolume = BridgedVolume::driverless;
  bool operator==(const DesktopConventions&) const = default;
};

// Where the Mac keeps the diagnostic log: one file of the machine's temporary folder.
inline constexpr const char* kMacDiagnosticLogPath = "/tmp/quorrel.log";

// Process-wide facilities of the operating system.
class System {
 public:
  virtual ~System() = default;

  // The user's preferred languages, most preferred first, as language tags such as "de-AT" or
  // "en". May be empty. Any thread.
  virtual std::vector<std::string> preferredLanguages() const = 0;

  // Opens the address in the user's browser or the handler the system associates with its
  // scheme. 0 on success, else a non-zero status. Main thread.
  virtual std::int32_t openURL(const std::string& url) = 0;

  // The desktop's conventions for keys and permissions. Any thread.
  virtual DesktopConventions desktopConventions() const = 0;

  // The file of the diagnostic log: on a Mac `kMacDiagnosticLogPath`, on Linux the user's own
  // ($XDG_STATE_HOME/quorrel/quorrel.log). Any thread.
  virtual std::string diagnosticLogPath() const = 0;

  // Appends `bytes` to the file at `path` for the diagnostic log. The file is created with
  // owner-only access when missing (and its folder too, where the system keeps the log in a
  // folder of the program's own); a symbolic link, anything but a regular file, or a file owned
  // by another user is refused (nothing written). 0 on success, else a non-zero status. Any
  // thread; concurrent calls each append whole.
  virtual std::int32_t appendToLogFile(const std::string& path, std::string_view bytes) = 0;
};

}  // namespace quorrel::platform
