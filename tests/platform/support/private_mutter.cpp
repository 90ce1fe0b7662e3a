#include "platform/support/private_mutter.h"

#include <sys/stat.h>

#include <stdexcept>

#include "platform/linux/display/mutter_display_config.h"
#include "support/wait_until.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartTimeout{30.0};
constexpr const char* kWaylandSocketName = "quorrel-mutter-0";

}  // namespace

PrivateMutter::PrivateMutter(const std::string& busAddress)
    : bus_(busAddress.empty() ? std::make_unique<PrivateBus>() : nullptr),
      busAddress_(bus_ ? bus_->address() : busAddress) {}

PrivateMutter::~PrivateMutter() {
  if (mutter_) mutter_->stop();
}

std::unique_ptr<PrivateMutter> PrivateMutter::onXServer(const std::string& xDisplay, const std::string& busAddress) {
  std::unique_ptr<PrivateMutter> mutter(new PrivateMutter(busAddress));
  mutter->start({"--x11", "--replace", "--sm-disable", "--display=" + xDisplay}, {{"DISPLAY", xDisplay}});
  return mutter;
}

std::unique_ptr<PrivateMutter> PrivateMutter::headless() {
  std::unique_ptr<PrivateMutter> mutter(new PrivateMutter(""));
  mutter->waylandDisplay_ = mutter->folder() + "/runtime/" + kWaylandSocketName;
  mutter->start({"--headless", "--virtual-monitor", "1280x800", "--no-x11", "--wayland-display", kWaylandSocketName},
                {{"DISPLAY", ""}});
  return mutter;
}

void PrivateMutter::start(std::vector<std::string> arguments, std::map<std::string, std::string> environment) {
  const std::string runtime = folder_.path() + "/runtime";
  ::mkdir(runtime.c_str(), 0700);
  ChildProcess::Options options;
  options.argv = {"/usr/bin/mutter"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.environment = std::move(environment);
  options.environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  options.environment["XDG_RUNTIME_DIR"] = runtime;
  options.environment["HOME"] = folder_.path();
  options.environment["XDG_CONFIG_HOME"] = folder_.path() + "/config";
  options.environment["XDG_DATA_HOME"] = folder_.path() + "/data";
  options.environment["GSETTINGS_BACKEND"] = "memory";
  options.environment["WAYLAND_DISPLAY"] = "";
  options.logPath = folder_.path() + "/mutter.log";
  mutter_ = std::make_unique<ChildProcess>(options);
  // A connection a try, since the bus itself may still be starting.
  const bool ready = waitUntil(
      [&] { return !mutter_->isRunning() || linux_backend::MutterDisplayConfig(busAddress_).isRunning(); },
      kStartTimeout, std::chrono::milliseconds(50));
  if (!ready || !mutter_->isRunning()) throw std::runtime_error("mutter did not start: see " + folder_.path() + "/mutter.log");
}

}  // namespace quorrel::test_support
