#include "platform/linux/linux_platform.h"

#include "platform/linux/system/xdg_paths.h"

namespace quorrel::linux_backend {

namespace {

// The options with the backends' reports going to `out`, unless they name a place of their own.
DesktopOptions reportingTo(std::ostream& out, DesktopOptions options) {
  if (!options.report) options.report = [&out](const std::string& line) { out << line + "\n" << std::flush; };
  return options;
}

}  // namespace

LinuxPlatform::LinuxPlatform(Dispatcher& dispatcher, platform::Alerts& alerts,
                             platform::Application& application, std::ostream& out,
                             const DesktopOptions& options)
    : dispatcher_(dispatcher),
      settings(dispatcher.main(), dispatcher.makeSerialQueue("com.tovarek.quorrel.settings"),
               xdgConfigHome() + "/quorrel", out),
      loginItems(xdgConfigHome() + "/autostart", currentExecutablePath()),
      network(dispatcher, files.temporaryDirectory()),
      bundles(QUORREL_BUNDLE_IDENTIFIER, QUORREL_SHORT_VERSION),
      windowing(options),
      displays(dispatcher, reportingTo(out, options)),
      audio(makeAudioCarrier(chooseAudioCarrier(audioSessionFacts(options)), dispatcher, options)),
      eventTaps(options),
      platform_{dispatcher_,
                settings,
                system,
                loginItems,
                windowing,
                displays,
                *audio,
                eventTaps,
                network,
                bundles,
                files,
                processes,
                codeSignature,
                alerts,
                application,
                wallClock} {
  screensFollowDisplays_ = joinDisplaysAndScreens(displays, windowing);
}

std::vector<Subscription> joinDisplaysAndScreens(LinuxDisplays& displays, LinuxWindowing& windowing) {
  if (const auto notice = displays.softwareDimmingNotice()) windowing.addSessionNotice(*notice);
  // The compositor's outputs are the displays; XWayland's screens are numbered after them.
  if (displays.fromCompositor()) {
    windowing.setScreenNumbering(
        [&displays](const std::string& name, const Rect& rootBounds) { return displays.displayShowing(name, rootBounds); });
  }
  std::vector<Subscription> subscriptions;
  subscriptions.push_back(displays.addReconfigurationHandler([&windowing](platform::DisplayID, std::uint32_t) { windowing.invalidate(); }));
  subscriptions.push_back(displays.addWakeHandler([&windowing] { windowing.invalidate(); }));
  return subscriptions;
}

}  // namespace quorrel::linux_backend
