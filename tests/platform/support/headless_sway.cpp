#include "platform/support/headless_sway.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "support/wait_until.h"

namespace quorrel::test_support {
namespace {

constexpr const char* kTestUser = "quorrel-wltest";
constexpr std::chrono::duration<double> kStartSeconds{20.0};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The unprivileged user sway runs as under root, made on first use.
const passwd* testUser() {
  if (const passwd* user = getpwnam(kTestUser)) return user;
  // A parallel test may make it at the same time; either way it exists afterwards.
  runToCompletion({{"/usr/sbin/useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kTestUser},
                   {},
                   -1,
                   3,
                   ""});
  const passwd* user = getpwnam(kTestUser);
  if (!user) throw std::runtime_error(std::string("could not make the user ") + kTestUser);
  return user;
}

// Reads the next whitespace-separated number of a PPM header, skipping comments.
bool readHeaderNumber(std::istringstream& in, int& value) {
  in >> std::ws;
  while (in.peek() == '#') {
    std::string comment;
    std::getline(in, comment);
    in >> std::ws;
  }
  return bool(in >> value);
}

Capture parsePpm(const std::string& data) {
  std::istringstream in(data);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  if (!(in >> magic) || magic != "P6" || !readHeaderNumber(in, width) || !readHeaderNumber(in, height) ||
      !readHeaderNumber(in, maximum) || maximum != 255) {
    return {};
  }
  in.get();  // The single whitespace after the header.
  const std::size_t start = std::size_t(in.tellg());
  const std::size_t bytes = std::size_t(width) * std::size_t(height) * 3;
  if (data.size() < start + bytes) return {};
  Capture capture;
  capture.width = width;
  capture.height = height;
  capture.rgb.assign(data.begin() + std::ptrdiff_t(start), data.begin() + std::ptrdiff_t(start + bytes));
  return capture;
}

}  // namespace

Capture::Pixel Capture::at(int x, int y) const {
  const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
  return Pixel{rgb[i], rgb[i + 1], rgb[i + 2]};
}

PixelRect changedArea(const Capture& capture, Capture::Pixel background) {
  int left = capture.width, top = capture.height, right = -1, bottom = -1;
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      if (capture.at(x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return {};
  return PixelRect{left, top, right - left + 1, bottom - top + 1};
}

HeadlessSway::HeadlessSway(const std::string& config, int outputs,
                           const std::map<std::string, std::string>& environment) {
  const std::string configPath = folder() + "/config";
  writeFile(configPath, config);
  std::vector<std::string> argv;
  if (getuid() == 0) {
    const passwd* user = testUser();
    if (chown(folder().c_str(), user->pw_uid, user->pw_gid) != 0 || chmod(folder().c_str(), 0700) != 0) {
      throw std::runtime_error("could not hand the runtime folder to the sway user");
    }
    argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid), "--regid=" + std::to_string(user->pw_gid),
            "--clear-groups", "--pdeathsig=KILL", "--"};
  }
  for (const char* word : {"/usr/bin/sway", "-c"}) argv.push_back(word);
  argv.push_back(configPath);
  std::map<std::string, std::string> variables{
      {"XDG_RUNTIME_DIR", folder()},
      {"HOME", folder()},
      {"WLR_BACKENDS", "headless"},
      {"WLR_RENDERER", "pixman"},
      {"WLR_LIBINPUT_NO_DEVICES", "1"},
      {"WLR_HEADLESS_OUTPUTS", std::to_string(outputs)},
      // Not the session's compositor or X server, should the test run inside one.
      {"WAYLAND_DISPLAY", ""},
      {"DISPLAY", ""}};
  for (const auto& [name, value] : environment) variables[name] = value;
  sway_ = std::make_unique<ChildProcess>(ChildProcess::Options{argv, variables, -1, 3, folder() + "/sway.log"});
  const bool up = waitUntil(
      [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder())) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos && entry.is_socket()) {
            waylandDisplay_ = entry.path().string();
          }
          if (name.rfind("sway-ipc.", 0) == 0 && entry.is_socket()) ipcSocket_ = entry.path().string();
        }
        return !waylandDisplay_.empty() && !ipcSocket_.empty() &&
               swaymsg({"-t", "get_version"}).find("human_readable") != std::string::npos;
      },
      kStartSeconds);
  if (!up) throw std::runtime_error("sway did not start: " + readAll(folder() + "/sway.log"));
}

HeadlessSway::~HeadlessSway() { sway_->stop(); }

std::string HeadlessSway::swaymsg(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"/usr/bin/swaymsg", "-s", ipcSocket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const std::string out = folder() + "/swaymsg.out";
  std::filesystem::remove(out);
  runToCompletion({argv, {}, -1, 3, out});
  return readAll(out);
}

std::string HeadlessSway::startXWayland() const {
  const std::string displayFile = folder() + "/xwayland-display";
  const passwd* me = getpwuid(getuid());
  if (!me) return {};
  // What sway runs gets its DISPLAY; the server lets only sway's user in until told otherwise.
  swaymsg({"exec", "xhost +si:localuser:" + std::string(me->pw_name) + " >/dev/null && echo $DISPLAY > " + displayFile});
  std::string display;
  waitUntil(
      [&] {
        display = readAll(displayFile);
        return !display.empty() && display.back() == '\n';
      },
      kStartSeconds);
  if (display.empty() || display.back() != '\n') return {};
  display.pop_back();
  return display;
}

Capture HeadlessSway::capture(const std::string& output) const {
  const std::string path = folder() + "/capture.ppm";
  std::filesystem::remove(path);
  const int status = runToCompletion(
      {{"/usr/bin/grim", "-t", "ppm", "-o", output, path}, {{"WAYLAND_DISPLAY", waylandDisplay_}}, -1, 3,
       folder() + "/grim.log"});
  if (status != 0) return {};
  return parsePpm(readAll(path));
}

}  // namespace quorrel::test_support
