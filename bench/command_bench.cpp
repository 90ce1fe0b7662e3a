// The commands a desktop's key bindings run, as processes, against the whole program on the real
// backend: a private dummy Xorg with two monitors, a private PulseAudio whose default sink has
// no hardware volume (so the program bridges it), and a private session bus. Each figure starts
// the process and ends when its effect is there, beside the tool a user would run otherwise in
// the same run:
// - `quorrel brightness down|up` (around a dimmed level) until the new ramp is on the CRTC, beside
//   `xrandr --output … --brightness` until its ramp is (on the other monitor, which the program
//   leaves alone);
// - `quorrel volume down|up` to its exit (the answer comes once the volume is set), beside
//   `pactl set-sink-volume` to its exit;
// - the bus alone: one Brightness call and one Status call of a client in this process, to
//   their answers (a flood of calls: the calls per second served).
// Before timing, each checks its result: the ramp of the step is on the CRTC, the volume moved,
// the tool's ramp or volume changed, the calls were answered.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/support/private_session.h"
#include "base/json.h"
#include "bench_report.h"
#include "display/display_controller.h"
#include "display/gamma_ramp.h"
#include "platform/linux/display/gamma_ramp.h"
#include "platform/linux/x11/x_display.h"
#include "platform/support/pulse_daemon.h"
#include "platform/support/xorg_dummy_server.h"

extern char** environ;

namespace quorrel::bench {
namespace {

using test_support::PrivateSession;

constexpr std::size_t kDummyRampSize = 256;
constexpr double kStartSeconds = 20.0;
// Steps below full brightness the brightness figures start at.
constexpr int kStepsToStartLevel = 8;
// Reads of the CRTC before a process's ramp counts as missing.
constexpr int kMaxReads = 200000;
constexpr const char* kBusName = "com.tovarek.quorrel";
constexpr const char* kObjectPath = "/com/tovarek/quorrel";
constexpr const char* kInterfaceName = "com.tovarek.quorrel.Commands";
constexpr std::uint64_t kCallTimeoutMicroseconds = 5'000'000;
// The monitor the program's command steps (under the pointer) and the one xrandr sets.
constexpr const char* kSteppedMonitor = "DUMMY1";
constexpr const char* kToolMonitor = "DUMMY0";

std::vector<std::uint16_t> rampFor(double level) {
  return linux_backend::resampleTable(makeGammaRamp(level, true), kDummyRampSize);
}

// The program running on the desk, and what the figures need of it.
struct Desk {
  test_support::XorgDummyServer server;
  test_support::PulseDaemon sound;
  std::unique_ptr<PrivateSession> session;
  std::unique_ptr<test_support::ChildProcess> app;
  std::unique_ptr<linux_backend::XDisplay> observer;
  std::vector<std::string> environment;
  std::map<std::string, std::string> changes;
  RRCrtc steppedCrtc = 0;
  RRCrtc toolCrtc = 0;
  std::string problem;

  Desk() {
    server.enableOutput("DUMMY0", 1280, 800, 0, 0);
    server.enableOutput("DUMMY1", 1920, 1080, 1280, 0);
    server.setEdid("DUMMY1", test_support::makeEdid("JRY", 0x0505, 2019, ""));
    sound.addNullSink("typec", "TYPE C");
    sound.setDefaultSink("typec");
    session = std::make_unique<PrivateSession>(server.displayName());
    changes = {{"PULSE_SERVER", sound.serverAddress()}, {"QT_QPA_PLATFORM", "xcb"}};
    for (const auto& [name, value] : session->environment()) {
      const auto change = changes.find(name);
      const std::string& chosen = change != changes.end() ? change->second : value;
      if (!chosen.empty()) environment.push_back(name + "=" + chosen);
    }
    for (const auto& [name, value] : changes) {
      if (!session->environment().count(name)) environment.push_back(name + "=" + value);
    }
    observer = std::make_unique<linux_backend::XDisplay>(server.displayName());
    steppedCrtc = crtcOf(kSteppedMonitor);
    toolCrtc = crtcOf(kToolMonitor);
    XWarpPointer(observer->get(), None, observer->root(), 0, 0, 0, 0, 1280 + 960, 540);
    XSync(observer->get(), False);
    app = session->start({}, session->folder() + "/quorrel.out", changes);
    const bool ready = test_support::waitUntil(
        [&] {
          const auto result = session->run({"status", "--json"}, changes);
          return result.exitStatus == 0 && result.out.find("\"active\"") != std::string::npos;
        },
        std::chrono::duration<double>(kStartSeconds), std::chrono::milliseconds(100));
    if (!ready) problem = "the program did not start with its bridge: " + test_support::readFile(session->folder() + "/quorrel.out");
  }

