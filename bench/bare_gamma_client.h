#pragma once

// A bare Wayland client for the benchmarks' references: the wlroots gamma control of one output
// and nothing else, writing a prepared table in a memory file and waiting for its round trip.
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/wayland/gamma_table_file.h"
#include "wlr-gamma-control-unstable-v1-client-protocol.h"

namespace quorrel::bench {

// The gamma control of one output, and nothing else.
struct BareClient {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_output* output = nullptr;
  zwlr_gamma_control_manager_v1* manager = nullptr;
  zwlr_gamma_control_v1* control = nullptr;
  std::uint32_t outputName = 0;
  std::uint32_t size = 0;

  BareClient(const std::string& socket, std::uint32_t name) : outputName(name) {
    display = wl_display_connect(socket.c_str());
    if (!display) return;
    static const wl_registry_listener listener{
        [](void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
          auto& self = *static_cast<BareClient*>(data);
          if (std::strcmp(interface, wl_output_interface.name) == 0 && name == self.outputName) {
            self.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
          } else if (std::strcmp(interface, zwlr_gamma_control_manager_v1_interface.name) == 0) {
            self.manager = static_cast<zwlr_gamma_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_gamma_control_manager_v1_interface, 1));
          }
        },
        [](void*, wl_registry*, std::uint32_t) {}};
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, this);
    wl_display_roundtrip(display);
    if (!output || !manager) return;
    static const zwlr_gamma_control_v1_listener controlListener{
        [](void* data, zwlr_gamma_control_v1*, std::uint32_t size) { static_cast<BareClient*>(data)->size = size; },
        [](void* data, zwlr_gamma_control_v1*) { static_cast<BareClient*>(data)->size = 0; }};
    control = zwlr_gamma_control_manager_v1_get_gamma_control(manager, output);
    zwlr_gamma_control_v1_add_listener(control, &controlListener, this);
    wl_display_roundtrip(display);
  }
  ~BareClient() {
    if (display) wl_display_disconnect(display);
  }

  void write(const std::vector<std::uint16_t>& table) {
    const int fd = linux_backend::makeGammaTableFile(table);
    zwlr_gamma_control_v1_set_gamma(control, fd);
    close(fd);
    wl_display_roundtrip(display);
  }
};

}  // namespace quorrel::bench
