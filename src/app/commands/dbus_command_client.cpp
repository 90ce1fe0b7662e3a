#include "app/commands/dbus_command_client.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include "app/commands/dbus_names.h"

namespace quorrel::commands {

namespace {

using Verb = Command::Verb;

constexpr const char* kNotRunning = "Quorrel is not running.";

QDBusMessage methodCall(const Command& command) {
  const auto call = [](const char* method) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kBusName), QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterfaceName),
        QString::fromLatin1(method));
    // Nothing else may start in its place.
    message.setAutoStartService(false);
    return message;
  };
  switch (command.verb) {
    case Verb::brightnessUp:
    case Verb::brightnessDown: {
      QDBusMessage message = call("Brightness");
      message << QString::fromLatin1(command.verb == Verb::brightnessUp ? "up" : "down") << command.fine
              << command.all;
      return message;
    }
    case Verb::volumeUp:
    case Verb::volumeDown:
    case Verb::volumeMute: {
      QDBusMessage message = call("Volume");
      message << QString::fromLatin1(command.verb == Verb::volumeUp     ? "up"
                                     : command.verb == Verb::volumeDown ? "down"
                                                                        : "mute")
              << command.fine;
      return message;
    }
    case Verb::nightLightOn:
    case Verb::nightLightOff:
    case Verb::nightLightStatus:
    case Verb::nightLightTemperature:
    case Verb::nightLightSun:
    case Verb::nightLightTimes:
    case Verb::nightLightTransition: {
      QDBusMessage message = call("NightLight");
      QStringList values;
      for (const std::string& value : command.values) values << QString::fromStdString(value);
      message << QString::fromLatin1(nightLightAction(command.verb)) << values;
      return message;
    }
    case Verb::popover:
      return call("ShowPopover");
    case Verb::status: {
      QDBusMessage message = call("Status");
      message << command.json;
      return message;
    }
  }
  return call("Status");
}

bool meansNotRunning(const QDBusError& error) {
  return error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoServer ||
         error.type() == QDBusError::Disconnected ||
         error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

}  // namespace

int sendToRunningInstance(const Command& command, std::ostream& out, std::ostream& err) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    err << kNotRunning << " (There is no session bus: " << bus.lastError().message().toStdString() << ")\n";
    return kExitFailure;
  }
  const QDBusMessage reply = bus.call(methodCall(command), QDBus::Block, kCallTimeoutMilliseconds);
  if (reply.type() == QDBusMessage::ReplyMessage) {
    if (!reply.arguments().isEmpty()) out << reply.arguments().front().toString().toStdString();
    return kExitSuccess;
  }
  const QDBusError error(reply);
  if (meansNotRunning(error)) {
    err << kNotRunning << "\n";
  } else if (error.name() == QLatin1String(kNotDoneError)) {
    err << error.message().toStdString();
  } else {
    err << "Quorrel did not do it: " << error.message().toStdString() << "\n";
  }
  return kExitFailure;
}

}  // namespace quorrel::commands
