#pragma once

#include <QString>
#include <QtMessageHandler>
#include <functional>

namespace quorrel {

// Qt's X11 platform ends the process with exit() as soon as its connection to the X server
// breaks (the server ended: a logout, a crash), right after a warning that says so. exit() would
// destroy the program's objects under its running threads, and nothing would stop the audio
// bridge or put anything back. While an instance exists, that warning first runs `onLost` on the
// main thread, which ends the process itself and does not return. One instance at a time; main
// thread.
class LostDisplayConnection {
 public:
  explicit LostDisplayConnection(std::function<void()> onLost);
  ~LostDisplayConnection();
  LostDisplayConnection(const LostDisplayConnection&) = delete;
  LostDisplayConnection& operator=(const LostDisplayConnection&) = delete;

  // The warnings Qt gives just before it ends the process for a broken X connection.
  static bool isLossMessage(QtMsgType type, const QString& message);

 private:
  static void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

  std::function<void()> onLost_;
  QtMessageHandler previous_ = nullptr;
};

}  // namespace quorrel
