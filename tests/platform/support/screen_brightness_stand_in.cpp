#include "platform/support/screen_brightness_stand_in.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "platform/linux/display/session_bus.h"

namespace quorrel::test_support {

namespace {

constexpr const char* kBusName = "org.kde.ScreenBrightness";
constexpr const char* kRootPath = "/org/kde/ScreenBrightness";
constexpr const char* kRootInterface = "org.kde.ScreenBrightness";
constexpr const char* kDisplayInterface = "org.kde.ScreenBrightness.Display";
// The applet's name as the source of a change the user made.
constexpr const char* kAppletSource = ":plasma-applet";

}  // namespace

// What a vtable callback is given: the stand-in and the display's index (none for the root).
struct ScreenBrightnessStandIn::Object {
  ScreenBrightnessStandIn* standIn;
  std::size_t index;
  std::string path;

  Display& display() { return standIn->displays_[index]; }

  static int names(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    auto* self = static_cast<Object*>(userdata);
    int status = sd_bus_message_open_container(reply, 'a', "s");
    for (std::size_t i = 0; i < self->standIn->displays_.size() && status >= 0; ++i) {
      status = sd_bus_message_append(reply, "s", ("display" + std::to_string(i)).c_str());
    }
    return status < 0 ? status : sd_bus_message_close_container(reply);
  }
  static int noOp(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

  static int label(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "s", static_cast<Object*>(userdata)->display().label.c_str());
  }
  static int internal(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "b", int(static_cast<Object*>(userdata)->display().isInternal));
  }
  static int maximum(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", static_cast<Object*>(userdata)->display().maxBrightness);
  }
  static int brightness(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "i", static_cast<Object*>(userdata)->display().brightness);
  }
  // SetBrightness(i brightness, u flags) and SetBrightnessWithContext(i, u, s context).
  static int set(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* self = static_cast<Object*>(userdata);
    std::int32_t value = 0;
    std::uint32_t flags = 0;
    if (int status = sd_bus_message_read(call, "iu", &value, &flags); status < 0) return status;
    Display& d = self->display();
    if (value < 0 || value > d.maxBrightness) {
      return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, "brightness out of range");
    }
    d.brightness = value;
    d.lastFlags = flags;
    ++d.setCalls;
    self->standIn->emitBrightnessChanged(self->index, sd_bus_message_get_sender(call));
    return sd_bus_reply_method_return(call, "");
  }
};

namespace {

const sd_bus_vtable kRootVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("DisplaysDBusNames", "as", ScreenBrightnessStandIn::Object::names, 0,
                    SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_SIGNAL("DisplayAdded", "s", 0),
    SD_BUS_SIGNAL("DisplayRemoved", "s", 0),
    SD_BUS_METHOD("AdjustBrightnessRatio", "du", "", ScreenBrightnessStandIn::Object::noOp, 0),
    SD_BUS_METHOD("AdjustBrightnessRatioWithContext", "dus", "", ScreenBrightnessStandIn::Object::noOp, 0),
    SD_BUS_METHOD("AdjustBrightnessStep", "uu", "", ScreenBrightnessStandIn::Object::noOp, 0),
    SD_BUS_METHOD("AdjustBrightnessStepWithContext", "uus", "", ScreenBrightnessStandIn::Object::noOp, 0),
    SD_BUS_SIGNAL("BrightnessChanged", "siss", 0),
    SD_BUS_SIGNAL("BrightnessRangeChanged", "sii", 0),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kDisplayVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Label", "s", ScreenBrightnessStandIn::Object::label, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IsInternal", "b", ScreenBrightnessStandIn::Object::internal, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaxBrightness", "i", ScreenBrightnessStandIn::Object::maximum, 0, 0),
    SD_BUS_PROPERTY("Brightness", "i", ScreenBrightnessStandIn::Object::brightness, 0, 0),
    SD_BUS_METHOD("SetBrightness", "iu", "", ScreenBrightnessStandIn::Object::set, 0),
    SD_BUS_METHOD("SetBrightnessWithContext", "ius", "", ScreenBrightnessStandIn::Object::set, 0),
    SD_BUS_VTABLE_END};

}  // namespace

ScreenBrightnessStandIn::ScreenBrightnessStandIn(const std::string& busAddress, std::vector<Display> displays)
    : bus_(linux_backend::openSessionBus(busAddress)), displays_(std::move(displays)) {
  if (!bus_) throw std::runtime_error("the brightness stand-in reached no bus");
  objects_.push_back(std::make_unique<Object>(Object{this, 0, kRootPath}));
  for (std::size_t i = 0; i < displays_.size(); ++i) {
    objects_.push_back(std::make_unique<Object>(Object{this, i, std::string(kRootPath) + "/display" + std::to_string(i)}));
  }
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    sd_bus_slot* slot = nullptr;
    const bool root = i == 0;
    if (sd_bus_add_object_vtable(bus_, &slot, objects_[i]->path.c_str(), root ? kRootInterface : kDisplayInterface,
                                 root ? kRootVtable : kDisplayVtable, objects_[i].get()) < 0) {
      throw std::runtime_error("the brightness stand-in could not serve " + objects_[i]->path);
    }
    slots_.push_back(slot);
  }
  if (sd_bus_request_name(bus_, kBusName, 0) < 0 || pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("the brightness stand-in got no bus name");
  }
  thread_ = std::thread(&ScreenBrightnessStandIn::run, this);
}

ScreenBrightnessStandIn::~ScreenBrightnessStandIn() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(wakePipe_[1], &byte, 1);
  thread_.join();
  for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
  sd_bus_flush_close_unref(bus_);
  close(wakePipe_[0]);
  close(wakePipe_[1]);
}

void ScreenBrightnessStandIn::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      int processed = 0;
      while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
      }
      if (processed < 0) return;
    }
    pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wakePipe_[0], POLLIN, 0}};
    if (poll(fds, 2, 100) < 0) continue;
    if (fds[1].revents) return;
  }
}

void ScreenBrightnessStandIn::emitBrightnessChanged(std::size_t index, const char* source) {
  sd_bus_emit_signal(bus_, kRootPath, kRootInterface, "BrightnessChanged", "siss", ("display" + std::to_string(index)).c_str(),
                     displays_[index].brightness, source ? source : "", "");
}

ScreenBrightnessStandIn::Display ScreenBrightnessStandIn::display(std::size_t index) const {
  std::lock_guard lock(mutex_);
  return displays_.at(index);
}

void ScreenBrightnessStandIn::userSets(std::size_t index, int brightness) {
  std::lock_guard lock(mutex_);
  displays_.at(index).brightness = brightness;
  emitBrightnessChanged(index, kAppletSource);
  sd_bus_flush(bus_);
}

}  // namespace quorrel::test_support
