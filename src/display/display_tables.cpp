#include "display/display_tables.h"

#include <algorithm>

namespace quorrel {

namespace {

double between(double from, double to, double fraction) { return from + (to - from) * fraction; }

WhitePoint between(const WhitePoint& from, const WhitePoint& to, double fraction) {
  return WhitePoint{between(from.red, to.red, fraction), between(from.green, to.green, fraction),
                    between(from.blue, to.blue, fraction)};
}

}  // namespace

DisplayTables::DisplayTables(Dispatcher& dispatcher, platform::Displays& displays,
                             std::function<bool()> allowUltraDim, TargetList targets, WriteReport written)
    : dispatcher_(dispatcher),
      displays_(displays),
      allowUltraDim_(std::move(allowUltraDim)),
      targets_(std::move(targets)),
      written_(std::move(written)) {}

DisplayTables::~DisplayTables() { nextFrame_.cancel(); }

void DisplayTables::write(platform::DisplayID id, double level) {
  levelFades_.erase(id);
  writeTable(id, level);
}

void DisplayTables::fade(platform::DisplayID id, double level) {
  const auto shown = shownLevel_.find(id);
  const double from = shown == shownLevel_.end() ? 1.0 : shown->second;
  if (from == level || stopped_) return write(id, level);
  // The first frame, at once: the display tells now whether it takes tables at all.
  writeTable(id, from);
  levelFades_[id] = Track{from, level, dispatcher_.now()};
  scheduleFrame();
}

void DisplayTables::rewriteAll() {
  for (const Target& t : targets_()) {
    // A display in a fade gets its table from the next frame.
    if (!levelFades_.contains(t.id)) writeTable(t.id, t.dimming);
  }
}

void DisplayTables::setWhitePoint(const WhitePoint& white, bool fade) {
  if (white == targetWhite_ && !whiteFadeStartedAt_) return;
  targetWhite_ = white;
  if (fade && !stopped_) {
    fromWhite_ = shownWhite_;
    whiteFadeStartedAt_ = dispatcher_.now();
    scheduleFrame();
    return;
  }
  whiteFadeStartedAt_.reset();
  shownWhite_ = white;
  rewriteAll();
}

void DisplayTables::stop() {
  stopped_ = true;
  nextFrame_.cancel();
  levelFades_.clear();
  whiteFadeStartedAt_.reset();
}

void DisplayTables::writeTable(platform::DisplayID id, std::optional<double> dimming) {
  if (stopped_) return;
  const bool tint = shownWhite_ != WhitePoint{};
  // A display the program neither dims nor tints keeps the system's own table; one that was
  // tinted gets the plain table back once.
  if (!dimming && !tint && !tinted_[id]) return;
  const double level = dimming.value_or(1.0);
  const TransferTable curve = makeGammaRamp(level, allowUltraDim_());
  platform::DisplayStatus status = 0;
  if (tint) {
    const TransferTable red = tinted(curve, shownWhite_.red);
    const TransferTable green = tinted(curve, shownWhite_.green);
    const TransferTable blue = tinted(curve, shownWhite_.blue);
    status = displays_.setTransferTable(id, red, green, blue);
  } else {
    status = displays_.setTransferTable(id, curve, curve, curve);
  }
  tinted_[id] = tint;
  if (dimming) shownLevel_[id] = level;
  if (written_) written_(id, tint || level < gamma::kIdentityThreshold, status);
}

double DisplayTables::progress(double startedAt) const {
  return std::clamp((dispatcher_.now() - startedAt) / kFadeDuration.count(), 0.0, 1.0);
}

void DisplayTables::scheduleFrame() {
  if (!nextFrame_.isEmpty() && !nextFrame_.isCancelled()) return;
  nextFrame_ = dispatcher_.main().postAfter(kFrameInterval, [this] {
    nextFrame_ = WorkItem{};
    frame();
  });
}

void DisplayTables::frame() {
  if (stopped_) return;
  const bool whiteMoved = whiteFadeStartedAt_.has_value();
  if (whiteFadeStartedAt_) {
    const double p = progress(*whiteFadeStartedAt_);
    shownWhite_ = between(fromWhite_, targetWhite_, p);
    if (p >= 1) whiteFadeStartedAt_.reset();
  }
  const std::vector<Target> list = targets_();
  for (const Target& t : list) {
    const auto track = levelFades_.find(t.id);
    if (track != levelFades_.end()) {
      const double p = progress(track->second.startedAt);
      writeTable(t.id, between(track->second.from, track->second.to, p));
      if (p >= 1) levelFades_.erase(track);
    } else if (whiteMoved) {
      writeTable(t.id, t.dimming);
    }
  }
  // A fade of a display that has left the list ends with it.
  std::erase_if(levelFades_, [&list](const auto& entry) {
    return std::none_of(list.begin(), list.end(), [&entry](const Target& t) { return t.id == entry.first; });
  });
  if (whiteFadeStartedAt_ || !levelFades_.empty()) scheduleFrame();
}

}  // namespace quorrel