  ~Desk() {
    if (app) app->stop();
  }

  RRCrtc crtcOf(const std::string& name) const {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(observer->get(), observer->root());
    XRROutputInfo* info = XRRGetOutputInfo(observer->get(), resources, server.outputId(name));
    const RRCrtc crtc = info ? info->crtc : 0;
    if (info) XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
    return crtc;
  }

  std::vector<std::uint16_t> shownRamp(RRCrtc crtc) const {
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(observer->get(), crtc);
    std::vector<std::uint16_t> red;
    if (gamma && gamma->size > 0) red.assign(gamma->red, gamma->red + gamma->size);
    if (gamma) XRRFreeGamma(gamma);
    return red;
  }

  // Reads the CRTC until its ramp is no longer `before`; false when it stayed.
  bool waitForChange(RRCrtc crtc, const std::vector<std::uint16_t>& before) const {
    for (int read = 0; read < kMaxReads; ++read) {
      if (shownRamp(crtc) != before) return true;
    }
    return false;
  }

  // Starts the process with the session's environment; -1 when it could not start.
  pid_t spawn(const std::vector<std::string>& argv) const {
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
  }

  static int exitStatusOf(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  int run(const std::vector<std::string>& argv) const { return exitStatusOf(spawn(argv)); }

  double volume() const {
    const auto result = session->run({"status", "--json"}, changes);
    const auto document = json::parse(result.out);
    const json::Object* report = document ? document->as<json::Object>() : nullptr;
    if (!report || !report->count("audio")) return -1;
    const json::Object* audio = report->at("audio").as<json::Object>();
    const auto it = audio ? audio->find("volume") : json::Object::const_iterator{};
    return audio && it != audio->end() && it->second.as<double>() ? *it->second.as<double>() : -1;
  }

  static Desk& shared() {
    static Desk desk;
    return desk;
  }
};

std::vector<std::string> quorrel(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), QUORREL_EXECUTABLE);
  return arguments;
}

// Steps the monitor from full brightness down to the level the figures step around, once for
// all of them; true when the commands succeeded and its ramp is on the CRTC.
bool stepDownToStartLevel(const Desk& d) {
  static const bool dimmed = [&d] {
    for (int step = 0; step < kStepsToStartLevel; ++step) {
      if (d.run(quorrel({"brightness", "down"})) != 0) return false;
    }
    return d.shownRamp(d.steppedCrtc) == rampFor(1.0 - kStepsToStartLevel * DisplayController::kKeyStep);
  }();
  return dimmed;
}

// Around a dimmed level, as a held key steps: the first step below full brightness records the
// monitor's own ramp in the state file (synced to disk) and the step back to full forgets it,
// which the figure leaves out.
void BM_QuorrelBrightnessToCrtc(benchmark::State& state) {
  Desk& d = Desk::shared();
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  if (!stepDownToStartLevel(d)) return state.SkipWithError("the brightness commands did not set the steps' ramps");
  const std::vector<std::uint16_t> start = d.shownRamp(d.steppedCrtc);
  if (d.run(quorrel({"brightness", "down"})) != 0 ||
      d.shownRamp(d.steppedCrtc) != rampFor(1.0 - (kStepsToStartLevel + 1) * DisplayController::kKeyStep) ||
      d.run(quorrel({"brightness", "up"})) != 0 || d.shownRamp(d.steppedCrtc) != start) {
    return state.SkipWithError("a brightness command did not set the step's ramp");
  }
  std::size_t step = 0;
  for (auto _ : state) {
    const std::vector<std::uint16_t> before = d.shownRamp(d.steppedCrtc);
    const pid_t pid = d.spawn(quorrel({"brightness", step++ % 2 == 0 ? "down" : "up"}));
    const bool seen = d.waitForChange(d.steppedCrtc, before);
    if (Desk::exitStatusOf(pid) != 0 || !seen) return state.SkipWithError("a brightness command failed");
  }
  if (step % 2 == 1) d.run(quorrel({"brightness", "up"}));
}

void BM_XrandrBrightnessToCrtc(benchmark::State& state) {
  Desk& d = Desk::shared();
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  const char* levels[] = {"0.9375", "1"};
  for (const char* level : levels) {
    const std::vector<std::uint16_t> before = d.shownRamp(d.toolCrtc);
    if (d.run({"/usr/bin/xrandr", "--output", kToolMonitor, "--brightness", level}) != 0 ||
        (level == levels[0] && d.shownRamp(d.toolCrtc) == before)) {
      return state.SkipWithError("xrandr did not set the monitor's ramp");
    }
  }
  std::size_t step = 0;
  for (auto _ : state) {
    const std::vector<std::uint16_t> before = d.shownRamp(d.toolCrtc);
    const pid_t pid = d.spawn({"/usr/bin/xrandr", "--output", kToolMonitor, "--brightness", levels[step++ % 2]});
    const bool seen = d.waitForChange(d.toolCrtc, before);
    if (Desk::exitStatusOf(pid) != 0 || !seen) return state.SkipWithError("xrandr failed");
  }
  d.run({"/usr/bin/xrandr", "--output", kToolMonitor, "--brightness", "1"});
}

void BM_QuorrelVolume(benchmark::State& state) {
  Desk& d = Desk::shared();
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  const double start = d.volume();
  if (d.run(quorrel({"volume", "down"})) != 0 || !(d.volume() < start)) {
    return state.SkipWithError("a volume command did not lower the volume");
  }
  if (d.run(quorrel({"volume", "up"})) != 0 || d.volume() != start) {
    return state.SkipWithError("a volume command did not raise the volume back");
  }
  std::size_t step = 0;
  for (auto _ : state) {
    if (d.run(quorrel({"volume", step++ % 2 == 0 ? "down" : "up"})) != 0) {
      return state.SkipWithError("a volume command failed");
    }
  }
  if (step % 2 == 1) d.run(quorrel({"volume", "up"}));
}

void BM_PactlSetSinkVolume(benchmark::State& state) {
  Desk& d = Desk::shared();
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  // The bridge's own sink is not the user's: the tool sets a sink nobody listens to.
  static bool added = false;
  if (!added) {
    d.sound.addNullSink("spare", "Spare");
    added = true;
  }
  const char* steps[] = {"-5%", "+5%"};
  for (const char* step : steps) {
    if (d.run({"/usr/bin/pactl", "set-sink-volume", "spare", step}) != 0) {
      return state.SkipWithError("pactl did not set the volume");
    }
  }
  std::size_t step = 0;
  for (auto _ : state) {
    if (d.run({"/usr/bin/pactl", "set-sink-volume", "spare", steps[step++ % 2]}) != 0) {
      return state.SkipWithError("pactl failed");
    }
  }
}

// A client of the program's bus interface in this process, on the session's bus.
struct BusClient {
  sd_bus* bus = nullptr;
  explicit BusClient(const Desk& d) {
    for (const std::string& entry : d.environment) {
      if (entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) != 0) continue;
      if (sd_bus_new(&bus) < 0) return;
      sd_bus_set_address(bus, entry.substr(entry.find('=') + 1).c_str());
      sd_bus_set_bus_client(bus, 1);
      if (sd_bus_start(bus) < 0) bus = sd_bus_flush_close_unref(bus);
    }
  }
  ~BusClient() {
    if (bus) sd_bus_flush_close_unref(bus);
  }
  // One call and its answer; the answer's text, or nullopt when the call failed.
  template <class... Args>
  std::optional<std::string> call(const char* method, const char* types, Args... args) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int status =
        sd_bus_call_method(bus, kBusName, kObjectPath, kInterfaceName, method, &error, &reply, types, args...);
    std::optional<std::string> text;
    const char* answer = nullptr;
    if (status >= 0 && sd_bus_message_read(reply, "s", &answer) > 0 && answer) text = answer;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return text;
  }
};

