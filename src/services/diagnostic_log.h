#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quorrel {

namespace platform {
class System;
}

// Writes "[<UTC ISO 8601 time>] <message>\n" to standard output and appends it to the log file.
// Lines from several threads never interleave. File errors are swallowed.
class DiagnosticLog {
 public:
  using Clock = std::function<std::time_t()>;

  // `path` is the file the lines are appended to: the system's diagnostic log path.
  DiagnosticLog(platform::System& system, std::ostream& out, std::string path,
                Clock clock = [] { return std::time(nullptr); });

  void write(std::string_view message);

  // "[2025-03-01T09:15:02Z] message\n".
  static std::string composeLine(std::time_t time, std::string_view message);

 private:
  platform::System& system_;
  std::ostream& out_;
  const std::string path_;
  const Clock clock_;
  std::mutex mutex_;
};

// Writes one line through the log installed for the process; before one is installed the line
// goes to standard output only. Any thread.
void diagnosticLog(std::string_view message);

// Makes `log` the process's diagnostic log (nullptr to remove it). Called once by main.
void installDiagnosticLog(std::shared_ptr<DiagnosticLog> log);

// While alive, records every diagnosticLog message (without time stamp) instead of writing it,
// so tests can compare log lines exactly. Not nestable.
class DiagnosticLogCapture {
 public:
  DiagnosticLogCapture();
  ~DiagnosticLogCapture();
  DiagnosticLogCapture(const DiagnosticLogCapture&) = delete;
  DiagnosticLogCapture& operator=(const DiagnosticLogCapture&) = delete;

  std::vector<std::string> messages() const;
  bool contains(std::string_view message) const;
  void clear();
};

}  // namespace quorrel
