#include "services/diagnostic_log.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "platform/sim/system/sim_system.h"

namespace quorrel {
namespace {

constexpr std::time_t kMarch1st2025 = 1740820502;  // 2025-03-01T09:15:02Z

TEST(DiagnosticLog, ComposesIsoUtcLines) {
  EXPECT_EQ(DiagnosticLog::composeLine(kMarch1st2025, "hello"), "[2025-03-01T09:15:02Z] hello\n");
  EXPECT_EQ(DiagnosticLog::composeLine(0, ""), "[1970-01-01T00:00:00Z] \n");
  EXPECT_EQ(DiagnosticLog::composeLine(951782400, "leap"), "[2000-02-29T00:00:00Z] leap\n");
}

TEST(DiagnosticLog, WritesEachLineToStdoutAndAppendsItToTheFile) {
  sim::SimSystem system;
  std::ostringstream out;
  DiagnosticLog log(system, out, platform::kMacDiagnosticLogPath, [] { return kMarch1st2025; });

  log.write("Ausgabe: „Lautsprecher“");
  log.write("second");

  const std::string expected =
      "[2025-03-01T09:15:02Z] Ausgabe: „Lautsprecher“\n[2025-03-01T09:15:02Z] second\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(system.fileContents(platform::kMacDiagnosticLogPath), expected);
}

TEST(DiagnosticLog, FileErrorsLoseOnlyTheFileCopy) {
  sim::SimSystem system;
  system.setAppendFailure(platform::kMacDiagnosticLogPath, 13);
  std::ostringstream out;
  DiagnosticLog log(system, out, platform::kMacDiagnosticLogPath, [] { return kMarch1st2025; });

  log.write("still printed");

  EXPECT_EQ(out.str(), "[2025-03-01T09:15:02Z] still printed\n");
  EXPECT_EQ(system.fileContents(platform::kMacDiagnosticLogPath), "");
}

TEST(DiagnosticLog, LinesFromManyThreadsStayWhole) {
  sim::SimSystem system;
  std::ostringstream out;
  DiagnosticLog log(system, out, platform::kMacDiagnosticLogPath, [] { return kMarch1st2025; });
  const std::string message(200, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) log.write(message);
    });
  }
  for (auto& t : threads) t.join();

  std::istringstream lines(system.fileContents(platform::kMacDiagnosticLogPath));
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    EXPECT_EQ(line, "[2025-03-01T09:15:02Z] " + message);
    ++count;
  }
  EXPECT_EQ(count, 1600);
}

TEST(DiagnosticLog, CaptureRecordsMessagesForTests) {
  DiagnosticLogCapture capture;
  diagnosticLog("one");
  diagnosticLog("two");
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(capture.contains("two"));
}

}  // namespace
}  // namespace quorrel
