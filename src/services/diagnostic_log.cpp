#include "services/diagnostic_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>

#include "platform/system.h"

namespace quorrel {

namespace {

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
  // Civil date from the day count (proleptic Gregorian, UTC); pure, so safe on every thread.
  const long long seconds = static_cast<long long>(time);
  long long days = seconds / 86400;
  long long secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  std::array<char, 40> stamp{};
  const int length = std::snprintf(stamp.data(), stamp.size(), "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                                   year, month, day, secondOfDay / 3600, (secondOfDay / 60) % 60,
                                   secondOfDay % 60);
  std::string line;
  line.reserve(static_cast<std::size_t>(length) + message.size() + 4);
  line += '[';
  line.append(stamp.data(), static_cast<std::size_t>(length));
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
