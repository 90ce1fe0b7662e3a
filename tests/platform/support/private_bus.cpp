#include "platform/support/private_bus.h"

#include <systemd/sd-bus.h>

#include <stdexcept>

#include "platform/linux/display/session_bus.h"
#include "support/wait_until.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartTimeout{10.0};

}  // namespace

PrivateBus::PrivateBus() : address_("unix:path=" + folder_.path() + "/bus") {
  ChildProcess::Options options;
  options.argv = {"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
  options.logPath = folder_.path() + "/dbus.log";
  daemon_ = std::make_unique<ChildProcess>(options);
  const bool ready = waitUntil(
      [&] {
        sd_bus* bus = linux_backend::openSessionBus(address_);
        if (bus) sd_bus_flush_close_unref(bus);
        return bus != nullptr;
      },
      kStartTimeout, std::chrono::milliseconds(20));
  if (!ready) throw std::runtime_error("dbus-daemon did not start: see " + folder_.path() + "/dbus.log");
}

PrivateBus::~PrivateBus() { daemon_->stop(); }

}  // namespace quorrel::test_support
