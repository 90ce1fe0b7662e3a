#pragma once

#include <string>

namespace quorrel {

// What the audio bridge is doing, as the user sees it. `text` is the payload: the device name of
// `starting` and `activeDriverless`, the message of `error`, empty otherwise.
struct AudioTapStatus {
  enum class Kind { starting, activeDriverless, error, idleNativeVolume, needsPermission, backgroundMusicActive };

  Kind kind = Kind::idleNativeVolume;
  std::string text;

  static AudioTapStatus starting(std::string deviceName) { return {Kind::starting, std::move(deviceName)}; }
  static AudioTapStatus activeDriverless(std::string deviceName) {
    return {Kind::activeDriverless, std::move(deviceName)};
  }
  static AudioTapStatus error(std::string message) { return {Kind::error, std::move(message)}; }
  static AudioTapStatus idleNativeVolume() { return {Kind::idleNativeVolume, {}}; }
  static AudioTapStatus needsPermission() { return {Kind::needsPermission, {}}; }
  static AudioTapStatus backgroundMusicActive() { return {Kind::backgroundMusicActive, {}}; }

  bool is(Kind k) const { return kind == k; }
  bool operator==(const AudioTapStatus&) const = default;
};

// The outcome of one build of the bridge; `message` is the payload of `failure`.
struct TapBuildResult {
  enum class Kind { failure, success, needsPermission };

  Kind kind = Kind::failure;
  std::string message;

  static TapBuildResult failure(std::string message) { return {Kind::failure, std::move(message)}; }
  static TapBuildResult success() { return {Kind::success, {}}; }
  static TapBuildResult needsPermission() { return {Kind::needsPermission, {}}; }

  bool operator==(const TapBuildResult&) const = default;
};

}  // namespace quorrel
