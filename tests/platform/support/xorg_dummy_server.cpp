#include "platform/support/xorg_dummy_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "support/own_display.h"
#include "support/wait_until.h"

namespace quorrel::test_support {
namespace {

// Largest framebuffer the tests lay their outputs out in.
constexpr int kVirtualWidth = 4096;
constexpr int kVirtualHeight = 2048;
constexpr std::chrono::duration<double> kStartTimeout{20.0};
// The dummy driver refuses modes above its 300 MHz dot clock; stay well below.
constexpr double kMaxDotClockHz = 200e6;
constexpr double kRefreshHz = 60.0;

// One dummy device and screen per screen, side by side.
std::string xorgConfig(int screens) {
  std::string config =
      "Section \"ServerFlags\"\n"
      "  Option \"AutoAddDevices\" \"false\"\n"
      "  Option \"AutoAddGPU\" \"false\"\n"
      "  Option \"DontVTSwitch\" \"true\"\n"
      "EndSection\n"
      "Section \"Monitor\"\n"
      "  Identifier \"monitor\"\n"
      "  HorizSync 5.0-1000.0\n"
      "  VertRefresh 5.0-200.0\n"
      "EndSection\n";
  std::string layout = "Section \"ServerLayout\"\n  Identifier \"layout\"\n";
  for (int i = 0; i < screens; ++i) {
    const std::string n = std::to_string(i);
    config += "Section \"Device\"\n"
              "  Identifier \"dummy" + n + "\"\n"
              "  Driver \"dummy\"\n"
              "  VideoRam 65536\n"
              "EndSection\n"
              "Section \"Screen\"\n"
              "  Identifier \"screen" + n + "\"\n"
              "  Device \"dummy" + n + "\"\n"
              "  Monitor \"monitor\"\n"
              "  DefaultDepth 24\n"
              "  SubSection \"Display\"\n"
              "    Depth 24\n"
              "    Virtual " + std::to_string(kVirtualWidth) + " " + std::to_string(kVirtualHeight) + "\n"
              "  EndSubSection\n"
              "EndSection\n";
    layout += "  Screen " + n + " \"screen" + n + "\"" + (i > 0 ? " RightOf \"screen" + std::to_string(i - 1) + "\"" : "") + "\n";
  }
  return config + layout + "EndSection\n";
}

}  // namespace

struct XorgDummyServer::Connection {
  Display* display = nullptr;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
  RROutput output(const std::string& name) const {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    RROutput found = 0;
    for (int i = 0; resources && i < resources->noutput && !found; ++i) {
      XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
      if (info && name == info->name) found = resources->outputs[i];
      if (info) XRRFreeOutputInfo(info);
    }
    if (resources) XRRFreeScreenResources(resources);
    return found;
  }
  RRCrtc crtc(const std::string& name) const {
    RROutput id = output(name);
    if (!id) return 0;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, id);
    RRCrtc result = info ? info->crtc : 0;
    if (info) XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
    return result;
  }
};

XorgDummyServer::XorgDummyServer(int screens) {
  const std::string config = directory_.path() + "/xorg.conf";
  writeFile(config, xorgConfig(screens));
  connection_ = std::make_unique<Connection>();
  // A display number of its own (see own_display.h).
  for (int attempt = 0; attempt < kOwnDisplayAttempts && !connection_->display; ++attempt) {
    const int number = nextOwnDisplayNumber();
    const std::string name = ownDisplayName(number);
    ChildProcess::Options options;
    options.argv = {"/usr/bin/Xorg", name,   "-noreset",  "-nolisten", "tcp", "-config", config, "-logfile",
                    directory_.path() + "/xorg.log", "-novtswitch", "-sharevts"};
    server_ = std::make_unique<ChildProcess>(options);
    // It is ours when the display's lock names it and a client connects.
    waitUntil(
        [&] {
          if (!server_->isRunning()) return true;
          if (!holdsDisplay(number, server_->pid())) return false;
          connection_->display = XOpenDisplay(name.c_str());
          return connection_->display != nullptr;
        },
        kStartTimeout, std::chrono::milliseconds(20));
    if (connection_->display) {
      displayName_ = name;
    } else {
      server_->stop();
    }
  }
  if (!connection_->display) throw std::runtime_error("Xorg did not start: see " + directory_.path() + "/xorg.log");
}

