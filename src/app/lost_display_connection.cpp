#include "app/lost_display_connection.h"

#include <iostream>

namespace quorrel {
namespace {

// A message handler reaches no instance: the one that is installed.
LostDisplayConnection* gInstalled = nullptr;

}  // namespace

LostDisplayConnection::LostDisplayConnection(std::function<void()> onLost) : onLost_(std::move(onLost)) {
  gInstalled = this;
  previous_ = qInstallMessageHandler(handleMessage);
}

LostDisplayConnection::~LostDisplayConnection() {
  qInstallMessageHandler(previous_);
  gInstalled = nullptr;
}

bool LostDisplayConnection::isLossMessage(QtMsgType type, const QString& message) {
  // "The X11 connection broke (error 1). Did the X11 server die?" and, for Qt's Xlib connection,
  // "The X11 connection broke: I/O error (code 1)".
  return type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke"));
}

void LostDisplayConnection::handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  LostDisplayConnection* self = gInstalled;
  if (self && self->previous_) {
    self->previous_(type, context, message);
  } else {
    std::cerr << qFormatLogMessage(type, context, message).toStdString() << '\n' << std::flush;
  }
  if (self && isLossMessage(type, message)) self->onLost_();
}

}  // namespace quorrel
