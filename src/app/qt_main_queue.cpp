#include "app/qt_main_queue.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace quorrel {

QtMainQueue::QtMainQueue(QObject& context) : context_(context) {}

void QtMainQueue::post(Task task) {
  QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

WorkItem QtMainQueue::postAfter(Duration delay, Task task) {
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  const double seconds = delay.count();
  const int milliseconds = seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000.0)) : 0;
  Task guarded = [cancelled, task = std::move(task)] {
    if (!cancelled->load()) task();
  };
  // Timers belong to the thread that starts them, so the timer is started on the main thread.
  QObject* context = &context_;
  auto start = [context, milliseconds, guarded = std::move(guarded)] {
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, context, guarded);
  };
  if (isCurrent()) {
    start();
  } else {
    QMetaObject::invokeMethod(&context_, std::move(start), Qt::QueuedConnection);
  }
  return WorkItem(cancelled);
}

bool QtMainQueue::isCurrent() const { return QThread::currentThread() == context_.thread(); }

}  // namespace quorrel
