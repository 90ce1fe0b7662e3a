// The program's cost while nobody uses it: started on a private dummy Xorg with a tray, its
// popover opened at launch and closed again with a click on the tray icon, without a bridge (on
// the real backend there is no sound server; the simulated machine's default output is switched
// in the popover to the laptop speakers, which have a volume of their own), on the real backend
// the right monitor dimmed one step with the brightness key (so that the check for replaced
// ramps has a ramp to watch), then left alone. Over consecutive one-minute windows it prints the CPU time the process used
// (percent of one core), the wake-ups per second of each of its threads (context switches), and
// its private dirty memory at the end of each window; min/median/max over the windows, for the
// real desktop backend and for --simulate.
// Usage: idle_cost_bench [windows] [seconds per window] [program, default: this build's]
//                        [real | simulate, default: both].
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/support/child_process.h"
#include "sample_spread.h"
#include "platform/support/xorg_dummy_server.h"
#include "support/read_file.h"
#include "support/wait_until.h"

namespace quorrel::test_support {
namespace {

constexpr double kCpuGoalPercent = 0.2;
constexpr double kPrivateDirtyGoalMegabytes = 20;
constexpr double kWakeUpGoalPerSecond = 1.0;
constexpr double kStartTimeout = 20.0;
// The popover's window is mapped before its first frame is drawn and it takes clicks; the program
// reports nothing when that happens, so the bench gives it this long.
constexpr double kPopoverSettleSeconds = 2.0;
constexpr int kTrayWidth = 120;
constexpr int kTrayHeight = 28;
constexpr unsigned long kBrightnessDownKeysym = 0x1008FF03;  // XF86MonBrightnessDown
// The simulated laptop speakers' chip in the popover of the simulator's default scenario,
// relative to the popover's top-left corner, and the log line that tells they became the output.
constexpr int kSpeakersChipX = 260;
constexpr int kSpeakersChipY = 411;
constexpr const char* kSpeakersChosenLine = "default=\"MacBook Pro Speakers\" (nativeVol=true)";
// A point on the right monitor (DUMMY1, right of the 1280-pixel-wide DUMMY0).
constexpr int kRightMonitorX = 2000;
constexpr int kRightMonitorY = 500;

template <class Condition>
bool waitFor(Condition condition, double seconds) {
  return waitUntil(condition, std::chrono::duration<double>(seconds), std::chrono::milliseconds(100));
}

// Runs a tool on the server's display and returns its standard output.
std::string output(const std::string& display, std::vector<std::string> argv) {
  TemporaryDirectory folder("quorrel-idle-tool");
  ChildProcess::Options options;
  options.argv = std::move(argv);
  options.environment = {{"DISPLAY", display}};
  options.logPath = folder.path() + "/out";
  runToCompletion(options, 10.0);
  return readFile(options.logPath);
}

bool popoverVisible(const std::string& display) {
  return !output(display, {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Quorrel$"}).empty();
}

// The top-left corner of the open popover.
std::pair<int, int> popoverOrigin(const std::string& display) {
  std::istringstream geometry(output(
      display, {"/usr/bin/xdotool", "search", "--onlyvisible", "--name", "^Quorrel$", "getwindowgeometry", "%1"}));
  int x = 0, y = 0;
  for (std::string line; std::getline(geometry, line);) {
    if (std::sscanf(line.c_str(), "  Position: %d,%d", &x, &y) == 2) break;
  }
  return {x, y};
}

void click(const std::string& display, int x, int y) {
  output(display, {"/usr/bin/xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"});
}

// The centre of the one icon in the tray: the tray's panel is the trayer window of the width
// asked for, and an icon is as high as the panel and a little narrower.
std::pair<int, int> trayIconCentre(const std::string& display) {
  std::istringstream geometry(
      output(display, {"/usr/bin/xdotool", "search", "--class", "trayer", "getwindowgeometry", "%@"}));
  int x = 0, y = 0, width = 0, height = 0;
  for (std::string line; std::getline(geometry, line);) {
    int a = 0, b = 0;
    if (std::sscanf(line.c_str(), "  Position: %d,%d", &a, &b) == 2) x = a, y = b;
    if (std::sscanf(line.c_str(), "  Geometry: %dx%d", &a, &b) == 2 && a == kTrayWidth) {
      width = a;
      height = b;
      break;
    }
  }
  return {x + width - height / 2, y + height / 2};
}

// User plus system CPU seconds from a /proc stat file (of a process or one of its threads).
double cpuSecondsIn(const std::string& statPath) {
  const std::string stat = readFile(statPath);
  if (stat.empty()) return 0;
  // The fields after the parenthesised command name; utime and stime are the 14th and 15th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double cpuSeconds(pid_t pid) { return cpuSecondsIn("/proc/" + std::to_string(pid) + "/stat"); }

// What one thread did: context switches and CPU seconds.
struct ThreadUse {
  long long switches = 0;
  double cpu = 0;
};

// Context switches and CPU time per thread, keyed by thread name and id.
std::map<std::string, ThreadUse> usePerThread(pid_t pid) {
  std::map<std::string, ThreadUse> use;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return use;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string task = tasks + "/" + entry->d_name;
    std::string name = readFile(task + "/comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    std::istringstream status(readFile(task + "/status"));
    long long total = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        total += std::stoll(line.substr(line.find(':') + 1));
      }
    }
    use[name + " (" + entry->d_name + ")"] = {total, cpuSecondsIn(task + "/stat")};
  }
  closedir(dir);
  return use;
}

double privateDirtyMegabytes(pid_t pid) {
  std::istringstream rollup(readFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  for (std::string line; std::getline(rollup, line);) {
    if (line.rfind("Private_Dirty:", 0) == 0) return std::stod(line.substr(line.find(':') + 1)) / 1024.0;
  }
  return -1;
}

using bench::Spread;
using bench::spreadOf;

// Measures one mode; false when the program could not be brought to rest or a goal was missed.
bool measure(const std::string& executable, bool simulate, int windows, double seconds) {
  const char* mode = simulate ? "--simulate" : "real desktop backend";
  XorgDummyServer server;
  server.enableOutput("DUMMY0", 1280, 800, 0, 0);
  server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
  server.setEdid("DUMMY0", makeEdid("DEL", 0xA0B1, 2020, "DELL U2720Q"));
  server.setEdid("DUMMY1", makeEdid("JRY", 0x0505, 2019, ""));
  TemporaryDirectory home("quorrel-idle-home");
  server.mapKey(kBrightnessDownKeysym);
  const std::vector<std::uint16_t> rampAtStart = server.redGamma("DUMMY1");

  ChildProcess::Options trayOptions;
  trayOptions.argv = {"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                      std::to_string(kTrayWidth), "--height", std::to_string(kTrayHeight), "--transparent", "false"};
  trayOptions.environment = {{"DISPLAY", server.displayName()}};
  ChildProcess tray(trayOptions);
  if (!waitFor([&] { return !output(server.displayName(), {"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "trayer"}).empty(); },
               kStartTimeout)) {
    std::printf("%s: the tray did not come up\n", mode);
    return false;
  }

  ChildProcess::Options options;
  options.argv = {executable};
  if (simulate) options.argv.push_back("--simulate");
  options.environment = {{"DISPLAY", server.displayName()},
                         {"PULSE_SERVER", "unix:" + home.path() + "/no-sound-server"},
                         {"HOME", home.path()},
                         {"XDG_CONFIG_HOME", home.path() + "/config"},
                         {"QT_QPA_PLATFORM", "xcb"}};
  options.logPath = home.path() + "/quorrel.out";
  ChildProcess app(options);
  if (!waitFor([&] { return popoverVisible(server.displayName()); }, kStartTimeout)) {
    std::printf("%s: the popover did not open at launch\n%s", mode, readFile(options.logPath).c_str());
    return false;
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(kPopoverSettleSeconds));
  if (simulate) {
    const auto [x, y] = popoverOrigin(server.displayName());
    click(server.displayName(), x + kSpeakersChipX, y + kSpeakersChipY);
    if (!waitFor([&] { return readFile(options.logPath).find(kSpeakersChosenLine) != std::string::npos; },
                 kStartTimeout)) {
      std::printf("%s: the laptop speakers could not be chosen in the popover\n%s", mode,
                  readFile(options.logPath).c_str());
      return false;
    }
  }
  // A click on the tray icon, which sits at the tray's right end, closes it again.
  const auto [x, y] = trayIconCentre(server.displayName());
  click(server.displayName(), x, y);
  if (!waitFor([&] { return !popoverVisible(server.displayName()); }, kStartTimeout)) {
    std::printf("%s: the popover did not close\n", mode);
    return false;
  }
  if (!simulate) {
    output(server.displayName(), {"/usr/bin/xdotool", "mousemove", std::to_string(kRightMonitorX),
                                  std::to_string(kRightMonitorY), "key", "XF86MonBrightnessDown"});
    if (!waitFor([&] { return server.redGamma("DUMMY1") != rampAtStart; }, kStartTimeout)) {
      std::printf("%s: the brightness key did not dim the right monitor\n", mode);
      return false;
    }
  }

  std::vector<double> cpu, dirty;
  std::map<std::string, std::vector<double>> wakeUps;
  std::map<std::string, std::vector<double>> threadCpu;
  for (int w = 0; w < windows; ++w) {
    const double cpuBefore = cpuSeconds(app.pid());
    const auto useBefore = usePerThread(app.pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!app.isRunning()) {
      std::printf("%s: the program ended while idle\n%s", mode, readFile(options.logPath).c_str());
      return false;
    }
    cpu.push_back((cpuSeconds(app.pid()) - cpuBefore) / elapsed * 100);
    for (const auto& [thread, now] : usePerThread(app.pid())) {
      const auto before = useBefore.find(thread);
      const ThreadUse then = before == useBefore.end() ? ThreadUse{} : before->second;
      wakeUps[thread].push_back(double(now.switches - then.switches) / elapsed);
      threadCpu[thread].push_back((now.cpu - then.cpu) / elapsed * 100);
    }
    dirty.push_back(privateDirtyMegabytes(app.pid()));
  }
  app.stop();

  bool ok = true;
  const Spread c = spreadOf(cpu);
  const Spread d = spreadOf(dirty);
  std::printf("\n%s, %d windows of %.0f s, popover closed, no bridge%s\n", mode, windows, seconds,
              simulate ? " (laptop speakers chosen)" : " (no sound server), right monitor dimmed");
  std::printf("  %-34s %9s %9s %9s\n", "figure", "min", "median", "max");
  std::printf("  %-34s %9.3f %9.3f %9.3f  goal <= %.1f%s\n", "CPU, % of a core", c.min, c.median, c.max,
              kCpuGoalPercent, c.median <= kCpuGoalPercent ? "" : " MISSED");
  ok = ok && c.median <= kCpuGoalPercent;
  const bool dirtyCounts = !simulate;
  std::printf("  %-34s %9.1f %9.1f %9.1f", "Private_Dirty, MB", d.min, d.median, d.max);
  if (dirtyCounts) {
    std::printf("  goal <= %.0f%s", kPrivateDirtyGoalMegabytes, d.median <= kPrivateDirtyGoalMegabytes ? "" : " MISSED");
    ok = ok && d.median <= kPrivateDirtyGoalMegabytes;
  }
  std::vector<double> totals(std::size_t(windows), 0.0);
  for (const auto& [thread, rates] : wakeUps) {
    for (std::size_t w = 0; w < rates.size() && w < totals.size(); ++w) totals[w] += rates[w];
  }
  const Spread t = spreadOf(totals);
  std::printf("\n  %-34s %9.2f %9.2f %9.2f\n", "wake-ups per second, all threads", t.min, t.median, t.max);
  std::printf("  by thread: wake-ups per second (min, median, max), CPU %% of a core (median)\n");
  for (const auto& [thread, rates] : wakeUps) {
    const Spread r = spreadOf(rates);
    if (r.max == 0) continue;
    std::printf("  %-34s %9.2f %9.2f %9.2f %8.3f%%%s\n", thread.c_str(), r.min, r.median, r.max,
                spreadOf(threadCpu[thread]).median, r.median <= kWakeUpGoalPerSecond ? "" : "  (more than once a second)");
  }
  return ok;
}

}  // namespace
}  // namespace quorrel::test_support

int main(int argc, char** argv) {
  const int windows = argc > 1 ? std::atoi(argv[1]) : 3;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
  const std::string program = argc > 3 ? argv[3] : QUORREL_EXECUTABLE;
  const std::string only = argc > 4 ? argv[4] : "";
  bool ok = true;
  for (bool simulate : {false, true}) {
    if (only == (simulate ? "real" : "simulate")) continue;
    ok = quorrel::test_support::measure(program, simulate, windows, seconds) && ok;
  }
  return ok ? 0 : 1;
}
