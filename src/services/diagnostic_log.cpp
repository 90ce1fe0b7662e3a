#include "services/diagnostic_log.h"

#include <algorithm>
#include <iostream>

#include "base/utc_stamp.h"
#include "platform/system.h"

namespace quorrel {

namespace {

constexpr const char* kStampFormat = "%Y-%m-%dT%H:%M:%SZ";

struct LogRegistry {
  std::mutex mutex;
  std::shared_ptr<DiagnosticLog> installed;
  bool capturing = false;
  std::vector<std::string> captured;
};

LogRegistry& registry() {
  static LogRegistry instance;
  return instance;
}

}  // namespace

DiagnosticLog::DiagnosticLog(platform::System& system, std::ostream& out, std::string path,
                             Clock clock)
    : system_(system), out_(out), path_(std::move(path)), clock_(std::move(clock)) {}

std::string DiagnosticLog::composeLine(std::time_t time, std::string_view message) {
  const std::string stamp = formatUTC(time, kStampFormat);
  std::string line;
  line.reserve(stamp.size() + message.size() + 4);
  line += '[';
  line += stamp;
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

void DiagnosticLog::write(std::string_view message) {
  const std::string line = composeLine(clock_(), message);
  std::lock_guard lock(mutex_);
  out_ << line << std::flush;
  // The message is already UTF-8; the file gets the same bytes. Errors only lose this line.
  (void)system_.appendToLogFile(path_, line);
}

void diagnosticLog(std::string_view message) {
  std::shared_ptr<DiagnosticLog> log;
  {
    LogRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    if (r.capturing) {
      r.captured.emplace_back(message);
      return;
    }
    log = r.installed;
  }
  if (log) {
    log->write(message);
  } else {
    std::cout << DiagnosticLog::composeLine(std::time(nullptr), message) << std::flush;
  }
}

void installDiagnosticLog(std::shared_ptr<DiagnosticLog> log) {
  LogRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  r.installed = std::move(log);
}

DiagnosticLogCapture::DiagnosticLogCapture() {
  LogRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  r.capturing = true;
  r.captured.clear();
}

DiagnosticLogCapture::~DiagnosticLogCapture() {
  LogRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  r.capturing = false;
  r.captured.clear();
}

std::vector<std::string> DiagnosticLogCapture::messages() const {
  LogRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.captured;
}

bool DiagnosticLogCapture::contains(std::string_view message) const {
  const auto all = messages();
  return std::find(all.begin(), all.end(), message) != all.end();
}

void DiagnosticLogCapture::clear() {
  LogRegistry& r = registry();
  std::lock_guard lock(r.mutex);
  r.captured.clear();
}

}  // namespace quorrel
