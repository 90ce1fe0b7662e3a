#include "app/commands/dbus_command_service.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <algorithm>

#include "app/commands/dbus_names.h"
#include "services/diagnostic_log.h"

namespace quorrel::commands {

namespace {

using Verb = Command::Verb;

}  // namespace

DBusCommandService::DBusCommandService() {
  connectionCheck_.setInterval(kConnectionCheckInterval);
  QObject::connect(&connectionCheck_, &QTimer::timeout, this, [this] { checkConnection(); });
  reconnectTimer_.setSingleShot(true);
  QObject::connect(&reconnectTimer_, &QTimer::timeout, this, [this] { reconnect(); });
}

DBusCommandService::~DBusCommandService() {
  if (claimed_ && connection_.isConnected()) {
    connection_.unregisterService(QString::fromLatin1(kBusName));
    connection_.unregisterObject(QString::fromLatin1(kObjectPath));
  }
  if (connections_ > 0) QDBusConnection::disconnectFromBus(connection_.name());
}

void DBusCommandService::connect() {
  if (connections_ > 0) QDBusConnection::disconnectFromBus(connection_.name());
  connection_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                              QStringLiteral("quorrel-commands-%1").arg(++connections_));
}

DBusCommandService::Claim DBusCommandService::claim() {
  connect();
  const Claim result = claimOnConnection();
  if (result == Claim::claimed) connectionCheck_.start();
  return result;
}

void DBusCommandService::checkConnection() {
  if (connection_.isConnected() || reconnectTimer_.isActive()) return;
  connectionCheck_.stop();
  claimed_ = false;
  diagnosticLog("Commands: the session bus went away; connecting again");
  reconnectPause_ = kFirstReconnectPause;
  reconnectTimer_.start(reconnectPause_);
}

void DBusCommandService::reconnect() {
  connect();
  switch (claimOnConnection()) {
    case Claim::claimed:
      diagnosticLog("Commands: the session bus is back and the name is ours again");
      connectionCheck_.start();
      return;
    case Claim::heldByAnother:
      diagnosticLog("Commands: on the new session bus another instance holds the name; this one hands over and ends");
      stopTakingCommands();
      if (handOver_) handOver_();
      return;
    case Claim::noBus:
      reconnectPause_ = std::min(reconnectPause_ * 2, kLongestReconnectPause);
      reconnectTimer_.start(reconnectPause_);
      return;
  }
}

DBusCommandService::Claim DBusCommandService::claimOnConnection() {
  QDBusConnection& bus = connection_;
  if (!bus.isConnected() || !bus.interface()) return Claim::noBus;
  // The object is in place before the name, so that the first call finds it.
  if (!bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportScriptableSlots)) {
    return Claim::heldByAnother;
  }
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
      QString::fromLatin1(kBusName), QDBusConnectionInterface::DontQueueService,
      QDBusConnectionInterface::DontAllowReplacement);
  if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
    claimed_ = true;
    return Claim::claimed;
  }
  bus.unregisterObject(QString::fromLatin1(kObjectPath));
  return reply.isValid() ? Claim::heldByAnother : Claim::noBus;
}

bool DBusCommandService::callerIsThisUser() const {
  if (!calledFromDBus()) return true;
  QDBusConnectionInterface* bus = connection().interface();
  if (!bus) return false;
  const QDBusReply<uint> caller = bus->serviceUid(message().service());
  const QDBusReply<uint> self = bus->serviceUid(connection().baseService());
  return caller.isValid() && self.isValid() && caller.value() == self.value();
}

QString DBusCommandService::answer(const Command& command) {
  if (!callerIsThisUser()) {
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Quorrel takes commands only from its own user."));
    return {};
  }
  if (!runner_) {
    // The launch opens the popover by itself.
    if (command.verb == Verb::popover && !quitting_) return {};
    sendErrorReply(QString::fromLatin1(kNotReadyError),
                   quitting_ ? QStringLiteral("Quorrel is quitting.") : QStringLiteral("Quorrel is still starting."));
    return {};
  }
  const CommandExecutor::Outcome outcome = runner_(command);
  if (!outcome.done) {
    sendErrorReply(QString::fromLatin1(kNotDoneError), QString::fromStdString(outcome.text));
    return {};
  }
  return QString::fromStdString(outcome.text);
}

QString DBusCommandService::Brightness(const QString& direction, bool fine, bool all) {
  if (direction != QLatin1String("up") && direction != QLatin1String("down")) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The direction is \"up\" or \"down\"."));
    return {};
  }
  return answer(makeCommand(direction == QLatin1String("up") ? Verb::brightnessUp : Verb::brightnessDown, fine, all));
}

QString DBusCommandService::Volume(const QString& action, bool fine) {
  Verb verb = Verb::volumeMute;
  if (action == QLatin1String("up")) {
    verb = Verb::volumeUp;
  } else if (action == QLatin1String("down")) {
    verb = Verb::volumeDown;
  } else if (action != QLatin1String("mute")) {
    sendErrorReply(QDBusError::InvalidArgs, QStringLiteral("The action is \"up\", \"down\" or \"mute\"."));
    return {};
  }
  return answer(makeCommand(verb, fine));
}

QString DBusCommandService::NightLight(const QString& action, const QStringList& values) {
  for (Verb verb : {Verb::nightLightOn, Verb::nightLightOff, Verb::nightLightStatus, Verb::nightLightTemperature,
                    Verb::nightLightSun, Verb::nightLightTimes, Verb::nightLightTransition}) {
    if (action != QLatin1String(nightLightAction(verb))) continue;
    if (std::size_t(values.size()) != valuesTaken(verb)) break;
    Command command = makeCommand(verb);
    for (const QString& value : values) command.values.push_back(value.toStdString());
    return answer(command);
  }
  sendErrorReply(QDBusError::InvalidArgs,
                 QStringLiteral("The action is \"on\", \"off\" or \"status\", or \"temperature\", \"sun\", "
                                "\"times\" or \"transition\" with its values."));
  return {};
}

void DBusCommandService::ShowPopover() { answer(makeCommand(Verb::popover)); }

QString DBusCommandService::Status(bool json) { return answer(makeCommand(Verb::status, false, false, json)); }

}  // namespace quorrel::commands
