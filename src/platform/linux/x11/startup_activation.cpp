#include "platform/linux/x11/startup_activation.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace quorrel::linux_backend {

namespace {

constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";
// A startup-notification message travels in client messages of 20 bytes each: the first of type
// _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, the text ending with its nul byte.
constexpr std::size_t kMessageChunk = 20;
constexpr std::size_t kMaxTokenLength = 256;

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

xcb_window_t rootOf(xcb_connection_t* connection, xcb_window_t window) {
  xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
  const xcb_window_t root = reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
  std::free(reply);
  return root;
}

void sendStartupMessage(xcb_connection_t* connection, xcb_window_t root, xcb_window_t from,
                        const std::string& message) {
  const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
  if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
  const std::size_t length = message.size() + 1;  // With the nul byte.
  for (std::size_t offset = 0; offset < length; offset += kMessageChunk) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = from;
    event.type = offset == 0 ? begin : more;
    const std::size_t count = std::min(kMessageChunk, length - offset);
    std::memcpy(event.data.data8, message.c_str() + offset, count);
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
  }
}

// 1 to kMaxTokenLength bytes, none of them a control character.
bool isUsableActivationToken(std::string_view token) {
  if (token.empty() || token.size() > kMaxTokenLength) return false;
  return std::none_of(token.begin(), token.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The message that ends the sequence: "remove: ID=token", the value in double quotes with
// backslash escapes where it has a space, a quote or a backslash.
std::string startupRemoveMessage(std::string_view token) {
  const bool quoted = token.find_first_of(" \"\\") != std::string_view::npos;
  std::string value;
  for (const char c : token) {
    if (c == '"' || c == '\\') value += '\\';
    value += c;
  }
  return "remove: ID=" + (quoted ? '"' + value + '"' : value);
}

}  // namespace

std::string takeActivationToken() {
  const char* value = std::getenv(kTokenVariable);
  std::string token = value ? value : "";
  unsetenv(kTokenVariable);
  return isUsableActivationToken(token) ? token : "";
}

void announceActivation(Display* toolkitConnection, Window window, const std::string& token) {
  if (!toolkitConnection || window == 0 || !isUsableActivationToken(token)) return;
  xcb_connection_t* connection = XGetXCBConnection(toolkitConnection);
  const xcb_window_t target = xcb_window_t(window);
  const xcb_window_t root = rootOf(connection, target);
  const xcb_atom_t startupId = internAtom(connection, "_NET_STARTUP_ID");
  const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
  if (root == XCB_WINDOW_NONE || startupId == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target, startupId, utf8, 8, std::uint32_t(token.size()),
                      token.data());
  sendStartupMessage(connection, root, target, startupRemoveMessage(token));
  xcb_flush(connection);
}

}  // namespace quorrel::linux_backend