XorgDummyServer::~XorgDummyServer() {
  connection_.reset();
  if (server_) server_->stop();
}

void XorgDummyServer::end() {
  // The test's own connection goes first: Xlib would end the test when its server went.
  connection_.reset();
  server_->stop();
}

void XorgDummyServer::runXrandr(const std::vector<std::string>& arguments) {
  ChildProcess::Options options;
  options.argv = {"/usr/bin/xrandr", "-display", displayName_};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  options.logPath = directory_.path() + "/xrandr.log";
  if (runToCompletion(options) != 0) throw std::runtime_error("xrandr failed: " + arguments.front());
}

void XorgDummyServer::enableOutput(const std::string& output, int width, int height, int x, int y) {
  const int hTotal = width + 160;
  const int vTotal = height + 30;
  const double refresh = std::min(kRefreshHz, kMaxDotClockHz / (double(hTotal) * vTotal));
  char clock[32];
  std::snprintf(clock, sizeof clock, "%.3f", double(hTotal) * vTotal * refresh / 1e6);
  const std::string mode = "test" + std::to_string(width) + "x" + std::to_string(height);
  // A second --newmode with the same name fails; that is fine, the mode exists then.
  ChildProcess::Options newMode;
  newMode.argv = {"/usr/bin/xrandr", "-display", displayName_, "--newmode", mode, clock,
                  std::to_string(width), std::to_string(width + 48), std::to_string(width + 80),
                  std::to_string(hTotal), std::to_string(height), std::to_string(height + 3),
                  std::to_string(height + 8), std::to_string(vTotal), "+hsync", "+vsync"};
  runToCompletion(newMode);
  ChildProcess::Options addMode;
  addMode.argv = {"/usr/bin/xrandr", "-display", displayName_, "--addmode", output, mode};
  runToCompletion(addMode);
  runXrandr({"--output", output, "--mode", mode, "--pos",
             std::to_string(x) + "x" + std::to_string(y)});
}

void XorgDummyServer::disableOutput(const std::string& output) { runXrandr({"--output", output, "--off"}); }

int XorgDummyServer::mapKey(unsigned long keysym) {
  Display* display = connection_->display;
  if (KeyCode existing = XKeysymToKeycode(display, keysym)) return existing;
  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(display, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  int freeCode = 0;
  for (int code = maxCode; code >= minCode && !freeCode; --code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
    if (empty) freeCode = code;
  }
  XFree(map);
  if (!freeCode) throw std::runtime_error("no free key code");
  KeySym symbol = keysym;
  XChangeKeyboardMapping(display, freeCode, 1, &symbol, 1);
  XSync(display, False);
  return freeCode;
}

void XorgDummyServer::setEdid(const std::string& output, const std::vector<std::uint8_t>& edid) {
  Display* display = connection_->display;
  RROutput id = connection_->output(output);
  if (!id) throw std::runtime_error("no output " + output);
  Atom edidAtom = XInternAtom(display, "EDID", False);
  XRRChangeOutputProperty(display, id, edidAtom, XA_INTEGER, 8, PropModeReplace, edid.data(),
                          static_cast<int>(edid.size()));
  XSync(display, False);
}

void XorgDummyServer::setConnectorId(const std::string& output, std::uint32_t id) {
  Display* display = connection_->display;
  RROutput rrOutput = connection_->output(output);
  if (!rrOutput) throw std::runtime_error("no output " + output);
  Atom atom = XInternAtom(display, "CONNECTOR_ID", False);
  // Xlib takes 32-bit items as longs.
  const long value = id;
  XRRChangeOutputProperty(display, rrOutput, atom, XA_INTEGER, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&value), 1);
  XSync(display, False);
}

