#include "app/qt_application.h"

#include <QCoreApplication>

namespace quorrel {

void QtApplication::terminate() { QCoreApplication::quit(); }

}  // namespace quorrel
