#include "platform/linux/system/linux_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/linux/system/detached_process.h"
#include "platform/linux/system/xdg_paths.h"

namespace quorrel::linux_backend {

namespace {

constexpr mode_t kOwnerReadWrite = 0600;

std::optional<std::string> readEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

bool isTagPart(std::string_view part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) {
    return std::isalnum(c) != 0;
  });
}

bool startsWithScheme(const std::string& url) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
  for (std::size_t i = 1; i < url.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(url[i]);
    if (c == ':') return true;
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

}  // namespace

LinuxSystem::LinuxSystem() : LinuxSystem(readEnvironment, startDetachedProcess) {}

LinuxSystem::LinuxSystem(Environment environment, Launcher launcher)
    : environment_(std::move(environment)), launcher_(std::move(launcher)) {}

std::optional<std::string> LinuxSystem::languageTag(std::string_view localeName) {
  // language[_territory][.codeset][@modifier]
  const auto end = localeName.find_first_of(".@");
  std::string_view name = localeName.substr(0, end);
  if (name == "C" || name == "POSIX") return std::nullopt;
  const auto underscore = name.find('_');
  const std::string_view language = name.substr(0, underscore);
  if (!isTagPart(language)) return std::nullopt;
  std::string tag(language);
  if (underscore != std::string_view::npos) {
    const std::string_view territory = name.substr(underscore + 1);
    if (!isTagPart(territory)) return std::nullopt;
    tag += '-';
    tag += territory;
  }
  return tag;
}

std::vector<std::string> LinuxSystem::preferredLanguages() const {
  // LANGUAGE lists the message languages in order; after it comes the locale of the messages
  // category, where LC_ALL overrides LC_MESSAGES, which overrides LANG.
  std::vector<std::string> names;
  if (auto list = environment_("LANGUAGE")) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      names.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environment_(variable); value && !value->empty()) {
      names.push_back(*value);
      break;
    }
  }
  std::vector<std::string> tags;
  for (const std::string& name : names) {
    auto tag = languageTag(name);
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
  }
  return tags;
}

std::int32_t LinuxSystem::openURL(const std::string& url) {
  if (!startsWithScheme(url)) return EINVAL;
  return launcher_({kOpener, url});
}

platform::DesktopConventions LinuxSystem::desktopConventions() const {
  using Conventions = platform::DesktopConventions;
  return {Conventions::Keyboard::pc, Conventions::KeyAccess::keyGrabs, {}, Conventions::BridgedVolume::softwareVolume};
}

std::string LinuxSystem::diagnosticLogPath() const { return xdgStateHome() + "/quorrel/quorrel.log"; }

std::int32_t LinuxSystem::appendToLogFile(const std::string& path, std::string_view bytes) {
  // Wherever the log lives: never follow a link planted there, never block on a FIFO, and write
  // only into a regular file of our own. A missing folder is made, owner-only.
  constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, kOwnerReadWrite);
  if (fd < 0 && errno == ENOENT) {
    const std::string::size_type slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && makeDirectories(path.substr(0, slash)) == 0) {
      fd = ::open(path.c_str(), kFlags, kOwnerReadWrite);
    }
  }
  if (fd < 0) return errno;
  struct stat info {};
  std::int32_t status = 0;
  if (::fstat(fd, &info) != 0) {
    status = errno;
  } else if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    status = EPERM;
  } else {
    // One write per line, so that lines of concurrent writers never mix.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      status = errno;
    } else if (static_cast<std::size_t>(written) != bytes.size()) {
      status = EIO;
    }
  }
  ::close(fd);
  return status;
}

}  // namespace quorrel::linux_backend
