#pragma once

#include <map>
#include <memory>
#include <vector>

#include "platform/ddc/emulated_ddc_monitor.h"
#include "platform/linux/display/ddc/ddc_channel.h"
#include "platform/linux/display/ddc_reply_waits.h"
#include "platform/sim/display/sim_displays.h"

namespace quorrel::linux_backend::testing {

// The simulated displays, whose DDC/CI channels are the Linux ones over emulated monitors: the
// whole path from the display controller down to the bytes on the bus, in virtual time. The reply
// waits that worked are kept in `replyWaits`, by a made-up EDID per display, as the Linux displays
// keep them.
class EmulatedDdcDisplays : public platform::Displays {
 public:
  EmulatedDdcDisplays(Dispatcher& dispatcher, sim::SimDisplays& displays, std::shared_ptr<DdcReplyWaits> replyWaits)
      : dispatcher_(dispatcher), sim_(displays), replyWaits_(std::move(replyWaits)) {}

  // The EDID the display's monitor stands for.
  static std::vector<std::uint8_t> edidOf(platform::DisplayID display) {
    std::vector<std::uint8_t> edid(128, 0x20);
    edid[12] = static_cast<std::uint8_t>(display);
    return edid;
  }

  // The display's monitor; it must outlive this.
  void attach(platform::DisplayID display, EmulatedDdcMonitor& monitor) { monitors_[display] = &monitor; }
  int opens(platform::DisplayID display) const {
    auto it = opens_.find(display);
    return it == opens_.end() ? 0 : it->second;
  }

  platform::DdcOpening openDdcChannel(platform::DisplayID display, Queue& ddcQueue) override {
    auto it = monitors_.find(display);
    if (it == monitors_.end() || !it->second->isPluggedIn()) return {};
    ++opens_[display];
    const auto edid = edidOf(display);
    return {platform::DdcAccess::opened,
            DdcChannel::create(dispatcher_, ddcQueue, it->second->connect(), replyWaits_->waitFor(edid),
                               [waits = replyWaits_, edid](std::chrono::microseconds w) { waits->remember(edid, w); })};
  }

  std::vector<platform::DisplayID> onlineDisplays() const override { return sim_.onlineDisplays(); }
  bool isBuiltIn(platform::DisplayID d) const override { return sim_.isBuiltIn(d); }
  std::uint32_t pixelsWide(platform::DisplayID d) const override { return sim_.pixelsWide(d); }
  std::uint32_t pixelsHigh(platform::DisplayID d) const override { return sim_.pixelsHigh(d); }
  std::uint32_t vendorNumber(platform::DisplayID d) const override { return sim_.vendorNumber(d); }
  std::uint32_t modelNumber(platform::DisplayID d) const override { return sim_.modelNumber(d); }
  Rect bounds(platform::DisplayID d) const override { return sim_.bounds(d); }
  std::optional<std::vector<platform::RegistryService>> registryServices(const std::string& c) const override {
    return sim_.registryServices(c);
  }
  std::shared_ptr<platform::BacklightLibrary> openBacklightLibrary(const std::string& path) override {
    return sim_.openBacklightLibrary(path);
  }
  platform::DisplayStatus setTransferTable(platform::DisplayID d, std::span<const float> r, std::span<const float> g,
                                           std::span<const float> b) override {
    return sim_.setTransferTable(d, r, g, b);
  }
  void restoreColorSettings() override { sim_.restoreColorSettings(); }
  bool showsForeignColors(platform::DisplayID d) override { return sim_.showsForeignColors(d); }
  Subscription addReconfigurationHandler(ReconfigurationHandler h) override {
    return sim_.addReconfigurationHandler(std::move(h));
  }
  Subscription addWakeHandler(WakeHandler h) override { return sim_.addWakeHandler(std::move(h)); }
  Subscription addTableReplacedHandler(TableReplacedHandler h) override {
    return sim_.addTableReplacedHandler(std::move(h));
  }

 private:
  Dispatcher& dispatcher_;
  sim::SimDisplays& sim_;
  std::shared_ptr<DdcReplyWaits> replyWaits_;
  std::map<platform::DisplayID, EmulatedDdcMonitor*> monitors_;
  std::map<platform::DisplayID, int> opens_;
};

}  // namespace quorrel::linux_backend::testing