void BM_BusBrightnessCall(benchmark::State& state) {
  Desk& d = Desk::shared();
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  BusClient client(d);
  if (!client.bus) return state.SkipWithError("no session bus");
  const bool dimmed = stepDownToStartLevel(d);
  const std::vector<std::uint16_t> start = d.shownRamp(d.steppedCrtc);
  if (!dimmed || !client.call("Brightness", "sbb", "down", 0, 0) || d.shownRamp(d.steppedCrtc) == start ||
      !client.call("Brightness", "sbb", "up", 0, 0) || d.shownRamp(d.steppedCrtc) != start) {
    return state.SkipWithError("a Brightness call did not step the monitor and back");
  }
  std::size_t step = 0;
  for (auto _ : state) {
    if (!client.call("Brightness", "sbb", step++ % 2 == 0 ? "down" : "up", 0, 0)) {
      return state.SkipWithError("a Brightness call failed");
    }
  }
  if (step % 2 == 1) client.call("Brightness", "sbb", "up", 0, 0);
}

void BM_BusStatusCall(benchmark::State& state) {
  Desk& d = Desk::shared();
  if (!d.problem.empty()) return state.SkipWithError(d.problem.c_str());
  BusClient client(d);
  if (!client.bus) return state.SkipWithError("no session bus");
  const auto first = client.call("Status", "b", 0);
  if (!first || first->find("5K iMac Display") == std::string::npos) return state.SkipWithError("Status did not list the monitor");
  for (auto _ : state) {
    if (!client.call("Status", "b", 0)) return state.SkipWithError("a Status call failed");
  }
}

