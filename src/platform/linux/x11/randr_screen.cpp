#include "platform/linux/x11/randr_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/randr.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>

namespace quorrel::linux_backend {
namespace {

constexpr std::array<const char*, 3> kBuiltInPrefixes = {"eDP", "LVDS", "DSI"};
constexpr long kMaxEdidLongs = 1024;
constexpr int kMinimumMinorVersion = 2;
constexpr std::int32_t kStatusFailed = -1;

struct ResourcesDeleter {
  void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
struct OutputDeleter {
  void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
struct CrtcDeleter {
  void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};

std::vector<std::uint8_t> readEdid(Display* display, RROutput output) {
  Atom edidAtom = XInternAtom(display, RR_PROPERTY_RANDR_EDID, True);
  if (edidAtom == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<std::uint8_t> edid;
  if (XRRGetOutputProperty(display, output, edidAtom, 0, kMaxEdidLongs, False, False, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) == Success &&
      data && format == 8 && type == XA_INTEGER) {
    edid.assign(data, data + count);
  }
  if (data) XFree(data);
  return edid;
}

std::optional<std::uint32_t> readConnectorId(Display* display, RROutput output) {
  Atom atom = XInternAtom(display, "CONNECTOR_ID", True);
  if (atom == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::optional<std::uint32_t> id;
  if (XRRGetOutputProperty(display, output, atom, 0, 1, False, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data) == Success &&
      data && format == 32 && type == XA_INTEGER && count == 1) {
    // Xlib hands out 32-bit items as longs.
    id = static_cast<std::uint32_t>(*reinterpret_cast<const long*>(data));
  }
  if (data) XFree(data);
  return id;
}

}  // namespace

bool isBuiltInConnector(const std::string& outputName) {
  return std::any_of(kBuiltInPrefixes.begin(), kBuiltInPrefixes.end(),
                     [&](const char* prefix) { return outputName.rfind(prefix, 0) == 0; });
}

RandrScreen::RandrScreen(XDisplay& display) : display_(display) {
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  available_ = display_.isOpen() && XRRQueryExtension(display_.get(), &eventBase, &errorBase) &&
               XRRQueryVersion(display_.get(), &major, &minor) &&
               (major > 1 || (major == 1 && minor >= kMinimumMinorVersion));
}

std::vector<RandrOutput> RandrScreen::outputs() const {
  std::vector<RandrOutput> result;
  if (!available_) return result;
  Display* display = display_.get();
  std::unique_ptr<XRRScreenResources, ResourcesDeleter> resources(
      XRRGetScreenResourcesCurrent(display, display_.root()));
  if (!resources) return result;
  for (int i = 0; i < resources->noutput; ++i) {
    std::unique_ptr<XRROutputInfo, OutputDeleter> info(XRRGetOutputInfo(display, resources.get(), resources->outputs[i]));
    if (!info) continue;
    RandrOutput output;
    output.id = static_cast<std::uint32_t>(resources->outputs[i]);
    output.name.assign(info->name, static_cast<std::size_t>(info->nameLen));
    output.isConnected = info->connection == RR_Connected;
    output.crtc = static_cast<std::uint32_t>(info->crtc);
    if (info->crtc) {
      std::unique_ptr<XRRCrtcInfo, CrtcDeleter> crtc(XRRGetCrtcInfo(display, resources.get(), info->crtc));
      if (crtc && crtc->mode != None) {
        output.bounds = Rect{double(crtc->x), double(crtc->y), double(crtc->width), double(crtc->height)};
        for (int m = 0; m < resources->nmode; ++m) {
          if (resources->modes[m].id == crtc->mode) {
            output.pixelWidth = resources->modes[m].width;
            output.pixelHeight = resources->modes[m].height;
          }
        }
      } else {
        output.crtc = 0;  // A CRTC without a mode drives nothing.
      }
    }
    output.edid = readEdid(display, resources->outputs[i]);
    output.connectorId = readConnectorId(display, resources->outputs[i]);
    result.push_back(std::move(output));
  }
  return result;
}

int RandrScreen::gammaSize(std::uint32_t crtc) const {
  if (!available_ || crtc == 0) return 0;
  return XRRGetCrtcGammaSize(display_.get(), crtc);
}

std::uint32_t RandrScreen::primaryOutput() const {
  if (!available_) return 0;
  return static_cast<std::uint32_t>(XRRGetOutputPrimary(display_.get(), display_.root()));
}

std::optional<GammaRamp> RandrScreen::readGamma(std::uint32_t crtc) const {
  if (!available_ || crtc == 0) return std::nullopt;
  // One round trip: the reply carries the size, and an unknown CRTC gets none.
  XRRCrtcGamma* gamma = XRRGetCrtcGamma(display_.get(), crtc);
  if (!gamma) return std::nullopt;
  if (gamma->size <= 0) {
    XRRFreeGamma(gamma);
    return std::nullopt;
  }
  GammaRamp ramp;
  ramp.red.assign(gamma->red, gamma->red + gamma->size);
  ramp.green.assign(gamma->green, gamma->green + gamma->size);
  ramp.blue.assign(gamma->blue, gamma->blue + gamma->size);
  XRRFreeGamma(gamma);
  return ramp;
}

std::uint32_t RandrScreen::requestGamma(std::uint32_t crtc) const {
  if (!available_ || crtc == 0) return 0;
  xcb_connection_t* connection = XGetXCBConnection(display_.get());
  const xcb_randr_get_crtc_gamma_cookie_t cookie = xcb_randr_get_crtc_gamma(connection, crtc);
  xcb_flush(connection);
  return cookie.sequence;
}

std::optional<GammaRamp> RandrScreen::takeGamma(std::uint32_t sequence) const {
  if (!available_ || sequence == 0) return std::nullopt;
  xcb_generic_error_t* error = nullptr;
  xcb_randr_get_crtc_gamma_reply_t* reply =
      xcb_randr_get_crtc_gamma_reply(XGetXCBConnection(display_.get()), {sequence}, &error);
  std::free(error);
  if (!reply) return std::nullopt;
  std::optional<GammaRamp> ramp;
  if (reply->size > 0) {
    const std::uint16_t* red = xcb_randr_get_crtc_gamma_red(reply);
    const std::uint16_t* green = xcb_randr_get_crtc_gamma_green(reply);
    const std::uint16_t* blue = xcb_randr_get_crtc_gamma_blue(reply);
    ramp = GammaRamp{{red, red + reply->size}, {green, green + reply->size}, {blue, blue + reply->size}};
  }
  std::free(reply);
  return ramp;
}

void RandrScreen::dropGamma(std::uint32_t sequence) const {
  if (available_ && sequence != 0) xcb_discard_reply(XGetXCBConnection(display_.get()), sequence);
}

std::int32_t RandrScreen::writeGamma(std::uint32_t crtc, const GammaRamp& ramp) const {
  if (!available_ || crtc == 0 || ramp.red.empty() || ramp.green.size() != ramp.red.size() ||
      ramp.blue.size() != ramp.red.size() || ramp.red.size() > std::numeric_limits<std::uint16_t>::max()) {
    return kStatusFailed;
  }
  // A checked request: one round trip that sends the ramp and returns the server's refusal (a
  // ramp of another size than the CRTC's, a CRTC that is gone) instead of reporting it written.
  XFlush(display_.get());
  xcb_connection_t* connection = XGetXCBConnection(display_.get());
  const auto cookie = xcb_randr_set_crtc_gamma_checked(connection, crtc, static_cast<std::uint16_t>(ramp.red.size()),
                                                       ramp.red.data(), ramp.green.data(), ramp.blue.data());
  xcb_generic_error_t* error = xcb_request_check(connection, cookie);
  if (!error) return 0;
  std::free(error);
  return kStatusFailed;
}

}  // namespace quorrel::linux_backend
