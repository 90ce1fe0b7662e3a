// The program's command line and its command interface on a private session bus and X server:
// help, version and usage errors; one instance per session, a second start handing over to
// the first; commands that step brightness and volume as the keys do, with the indicator; a
// status for people and one for scripts; and a clear answer when no instance runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "app/support/private_session.h"
#include "base/json.h"

namespace quorrel::test_support {
namespace {

constexpr std::chrono::duration<double> kStartSeconds{20.0};
// The instance checks its bus connection every second and tries a new one within two more.
constexpr std::chrono::duration<double> kBusReturnSeconds{6.0};
constexpr int kPopoverWidth = 362;
constexpr int kIndicatorSide = 204;
// The simulated machine's 5K panel at full brightness and the bridged output's volume.
constexpr double kKeyStep = 1.0 / 16;
constexpr double kFineVolumeStep = 1.0 / 64;
constexpr double kStartVolume = 0.7;

bool hasWindowOfWidth(const PrivateSession& session, int width) {
  for (const ScreenWindow& window : session.programWindows()) {
    if (window.width == width) return true;
  }
  return false;
}

TEST(CommandLine, HelpAndVersionGoToStandardOutputAndUsageErrorsExitTwo) {
  PrivateSession session;
  struct Case {
    std::vector<std::string> arguments;
    int exitStatus;
    const char* expectedOut;
    const char* expectedErr;
  };
  const Case cases[] = {
      {{"--help"}, 0, "quorrel brightness up|down [--fine] [--all]", ""},
      {{"-h"}, 0, "Usage: quorrel", ""},
      {{"--version"}, 0, "quorrel 1.0.0\n", ""},
      {{"--bogus"}, 2, "", "unknown option '--bogus'"},
      {{"--simulate", "--bogus"}, 2, "", "Usage: quorrel"},
      {{"volume", "sideways"}, 2, "", "unknown volume action 'sideways'"},
      {{"brightness"}, 2, "", "brightness needs one of down|up"},
      {{"status", "--fine"}, 2, "", "'--fine' is not an option of status"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = session.run(c.arguments);
    const std::string line = c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : "");
    EXPECT_EQ(result.exitStatus, c.exitStatus) << line << "\n" << result.err;
    EXPECT_NE(result.out.find(c.expectedOut), std::string::npos) << line << ": " << result.out;
    EXPECT_NE(result.err.find(c.expectedErr), std::string::npos) << line << ": " << result.err;
    EXPECT_EQ(c.exitStatus == 0 ? result.err : result.out, "") << line;
  }
}

TEST(CommandInterface, WithoutARunningInstanceCommandsSaySoAndExitOne) {
  PrivateSession session;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"status"},
                                                   {"brightness", "up"},
                                                   {"volume", "mute"},
                                                   {"popover"}}) {
    const ProgramResult result = session.run(arguments);
    EXPECT_EQ(result.exitStatus, 1) << arguments.front();
    EXPECT_EQ(result.err, "Quorrel is not running.\n") << arguments.front();
    EXPECT_EQ(result.out, "");
  }
}

class RunningInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.startTray("top");
    first = session.start({"--simulate"}, session.folder() + "/first.out");
    ASSERT_TRUE(waitUntil([&] { return session.run({"status"}).exitStatus == 0; }, kStartSeconds))
        << readFile(session.folder() + "/first.out");
  }

  json::Object status() const {
    const ProgramResult result = session.run({"status", "--json"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto document = json::parse(result.out);
    EXPECT_TRUE(document && document->as<json::Object>()) << result.out;
    return document && document->as<json::Object>() ? *document->as<json::Object>() : json::Object{};
  }
  static double number(const json::Object& object, const std::string& key) {
    const auto it = object.find(key);
    return it != object.end() && it->second.as<double>() ? *it->second.as<double>() : -1;
  }
  // The first display of the status, the external one.
  double externalBrightness() const {
    const json::Object report = status();
    const json::Array& displays = *report.at("displays").as<json::Array>();
    for (const json::Value& display : displays) {
      const json::Object& fields = *display.as<json::Object>();
      if (!*fields.at("builtIn").as<bool>()) return number(fields, "brightness");
    }
    return -1;
  }
  json::Object audio() const { return *status().at("audio").as<json::Object>(); }

  PrivateSession session;
  std::unique_ptr<ChildProcess> first;
};

TEST_F(RunningInstanceTest, ASecondStartHandsOverOpensTheFirstOnesPopoverAndExits) {
  // The popover opens by itself after launch; a click on the tray icon closes it.
  ASSERT_TRUE(waitUntil([&] { return hasWindowOfWidth(session, kPopoverWidth); }, kStartSeconds));
  ScreenWindow icon;
  for (const ScreenWindow& window : session.programWindows()) {
    if (window.width <= 48 && window.height <= 48) icon = window;
  }
  session.shell("xdotool mousemove " + std::to_string(icon.x + icon.width / 2) + " " +
                std::to_string(icon.y + icon.height / 2) + " click 1");
  ASSERT_TRUE(waitUntil([&] { return !hasWindowOfWidth(session, kPopoverWidth); }, kStartSeconds));

  const ProgramResult second = session.run({"--simulate"});
  EXPECT_EQ(second.exitStatus, 0) << second.err;
  EXPECT_NE(second.out.find("already running"), std::string::npos) << second.out;
  // A start that asked for the simulated machine is told whose controls open instead.
  EXPECT_NE(second.out.find("instead of the simulated machine's"), std::string::npos) << second.out;
  EXPECT_TRUE(first->isRunning());
  EXPECT_TRUE(waitUntil([&] { return hasWindowOfWidth(session, kPopoverWidth); }, kStartSeconds))
      << "the first instance did not open its popover";
  // One tray icon, one simulator: the second start left nothing behind.
  int icons = 0;
  for (const ScreenWindow& window : session.programWindows()) icons += window.width <= 48 && window.height <= 48;
  EXPECT_EQ(icons, 1);
}

// The user's bus restarts under the running instance.
TEST_F(RunningInstanceTest, AfterTheBusRestartsTheInstanceTakesCommandsAgainAndStaysTheOnlyOne) {
  ASSERT_EQ(session.run({"brightness", "down"}).exitStatus, 0);
  session.restartBus();
  EXPECT_TRUE(waitUntil([&] { return session.run({"status"}).exitStatus == 0; }, kBusReturnSeconds))
      << readFile(session.folder() + "/first.out");
  EXPECT_EQ(externalBrightness(), 1.0 - kKeyStep) << "another instance answers";
  const ProgramResult second = session.run({"--simulate"});
  EXPECT_NE(second.out.find("already running"), std::string::npos) << second.out << second.err;
  EXPECT_TRUE(first->isRunning());
}

TEST_F(RunningInstanceTest, WhenAnotherInstanceHoldsTheNameOnTheNewBusThisOneEndsInOrder) {
  // Held still while the bus restarts and another instance starts on it.
  ::kill(first->pid(), SIGSTOP);
  session.restartBus();
  auto other = session.start({"--simulate"}, session.folder() + "/other.out");
  const bool otherAnswers = waitUntil([&] { return session.run({"status"}).exitStatus == 0; }, kStartSeconds);
  ::kill(first->pid(), SIGCONT);
  ASSERT_TRUE(otherAnswers) << readFile(session.folder() + "/other.out");
  EXPECT_TRUE(waitUntil([&] { return !first->isRunning(); }, kBusReturnSeconds)) << readFile(session.folder() + "/first.out");
  EXPECT_EQ(first->exitStatus(), 0) << readFile(session.folder() + "/first.out");
  EXPECT_NE(readFile(session.folder() + "/first.out").find("Displays at exit"), std::string::npos)
      << "the quit sequence did not run:\n" << readFile(session.folder() + "/first.out");
  EXPECT_TRUE(other->isRunning());
  EXPECT_EQ(session.run({"status"}).exitStatus, 0);
}

TEST_F(RunningInstanceTest, CommandsStepAsTheKeysDoAndShowTheIndicator) {
  ASSERT_EQ(externalBrightness(), 1.0);
  const ProgramResult down = session.run({"brightness", "down"});
  EXPECT_EQ(down.exitStatus, 0) << down.err;
  EXPECT_NE(down.out.find("5K iMac Display: 94% (Smooth Gamma)"), std::string::npos) << down.out;
  EXPECT_DOUBLE_EQ(externalBrightness(), 1.0 - kKeyStep);
  EXPECT_TRUE(waitUntil([&] { return hasWindowOfWidth(session, kIndicatorSide); }, kStartSeconds))
      << "no level indicator";

  ASSERT_EQ(*audio().at("state").as<std::string>(), "active");
  ASSERT_DOUBLE_EQ(number(audio(), "volume"), kStartVolume);
  const ProgramResult fine = session.run({"volume", "down", "--fine"});
  EXPECT_EQ(fine.exitStatus, 0) << fine.err;
  EXPECT_DOUBLE_EQ(number(audio(), "volume"), kStartVolume - kFineVolumeStep);
  EXPECT_EQ(session.run({"volume", "mute"}).exitStatus, 0);
  EXPECT_TRUE(*audio().at("muted").as<bool>());

  const ProgramResult lines = session.run({"status"});
  EXPECT_EQ(lines.out,
            "5K iMac Display: 94% (Smooth Gamma)\n"
            "DELL U2720Q: 70% (Hardware DDC/CI)\n"
            "Built-in Retina Display: 80% (Built-in)\n"
            "Audio: TYPE C muted (Quorrel's volume)\n");
}

TEST_F(RunningInstanceTest, NightLightCommandsReachTheRunningInstance) {
  const ProgramResult on = session.run({"night-light", "on"});
  EXPECT_EQ(on.exitStatus, 0) << on.err;
  EXPECT_EQ(on.out, "Night light: on, 4000 K\n");
  EXPECT_EQ(session.run({"night-light", "status"}).out, "Night light: on, 4000 K\n");
  const ProgramResult off = session.run({"night-light", "off"});
  EXPECT_EQ(off.exitStatus, 0) << off.err;
  EXPECT_EQ(off.out, "Night light: off\n");
  // A setting with its values, and one out of range, which says why and exits 1.
  const ProgramResult sun = session.run({"night-light", "sun", "52.52", "-13.4"});
  EXPECT_EQ(sun.exitStatus, 0) << sun.err;
  EXPECT_EQ(sun.out.rfind("Night light: sunset to sunrise at 52.52, -13.40, now ", 0), 0u) << sun.out;
  const ProgramResult cold = session.run({"night-light", "temperature", "900"});
  EXPECT_EQ(cold.exitStatus, 1);
  EXPECT_EQ(cold.err, "The night temperature is a number of kelvin from 1000 to 6500; \u201C900\u201D is not.\n");
}

// A command is the light entry alone: the dynamic loader, asked to name every library it starts,
// names neither the toolkit nor the desktop program, while the instance answers.
TEST_F(RunningInstanceTest, ACommandLoadsNeitherTheToolkitNorTheDesktopProgram) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"status"}, {"brightness", "down"}, {"--version"}}) {
    const ProgramResult result = session.run(arguments, {{"LD_DEBUG", "libs"}});
    EXPECT_EQ(result.exitStatus, 0) << arguments.front() << "\n" << result.err;
    EXPECT_NE(result.err.find("calling init"), std::string::npos) << "the loader named nothing";
    EXPECT_EQ(result.err.find("libQt6"), std::string::npos) << arguments.front() << "\n" << result.err;
    EXPECT_EQ(result.err.find("quorrel-desktop"), std::string::npos) << arguments.front() << "\n" << result.err;
  }
  // The start of the program itself loads both (here: it hands over to the running one).
  const ProgramResult second = session.run({"--simulate"}, {{"LD_DEBUG", "libs"}});
  EXPECT_NE(second.err.find("quorrel-desktop"), std::string::npos);
  EXPECT_NE(second.err.find("libQt6Core"), std::string::npos);
}

