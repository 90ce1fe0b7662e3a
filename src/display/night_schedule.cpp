#include "display/night_schedule.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/color_temperature.h"

namespace quorrel {

namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kMinutesPerDay = 1440;
// The days looked at on each side of the instant: enough to see the next change through a few
// days of polar night or day.
constexpr int kDaysAround = 3;
// Two nights whose ends lie closer than this are one (consecutive days' halves of a polar
// night, whose solar noons drift by seconds).
constexpr double kJoinGapSeconds = 10 * 60;

struct Night {
  double start;
  double end;
};

double utcMidnightOf(double utc) { return std::floor(utc / kSecondsPerDay) * kSecondsPerDay; }

// The nights around `utc` by the sun: each solar day's hours before sunrise and after sunset,
// a polar night's whole day, joined across midnight.
std::vector<Night> sunNights(const GeoPosition& position, double utc) {
  std::vector<Night> pieces;
  const double today = utcMidnightOf(utc);
  for (int d = -kDaysAround; d <= kDaysAround; ++d) {
    const SunDay day = sunDay(position, today + d * kSecondsPerDay);
    const double dayStart = day.solarNoon - kSecondsPerDay / 2;
    const double dayEnd = day.solarNoon + kSecondsPerDay / 2;
    switch (day.kind) {
      case SunDay::Kind::risesAndSets:
        pieces.push_back({dayStart, *day.sunrise});
        pieces.push_back({*day.sunset, dayEnd});
        break;
      case SunDay::Kind::polarNight:
        pieces.push_back({dayStart, dayEnd});
        break;
      case SunDay::Kind::polarDay:
        break;
    }
  }
  return pieces;
}

// The nights around `utc` between two local times of day.
std::vector<Night> fixedNights(const NightSchedule& s, const platform::WallClock& clock, double utc) {
  std::vector<Night> nights;
  const int from = std::clamp(s.fromMinute, 0, int(kMinutesPerDay) - 1);
  const int until = std::clamp(s.untilMinute, 0, int(kMinutesPerDay) - 1);
  const double length = (until > from ? until - from : until + kMinutesPerDay - from) * 60;
  for (int d = -kDaysAround; d <= kDaysAround; ++d) {
    const double approximate = utc + d * kSecondsPerDay;
    const double offset = clock.utcOffsetSeconds(approximate);
    // The ends on the local clock, then in UTC with the offset that holds at each.
    const double localStart = utcMidnightOf(approximate + offset) + from * 60;
    const double localEnd = localStart + length;
    nights.push_back({localStart - clock.utcOffsetSeconds(localStart - offset),
                      localEnd - clock.utcOffsetSeconds(localEnd - offset)});
  }
  return nights;
}

// The pieces in order, overlapping or nearly touching ones joined.
std::vector<Night> joined(std::vector<Night> pieces) {
  std::sort(pieces.begin(), pieces.end(), [](const Night& a, const Night& b) { return a.start < b.start; });
  std::vector<Night> nights;
  for (const Night& piece : pieces) {
    if (piece.end <= piece.start) continue;
    if (!nights.empty() && piece.start <= nights.back().end + kJoinGapSeconds) {
      nights.back().end = std::max(nights.back().end, piece.end);
    } else {
      nights.push_back(piece);
    }
  }
  return nights;
}

double warmthIn(const Night& night, double transition, double utc) {
  if (utc < night.start || utc >= night.end) return 0;
  if (transition <= 0) return 1;
  return std::clamp(std::min(utc - night.start, night.end - utc) / transition, 0.0, 1.0);
}

}  // namespace

NightState nightStateAt(const NightSchedule& s, const platform::WallClock& clock, double utc) {
  NightState state;
  const double night = std::clamp(std::isnan(s.nightKelvin) ? color_temperature::kNeutralKelvin : s.nightKelvin,
                                  color_temperature::kMinimumKelvin, color_temperature::kMaximumKelvin);
  std::vector<Night> nights;
  switch (s.mode) {
    case NightSchedule::Mode::off:
      return state;
    case NightSchedule::Mode::fixed:
      state.warmth = 1;
      state.kelvin = night;
      return state;
    case NightSchedule::Mode::sunsetToSunrise:
      if (!isValidPosition(s.position)) return state;
      nights = joined(sunNights(s.position, utc));
      break;
    case NightSchedule::Mode::fixedTimes:
      nights = joined(fixedNights(s, clock, utc));
      break;
  }
  const double transition = std::max(0.0, s.transitionSeconds);
  for (const Night& n : nights) {
    state.warmth = std::max(state.warmth, warmthIn(n, transition, utc));
    // The moments the temperature starts or stops moving.
    const double half = std::min(transition, (n.end - n.start) / 2);
    for (double moment : {n.start, n.start + half, n.end - half, n.end}) {
      if (moment > utc && (!state.nextChange || moment < *state.nextChange)) state.nextChange = moment;
    }
    if (utc >= n.start && utc < n.end && (utc < n.start + half || utc >= n.end - half)) state.inTransition = true;
  }
  // Nothing within the days looked at (a long polar day or night): look again at their end.
  if (!state.nextChange) state.nextChange = utcMidnightOf(utc) + kDaysAround * kSecondsPerDay;
  state.kelvin = color_temperature::kNeutralKelvin - state.warmth * (color_temperature::kNeutralKelvin - night);
  return state;
}

std::string minuteText(int minuteOfDay) {
  const int m = std::clamp(minuteOfDay, 0, int(kMinutesPerDay) - 1);
  std::string text(5, ':');
  text[0] = char('0' + m / 600);
  text[1] = char('0' + m / 60 % 10);
  text[3] = char('0' + m % 60 / 10);
  text[4] = char('0' + m % 10);
  return text;
}

int localMinuteOfDay(const platform::WallClock& clock, double utc) {
  const double local = utc + clock.utcOffsetSeconds(utc);
  return static_cast<int>(std::floor((local - utcMidnightOf(local)) / 60));
}

std::optional<int> parseMinute(const std::string& text) {
  if (text.size() != 5 || text[2] != ':') return std::nullopt;
  for (std::size_t i : {0u, 1u, 3u, 4u}) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  }
  const int hours = (text[0] - '0') * 10 + (text[1] - '0');
  const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

}  // namespace quorrel
