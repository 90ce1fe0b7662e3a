#include "platform/linux/system/xdg_autostart_login_items.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/linux/system/atomic_file.h"
#include "platform/linux/system/xdg_paths.h"

namespace quorrel::linux_backend {

namespace {

constexpr mode_t kOwnerReadWriteOthersRead = 0644;
// The icon the menu entry names: the package's, in the hicolor theme.
constexpr const char* kIconName = "com.tovarek.quorrel";
// An autostart entry is a few lines; a longer file is not read.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

std::string errorText(int error) { return std::strerror(error); }

bool isHidden(const std::string& entry) {
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);) {
    if (line == "Hidden=true") return true;
  }
  return false;
}

}  // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(std::string autostartFolder, std::string executablePath)
    : folder_(std::move(autostartFolder)),
      entryPath_(folder_ + "/" + kEntryFileName),
      executablePath_(std::move(executablePath)) {}

std::string XdgAutostartLoginItems::quotedExecArgument(const std::string& argument) {
  // Inside double quotes the characters " ` $ \ take a backslash; the string escapes of the
  // key file are applied on top, so each backslash of that result is written twice.
  std::string quoted;
  for (const char c : argument) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        quoted += "\\\\";
        quoted += c;
        break;
      case '\\':
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        quoted += c;
    }
  }
  return '"' + quoted + '"';
}

std::string XdgAutostartLoginItems::desktopEntry(const std::string& executablePath) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorrel\n"
         "Comment=Brightness for every display and volume for outputs without their own\n"
         "Comment[de]=Helligkeit für jedes Display und Lautstärke für Ausgänge ohne eigene\n"
         "Icon=" + std::string(kIconName) + "\n"
         "Exec=" + quotedExecArgument(executablePath) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::int32_t XdgAutostartLoginItems::status() {
  std::string entry;
  if (readWholeFile(entryPath_, entry, kMaxEntryBytes) != 0) return kStatusNotRegistered;
  return isHidden(entry) ? kStatusNotRegistered : kStatusEnabled;
}

std::optional<std::string> XdgAutostartLoginItems::registerApp() {
  if (executablePath_.empty()) return "The program's own path is unknown.";
  if (const int error = makeDirectories(folder_); error != 0) {
    return "Cannot create " + folder_ + ": " + errorText(error);
  }
  if (const int error = writeFileAtomically(entryPath_, desktopEntry(executablePath_),
                                            kOwnerReadWriteOthersRead);
      error != 0) {
    return "Cannot write " + entryPath_ + ": " + errorText(error);
  }
  return std::nullopt;
}

std::optional<std::string> XdgAutostartLoginItems::unregisterApp() {
  if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT) {
    return "Cannot remove " + entryPath_ + ": " + errorText(errno);
  }
  return std::nullopt;
}

std::string currentExecutablePath() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(length));
}

}  // namespace quorrel::linux_backend