TEST_F(RunningInstanceTest, IntrospectionShowsTheCommands) {
  const std::string description = session.shell(
      "dbus-send --session --print-reply --dest=com.tovarek.quorrel /com/tovarek/quorrel "
      "org.freedesktop.DBus.Introspectable.Introspect");
  EXPECT_NE(description.find("<interface name=\"com.tovarek.quorrel.Commands\">"), std::string::npos) << description;
  for (const char* method : {"Brightness", "Volume", "NightLight", "ShowPopover", "Status"}) {
    EXPECT_NE(description.find(std::string("<method name=\"") + method + "\">"), std::string::npos) << method;
  }
}

// A bus whose policy lets every user connect, as a misconfigured or shared session bus would:
// the instance still takes commands only from its own user.
TEST(CommandInterface, CallsFromAnotherUserAreRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to call as another user";
  TemporaryDirectory folder("quorrel-open-bus");
  ASSERT_EQ(chmod(folder.path().c_str(), 0755), 0);
  const std::string socket = folder.path() + "/bus";
  writeFile(folder.path() + "/bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type><listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
  ChildProcess bus({{"/usr/bin/dbus-daemon", "--config-file=" + folder.path() + "/bus.conf", "--nofork"}, {}, -1, 3,
                    folder.path() + "/bus.log"});
  ASSERT_TRUE(waitUntil([&] { return access(socket.c_str(), F_OK) == 0; }, kStartSeconds)) << readFile(folder.path() + "/bus.log");
  chmod(socket.c_str(), 0777);
  const std::string address = "unix:path=" + socket;
  ChildProcess program({{QUORREL_EXECUTABLE, "--simulate"},
                        {{"DBUS_SESSION_BUS_ADDRESS", address}, {"QT_QPA_PLATFORM", "offscreen"},
                         {"XDG_CONFIG_HOME", folder.path() + "/config"}, {"XDG_STATE_HOME", folder.path() + "/state"},
                         {"HOME", folder.path()}},
                        -1, 3, folder.path() + "/quorrel.out"});
  const auto call = [&](const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    for (const char* word : {"/usr/bin/dbus-send", "--print-reply", "--dest=com.tovarek.quorrel", "/com/tovarek/quorrel",
                             "com.tovarek.quorrel.Commands.Volume", "string:mute", "boolean:false"}) {
      argv.push_back(word);
    }
    argv.insert(argv.begin() + std::ptrdiff_t(prefix.size()) + 1, "--bus=" + address);
    const std::string out = folder.path() + "/call.out";
    std::remove(out.c_str());
    runToCompletion({argv, {}, -1, 3, out});
    return readFile(out);
  };
  ASSERT_TRUE(waitUntil([&] { return call({}).find("method return") != std::string::npos; }, kStartSeconds))
      << call({}) << readFile(folder.path() + "/quorrel.out");
  const std::string stranger = call({"/usr/sbin/runuser", "-u", "nobody", "--"});
  EXPECT_NE(stranger.find("AccessDenied"), std::string::npos) << stranger;
  EXPECT_EQ(stranger.find("method return"), std::string::npos) << stranger;
}

TEST(Sessions, WithoutAnXServerTheProgramSaysWhyAndExitsOne) {
  PrivateSession session;
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
    const char* expectedErr;
  };
  const Case cases[] = {
      {"Wayland without XWayland", {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, "offers no X server"},
      {"no desktop at all", {{"DISPLAY", ""}}, "try-headless.sh"},
      {"an X server that is gone", {{"DISPLAY", ":97"}}, "cannot reach the X server at DISPLAY=:97"},
      {"a Qt platform without its plugin",
       {{"DISPLAY", ""}, {"QT_QPA_PLATFORM", "wayland"}},
       "could not start its connection to the window system"},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"", "--simulate"}) {
      const ProgramResult result = session.run(*mode ? std::vector<std::string>{mode} : std::vector<std::string>{},
                                               c.environment);
      EXPECT_EQ(result.exitStatus, 1) << c.what << " " << mode << ": " << result.err;
      EXPECT_NE(result.err.find(c.expectedErr), std::string::npos) << c.what << ": " << result.err;
    }
  }
}

TEST(Sessions, UnderWaylandWithXWaylandTheProgramRunsThroughX11) {
  PrivateSession session;
  const std::string log = session.folder() + "/quorrel.out";
  ChildProcess::Options options;
  options.argv = {QUORREL_EXECUTABLE, "--simulate"};
  options.environment = session.environment();
  // The Wayland socket need not exist: the X server is the one the program uses.
  options.environment["WAYLAND_DISPLAY"] = "wayland-0";
  options.logPath = log;
  ChildProcess program(options);
  EXPECT_TRUE(waitUntil([&] { return hasWindowOfWidth(session, kPopoverWidth); }, kStartSeconds)) << readFile(log);
  EXPECT_NE(readFile(log).find("Running through XWayland"), std::string::npos) << readFile(log);
  EXPECT_TRUE(program.isRunning());
}

}  // namespace
}  // namespace quorrel::test_support
