#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quorrel::test_support {

// One request a client sent to the X server: its major opcode and, for an extension's, its
// minor opcode (0 for core requests).
struct XRequest {
  std::uint8_t major = 0;
  std::uint16_t minor = 0;
  bool operator==(const XRequest&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const XRequest& request) {
  return out << int(request.major) << '.' << request.minor;
}

// Sees every request any client sends to the X server, through the server's RECORD extension,
// so that a test can tell what one user action costs on the wire. The recorder's own requests
// and the fake input of XTEST (the test's own key presses) are left out.
class XRequestRecorder {
 public:
  explicit XRequestRecorder(const std::string& displayName);
  ~XRequestRecorder();
  XRequestRecorder(const XRequestRecorder&) = delete;
  XRequestRecorder& operator=(const XRequestRecorder&) = delete;

  // True when the server records for us.
  bool isRecording() const;
  // Forgets what was seen so far: everything the server handled before the call.
  void clear();
  // What the server handled since the last `clear` up to this call, in order.
  std::vector<XRequest> take();

  // The major opcode of the extension with this name; 0 when the server lacks it.
  std::uint8_t extensionOpcode(const std::string& name) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quorrel::test_support
