#include "app/commands/dbus_command_client.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/commands/dbus_names.h"

namespace quorrel::commands {

namespace {

using Verb = Command::Verb;

constexpr const char* kNotRunning = "Quorrel is not running.";
constexpr std::uint64_t kMicrosecondsPerMillisecond = 1000;

// The names of the bus's own errors that mean nobody answers for the name.
constexpr const char* kNotRunningErrors[] = {
    "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.NoServer", "org.freedesktop.DBus.Error.Disconnected"};

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageDeleter>;

struct Error {
  sd_bus_error value = SD_BUS_ERROR_NULL;
  ~Error() { sd_bus_error_free(&value); }
};

int sdBool(bool value) { return value ? 1 : 0; }

// The call for the command with its arguments; null with the failure in `status`.
Message methodCall(sd_bus* bus, const Command& command, int& status) {
  const auto call = [&](const char* method) {
    sd_bus_message* message = nullptr;
    status = sd_bus_message_new_method_call(bus, &message, kBusName, kObjectPath, kInterfaceName, method);
    // Nothing else may start in its place.
    if (status >= 0) status = sd_bus_message_set_auto_start(message, 0);
    return Message(message);
  };
  Message message;
  switch (command.verb) {
    case Verb::brightnessUp:
    case Verb::brightnessDown:
      message = call("Brightness");
      if (status >= 0) {
        status = sd_bus_message_append(message.get(), "sbb", command.verb == Verb::brightnessUp ? "up" : "down",
                                       sdBool(command.fine), sdBool(command.all));
      }
      break;
    case Verb::volumeUp:
    case Verb::volumeDown:
    case Verb::volumeMute:
      message = call("Volume");
      if (status >= 0) {
        status = sd_bus_message_append(message.get(), "sb",
                                       command.verb == Verb::volumeUp     ? "up"
                                       : command.verb == Verb::volumeDown ? "down"
                                                                          : "mute",
                                       sdBool(command.fine));
      }
      break;
    case Verb::nightLightOn:
    case Verb::nightLightOff:
    case Verb::nightLightStatus:
    case Verb::nightLightTemperature:
    case Verb::nightLightSun:
    case Verb::nightLightTimes:
    case Verb::nightLightTransition: {
      message = call("NightLight");
      if (status >= 0) status = sd_bus_message_append(message.get(), "s", nightLightAction(command.verb));
      // The values as a string array, which sd-bus takes ending in a null.
      std::vector<char*> values;
      for (const std::string& value : command.values) values.push_back(const_cast<char*>(value.c_str()));
      values.push_back(nullptr);
      if (status >= 0) status = sd_bus_message_append_strv(message.get(), values.data());
      break;
    }
    case Verb::popover:
      message = call("ShowPopover");
      break;
    case Verb::status:
      message = call("Status");
      if (status >= 0) status = sd_bus_message_append(message.get(), "b", sdBool(command.json));
      break;
  }
  if (status < 0) message.reset();
  return message;
}

bool meansNotRunning(const sd_bus_error& error) {
  for (const char* name : kNotRunningErrors) {
    if (sd_bus_error_has_name(&error, name)) return true;
  }
  return false;
}

}  // namespace

int sendToRunningInstance(const Command& command, std::ostream& out, std::ostream& err) {
  sd_bus* opened = nullptr;
  const int connected = sd_bus_open_user(&opened);
  std::unique_ptr<sd_bus, BusDeleter> bus(opened);
  if (connected < 0) {
    err << kNotRunning << " (There is no session bus: " << std::strerror(-connected) << ")\n";
    return kExitFailure;
  }
  int status = 0;
  const Message call = methodCall(bus.get(), command, status);
  if (!call) {
    err << "Quorrel did not do it: " << std::strerror(-status) << "\n";
    return kExitFailure;
  }
  Error error;
  sd_bus_message* answered = nullptr;
  status = sd_bus_call(bus.get(), call.get(), kCallTimeoutMilliseconds * kMicrosecondsPerMillisecond, &error.value,
                       &answered);
  const Message reply(answered);
  if (status >= 0) {
    const char* text = nullptr;
    // ShowPopover answers without a value.
    if (sd_bus_message_peek_type(reply.get(), nullptr, nullptr) > 0 && sd_bus_message_read(reply.get(), "s", &text) > 0 && text) {
      out << text;
    }
    return kExitSuccess;
  }
  if (meansNotRunning(error.value) || (!sd_bus_error_is_set(&error.value) && status == -ECONNRESET)) {
    err << kNotRunning << "\n";
  } else if (sd_bus_error_has_name(&error.value, kNotDoneError)) {
    err << (error.value.message ? error.value.message : "");
  } else {
    err << "Quorrel did not do it: "
        << (sd_bus_error_is_set(&error.value) && error.value.message ? error.value.message : std::strerror(-status))
        << "\n";
  }
  return kExitFailure;
}

}  // namespace quorrel::commands
