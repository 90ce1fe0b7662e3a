#include "platform/support/x_request_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace quorrel::test_support {
namespace {

constexpr auto kFenceTimeout = std::chrono::seconds(5);
// How long a fence is awaited before it is sent again.
constexpr auto kFlushPoll = std::chrono::milliseconds(5);
// Names of atoms nobody defines, looked up as markers.
constexpr const char* kOwnAtomPrefix = "QUORREL_TEST_";
constexpr const char* kFenceAtomPrefix = "QUORREL_TEST_FENCE_";
constexpr const char* kFlushAtom = "QUORREL_TEST_FLUSH";
// Extension requests have major opcodes from here up.
constexpr std::uint8_t kFirstExtensionOpcode = 128;
constexpr std::uint8_t kLastOpcode = 255;
constexpr std::uint16_t kLastMinorOpcode = 255;

}  // namespace

struct XRequestRecorder::State {
  // The control connection makes and ends the context, the data connection carries what the
  // server records (on the thread below), and the fence connection sends the fences. Neither
  // the control's nor the fences' requests are counted.
  Display* control = nullptr;
  Display* data = nullptr;
  Display* fences = nullptr;
  XRecordContext context = 0;
  std::uint8_t xtestOpcode = 0;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<XRequest> seen;
  // A fence is an atom lookup whose name carries its number: once the server recorded it,
  // every request it handled before is in `seen`.
  std::uint64_t fencesSent = 0;
  std::uint64_t lastFenceSeen = 0;
  XID fenceClient = 0;
  XID controlClient = 0;
  std::thread thread;

  // The name an atom lookup of ours asks for, or empty for anyone else's request.
  static std::string ownAtomName(const std::uint8_t* bytes, unsigned long length) {
    if (bytes[0] != X_InternAtom || length < sz_xInternAtomReq) return {};
    const auto* request = reinterpret_cast<const xInternAtomReq*>(bytes);
    const std::size_t size = std::min<std::size_t>(request->nbytes, length - sz_xInternAtomReq);
    std::string name(reinterpret_cast<const char*>(bytes + sz_xInternAtomReq), size);
    return name.rfind(kOwnAtomPrefix, 0) == 0 ? name : std::string();
  }

  static void intercept(XPointer closure, XRecordInterceptData* record) {
    auto* state = reinterpret_cast<State*>(closure);
    if (record->category == XRecordFromClient && record->data_len > 0) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(record->data);
      const std::string own = ownAtomName(bytes, record->data_len * 4);
      std::lock_guard lock(state->mutex);
      if (own == kFlushAtom) {
        state->controlClient = record->id_base;
      } else if (own.rfind(kFenceAtomPrefix, 0) == 0) {
        state->fenceClient = record->id_base;
        state->lastFenceSeen = std::max<std::uint64_t>(state->lastFenceSeen, std::stoull(own.substr(std::strlen(kFenceAtomPrefix))));
        state->changed.notify_all();
      } else if (bytes[0] != state->xtestOpcode && record->id_base != state->fenceClient &&
                 record->id_base != state->controlClient) {
        state->seen.push_back(XRequest{bytes[0], std::uint16_t(bytes[0] >= kFirstExtensionOpcode ? bytes[1] : 0)});
      }
    }
    XRecordFreeData(record);
  }

  // Sends a fence and waits until the server recorded it. The server keeps what it recorded
  // until a request of another client or its next flush of output, so each fence is followed
  // by a round trip of the control connection; both are sent again until the fence arrives.
  void fence(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t number = ++fencesSent;
    const std::string name = kFenceAtomPrefix + std::to_string(number);
    const auto deadline = std::chrono::steady_clock::now() + kFenceTimeout;
    while (lastFenceSeen < number && std::chrono::steady_clock::now() < deadline) {
      lock.unlock();
      XInternAtom(fences, name.c_str(), True);
      XInternAtom(control, kFlushAtom, True);
      lock.lock();
      changed.wait_for(lock, kFlushPoll, [&] { return lastFenceSeen >= number; });
    }
  }
};

XRequestRecorder::XRequestRecorder(const std::string& displayName) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.control = XOpenDisplay(displayName.c_str());
  s.data = XOpenDisplay(displayName.c_str());
  s.fences = XOpenDisplay(displayName.c_str());
  int major = 0, minor = 0;
  if (!s.control || !s.data || !s.fences || !XRecordQueryVersion(s.control, &major, &minor)) return;
  s.xtestOpcode = extensionOpcode("XTEST");
  XRecordRange* range = XRecordAllocRange();
  range->core_requests.first = 1;
  range->core_requests.last = kFirstExtensionOpcode - 1;
  range->ext_requests.ext_major.first = kFirstExtensionOpcode;
  range->ext_requests.ext_major.last = kLastOpcode;
  range->ext_requests.ext_minor.first = 0;
  range->ext_requests.ext_minor.last = kLastMinorOpcode;
  XRecordClientSpec clients = XRecordAllClients;
  s.context = XRecordCreateContext(s.control, 0, &clients, 1, &range, 1);
  XFree(range);
  XSync(s.control, False);
  if (!s.context) return;
  // Blocks, delivering what the server records, until the context is disabled.
  s.thread = std::thread([&s] { XRecordEnableContext(s.data, s.context, &State::intercept, reinterpret_cast<XPointer>(&s)); });
  clear();
}

XRequestRecorder::~XRequestRecorder() {
  State& s = *state_;
  if (s.thread.joinable()) {
    XRecordDisableContext(s.control, s.context);
    XSync(s.control, False);
    s.thread.join();
  }
  if (s.context) XRecordFreeContext(s.control, s.context);
  if (s.fences) XCloseDisplay(s.fences);
  if (s.data) XCloseDisplay(s.data);
  if (s.control) XCloseDisplay(s.control);
}

bool XRequestRecorder::isRecording() const { return state_->thread.joinable(); }

void XRequestRecorder::clear() {
  std::unique_lock lock(state_->mutex);
  if (!isRecording()) return;
  state_->fence(lock);
  state_->seen.clear();
}

std::vector<XRequest> XRequestRecorder::take() {
  std::unique_lock lock(state_->mutex);
  if (!isRecording()) return {};
  state_->fence(lock);
  return std::exchange(state_->seen, {});
}

std::uint8_t XRequestRecorder::extensionOpcode(const std::string& name) const {
  int opcode = 0, event = 0, error = 0;
  if (!state_->control || !XQueryExtension(state_->control, name.c_str(), &opcode, &event, &error)) return 0;
  return std::uint8_t(opcode);
}

}  // namespace quorrel::test_support
