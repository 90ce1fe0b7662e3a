#pragma once

#include <QObject>

#include "base/dispatch.h"

namespace quorrel {

// The main queue over the Qt event loop: tasks run on the thread of `context` (the main thread)
// as queued calls; delayed tasks on precise single-shot timers.
class QtMainQueue : public Queue {
 public:
  explicit QtMainQueue(QObject& context);

  void post(Task task) override;
  WorkItem postAfter(Duration delay, Task task) override;
  const std::string& label() const override { return label_; }
  bool isCurrent() const override;

 private:
  QObject& context_;
  const std::string label_{"com.tovarek.quorrel.main"};
};

}  // namespace quorrel
