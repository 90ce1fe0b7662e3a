#include "platform/linux/display/mutter_display_config.h"

#include <systemd/sd-bus.h>

#include <cstring>

#include "platform/linux/display/session_bus.h"

namespace quorrel::linux_backend {
namespace {


// Frees a reply and an error however the call ended.
struct CallResult {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  ~CallResult() {
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
  }
};

bool readCrtc(sd_bus_message* m, MutterCrtc& crtc) {
  std::int64_t windowSystemId = 0;
  std::uint32_t transform = 0;
  return sd_bus_message_read(m, "uxiiiiiu", &crtc.id, &windowSystemId, &crtc.x, &crtc.y, &crtc.width, &crtc.height,
                             &crtc.currentMode, &transform) >= 0 &&
         sd_bus_message_skip(m, "aua{sv}") >= 0;
}

// The output's properties: only "primary" is of use here.
bool readOutputProperties(sd_bus_message* m, MutterOutput& output) {
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "{sv}") < 0) return false;
  int entered = 0;
  while ((entered = sd_bus_message_enter_container(m, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) return false;
    int primary = 0;
    if (std::strcmp(key, "primary") == 0 && sd_bus_message_read(m, "v", "b", &primary) >= 0) {
      output.primary = primary != 0;
    } else if (sd_bus_message_skip(m, "v") < 0) {
      return false;
    }
    if (sd_bus_message_exit_container(m) < 0) return false;
  }
  return entered >= 0 && sd_bus_message_exit_container(m) >= 0;
}

bool readOutput(sd_bus_message* m, MutterOutput& output) {
  std::uint32_t id = 0;
  const char* name = nullptr;
  if (sd_bus_message_read(m, "uxi", &id, &output.windowSystemId, &output.currentCrtc) < 0 ||
      sd_bus_message_skip(m, "au") < 0 || sd_bus_message_read(m, "s", &name) < 0 ||
      sd_bus_message_skip(m, "auau") < 0) {
    return false;
  }
  output.name = name ? name : "";
  return readOutputProperties(m, output);
}

// Reads an array of structs of `contents`, one element at a time.
template <class Element, class Read>
bool readArray(sd_bus_message* m, const char* contents, std::vector<Element>& elements, Read read) {
  const std::string element = std::string("(") + contents + ")";
  if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, element.c_str()) < 0) return false;
  int entered = 0;
  while ((entered = sd_bus_message_enter_container(m, SD_BUS_TYPE_STRUCT, contents)) > 0) {
    Element value;
    if (!read(m, value) || sd_bus_message_exit_container(m) < 0) return false;
    elements.push_back(std::move(value));
  }
  return entered >= 0 && sd_bus_message_exit_container(m) >= 0;
}

bool readChannel(sd_bus_message* m, std::vector<std::uint16_t>& channel) {
  const void* data = nullptr;
  std::size_t bytes = 0;
  if (sd_bus_message_read_array(m, 'q', &data, &bytes) < 0) return false;
  const auto* entries = static_cast<const std::uint16_t*>(data);
  channel.assign(entries, entries + bytes / sizeof(std::uint16_t));
  return true;
}

}  // namespace

MutterDisplayConfig::MutterDisplayConfig(const std::string& busAddress) : bus_(openSessionBus(busAddress)) {}

MutterDisplayConfig::~MutterDisplayConfig() {
  if (bus_) sd_bus_flush_close_unref(bus_);
}

bool MutterDisplayConfig::isRunning() const {
  std::lock_guard lock(mutex_);
  return bus_ && hasOwner(bus_, kBusName);
}

std::optional<bool> MutterDisplayConfig::nightLightSupported() const {
  std::lock_guard lock(mutex_);
  if (!bus_) return std::nullopt;
  CallResult call;
  int supported = 0;
  if (sd_bus_get_property(bus_, kBusName, kObjectPath, kInterface, "NightLightSupported", &call.error, &call.reply,
                          "b") < 0 ||
      sd_bus_message_read(call.reply, "b", &supported) < 0) {
    return std::nullopt;
  }
  return supported != 0;
}

std::optional<MutterResources> MutterDisplayConfig::resources() const {
  std::lock_guard lock(mutex_);
  if (!bus_) return std::nullopt;
  CallResult call;
  if (sd_bus_call_method(bus_, kBusName, kObjectPath, kInterface, "GetResources", &call.error, &call.reply, "") < 0) {
    return std::nullopt;
  }
  MutterResources resources;
  sd_bus_message* m = call.reply;
  if (sd_bus_message_read(m, "u", &resources.serial) < 0 ||
      !readArray(m, "uxiiiiiuaua{sv}", resources.crtcs, readCrtc) ||
      !readArray(m, "uxiausauaua{sv}", resources.outputs, readOutput)) {
    return std::nullopt;
  }
  return resources;
}

std::optional<GammaRamp> MutterDisplayConfig::crtcGamma(std::uint32_t serial, std::uint32_t crtc) const {
  std::lock_guard lock(mutex_);
  if (!bus_) return std::nullopt;
  CallResult call;
  if (sd_bus_call_method(bus_, kBusName, kObjectPath, kInterface, "GetCrtcGamma", &call.error, &call.reply, "uu",
                         serial, crtc) < 0) {
    return std::nullopt;
  }
  GammaRamp ramp;
  if (!readChannel(call.reply, ramp.red) || !readChannel(call.reply, ramp.green) || !readChannel(call.reply, ramp.blue) ||
      ramp.red.empty() || ramp.green.size() != ramp.red.size() || ramp.blue.size() != ramp.red.size()) {
    return std::nullopt;
  }
  return ramp;
}

int MutterDisplayConfig::setCrtcGamma(std::uint32_t serial, std::uint32_t crtc, const GammaRamp& ramp) const {
  std::lock_guard lock(mutex_);
  if (!bus_) return -ENOTCONN;
  sd_bus_message* request = nullptr;
  int status = sd_bus_message_new_method_call(bus_, &request, kBusName, kObjectPath, kInterface, "SetCrtcGamma");
  if (status >= 0) status = sd_bus_message_append(request, "uu", serial, crtc);
  for (const std::vector<std::uint16_t>* channel : {&ramp.red, &ramp.green, &ramp.blue}) {
    if (status >= 0) status = sd_bus_message_append_array(request, 'q', channel->data(), channel->size() * sizeof(std::uint16_t));
  }
  CallResult call;
  if (status >= 0) status = sd_bus_call(bus_, request, 0, &call.error, &call.reply);
  sd_bus_message_unref(request);
  return status < 0 ? status : 0;
}

}  // namespace quorrel::linux_backend
