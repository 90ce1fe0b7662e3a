#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>

#include "app/commands/command_executor.h"

namespace quorrel::commands {

// The running instance's command interface on the session bus: owns the bus name (so a second
// start finds this one) and turns each method call into a Command for the executor. Calls from
// another user are refused. The interface has a bus connection of its own: when the bus goes
// away (it restarts), a new connection is tried with a growing pause and the name taken again;
// if another instance took it meanwhile, the hand-over handler is told. Main thread.
class DBusCommandService : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.tovarek.quorrel.Commands")

 public:
  enum class Claim {
    // This process owns the name and answers calls.
    claimed,
    // Another instance owns it.
    heldByAnother,
    // There is no session bus; the program runs without the interface.
    noBus,
  };
  using Runner = std::function<CommandExecutor::Outcome(const Command&)>;
  // How often the claimed connection is checked, and the pauses between reconnection attempts.
  static constexpr std::chrono::milliseconds kConnectionCheckInterval{1000};
  static constexpr std::chrono::milliseconds kFirstReconnectPause{250};
  static constexpr std::chrono::milliseconds kLongestReconnectPause{2000};

  DBusCommandService();
  ~DBusCommandService() override;

  // Connects, exports the object and asks for the bus name without queueing. Once claimed, a
  // lost connection is followed as above.
  Claim claim();
  // Told when the bus came back with the name held by another instance; this one then answers
  // no more calls and should end.
  void setHandOver(std::function<void()> handOver) { handOver_ = std::move(handOver); }
  // Sets who carries out the commands once the controllers exist; commands that arrive before
  // answer NotReady, except ShowPopover, as the launch opens the popover anyway.
  void setRunner(Runner runner) { runner_ = std::move(runner); }
  // The quit began: every call answers NotReady from now on.
  void stopTakingCommands() {
    runner_ = nullptr;
    quitting_ = true;
  }

 public Q_SLOTS:
  // "up" or "down", the small step when `fine`, every display when `all`. Returns the displays'
  // lines after the step.
  Q_SCRIPTABLE QString Brightness(const QString& direction, bool fine, bool all);
  // "up", "down" or "mute", the small step when `fine`. Returns the audio line.
  Q_SCRIPTABLE QString Volume(const QString& action, bool fine);
  // "on", "off", "status", or a setting ("temperature", "sun", "times", "transition") with its
  // values. Returns the night light's line.
  Q_SCRIPTABLE QString NightLight(const QString& action, const QStringList& values);
  // Opens the controls (a second start calls this).
  Q_SCRIPTABLE void ShowPopover();
  // One line per display and one for the audio, or one JSON document when `json`.
  Q_SCRIPTABLE QString Status(bool json);

 private:
  // Claims the name on the current connection.
  Claim claimOnConnection();
  // Replaces the connection with a new one to the session bus.
  void connect();
  void checkConnection();
  void reconnect();
  QString answer(const Command& command);
  bool callerIsThisUser() const;

  Runner runner_;
  std::function<void()> handOver_;
  bool quitting_ = false;
  bool claimed_ = false;
  QDBusConnection connection_{QString()};
  int connections_ = 0;
  QTimer connectionCheck_;
  QTimer reconnectTimer_;
  std::chrono::milliseconds reconnectPause_ = kFirstReconnectPause;
};

}  // namespace quorrel::commands