std::uint32_t XorgDummyServer::outputId(const std::string& output) const {
  return static_cast<std::uint32_t>(connection_->output(output));
}

std::vector<std::uint16_t> XorgDummyServer::redGamma(const std::string& output) const {
  RRCrtc crtc = connection_->crtc(output);
  if (!crtc) return {};
  XRRCrtcGamma* gamma = XRRGetCrtcGamma(connection_->display, crtc);
  if (!gamma) return {};
  std::vector<std::uint16_t> red(gamma->red, gamma->red + gamma->size);
  XRRFreeGamma(gamma);
  return red;
}

XorgDummyServer::Ramp XorgDummyServer::gamma(const std::string& output) const {
  RRCrtc crtc = connection_->crtc(output);
  if (!crtc) return {};
  XRRCrtcGamma* gamma = XRRGetCrtcGamma(connection_->display, crtc);
  if (!gamma) return {};
  Ramp ramp{{gamma->red, gamma->red + gamma->size},
            {gamma->green, gamma->green + gamma->size},
            {gamma->blue, gamma->blue + gamma->size}};
  XRRFreeGamma(gamma);
  return ramp;
}

void XorgDummyServer::setGammaCorrection(const std::string& output, const std::string& correction) {
  runXrandr({"--output", output, "--gamma", correction});
}

void XorgDummyServer::setGamma(const std::string& output, const std::vector<std::uint16_t>& ramp) {
  RRCrtc crtc = connection_->crtc(output);
  if (!crtc) throw std::runtime_error("no CRTC on " + output);
  XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(ramp.size()));
  std::copy(ramp.begin(), ramp.end(), gamma->red);
  std::copy(ramp.begin(), ramp.end(), gamma->green);
  std::copy(ramp.begin(), ramp.end(), gamma->blue);
  XRRSetCrtcGamma(connection_->display, crtc, gamma);
  XRRFreeGamma(gamma);
  XSync(connection_->display, False);
}

std::vector<std::uint8_t> makeEdid(const std::string& manufacturer, std::uint16_t productCode,
                                   int year, const std::string& monitorName) {
  std::vector<std::uint8_t> edid(128, 0);
  const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, edid.begin());
  auto letter = [&](size_t i) { return i < manufacturer.size() ? (manufacturer[i] - 'A' + 1) & 0x1F : 0; };
  const unsigned packed = (letter(0) << 10) | (letter(1) << 5) | letter(2);
  edid[8] = static_cast<std::uint8_t>(packed >> 8);
  edid[9] = static_cast<std::uint8_t>(packed & 0xFF);
  edid[10] = static_cast<std::uint8_t>(productCode & 0xFF);
  edid[11] = static_cast<std::uint8_t>(productCode >> 8);
  edid[17] = static_cast<std::uint8_t>(year - 1990);
  edid[18] = 1;
  edid[19] = 4;
  // Four 18-byte descriptors from byte 54; empty ones are "dummy" descriptors (tag 0x10).
  for (int d = 0; d < 4; ++d) edid[54 + 18 * d + 3] = 0x10;
  if (!monitorName.empty()) {
    std::uint8_t* name = &edid[54 + 18];
    name[3] = 0xFC;
    size_t i = 0;
    for (; i < 13 && i < monitorName.size(); ++i) name[5 + i] = static_cast<std::uint8_t>(monitorName[i]);
    if (i < 13) name[5 + i++] = 0x0A;
    for (; i < 13; ++i) name[5 + i] = 0x20;
  }
  unsigned sum = 0;
  for (int i = 0; i < 127; ++i) sum += edid[i];
  edid[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
  return edid;
}

bool XorgDummyServer::hasViewableWindow(const std::string& title) const {
  Display* display = connection_->display;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    char* name = nullptr;
    if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
        XFetchName(display, children[i], &name) && name) {
      found = std::string(name).rfind(title, 0) == 0;
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace quorrel::test_support