std::string callsPerSecond(const Spread& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f calls/s", 1e9 / s.median);
  return text;
}

}  // namespace
}  // namespace quorrel::bench

int main(int argc, char** argv) {
  using namespace quorrel::bench;
  for (const auto& [name, function] : std::vector<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"xrandr_brightness_to_crtc", BM_XrandrBrightnessToCrtc},
           {"quorrel_brightness_to_crtc", BM_QuorrelBrightnessToCrtc},
           {"pactl_set_sink_volume", BM_PactlSetSinkVolume},
           {"quorrel_volume", BM_QuorrelVolume},
           {"bus_status_call", BM_BusStatusCall},
           {"bus_brightness_call", BM_BusBrightnessCall}}) {
    spread(benchmark::RegisterBenchmark(name, function)->UseRealTime()->Unit(benchmark::kMicrosecond));
  }
  return runInterleaved(argc, argv, [] {
    return std::vector<Comparison>{{"quorrel_brightness_to_crtc", "xrandr_brightness_to_crtc", 1.0, {}},
                                   {"quorrel_volume", "pactl_set_sink_volume", 1.5, {}},
                                   {"bus_brightness_call", "bus_status_call", 0, callsPerSecond},
                                   {"bus_status_call", "", 0, callsPerSecond}};
  });
}
