#include "platform/linux/x11/graphical_session.h"

#include <cstdlib>

#include "platform/linux/x11/x_display.h"

namespace quorrel::linux_backend {

namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace

GraphicalSessionFacts probeGraphicalSession() {
  GraphicalSessionFacts facts{variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("QT_QPA_PLATFORM"), false};
  if (!facts.display.empty()) facts.xServerReachable = XDisplay(facts.display).isOpen();
  return facts;
}

}  // namespace quorrel::linux_backend
