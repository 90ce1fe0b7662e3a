#pragma once

#include "base/dispatch.h"
#include "platform/alerts.h"
#include "platform/application.h"
#include "platform/audio_carrier.h"
#include "platform/bundles.h"
#include "platform/code_signature.h"
#include "platform/displays.h"
#include "platform/event_tap.h"
#include "platform/files.h"
#include "platform/network.h"
#include "platform/processes.h"
#include "platform/service_management.h"
#include "platform/settings_store.h"
#include "platform/system.h"
#include "platform/wall_clock.h"
#include "platform/windowing.h"

namespace quorrel::platform {

// Everything the core reaches of the operating system, as one backend provides it. The backend
// owns the objects; they live as long as the backend.
struct Platform {
  Dispatcher& dispatcher;
  SettingsStore& settings;
  System& system;
  LoginItemService& loginItems;
  Windowing& windowing;
  Displays& displays;
  AudioCarrier& audio;
  EventTaps& eventTaps;
  Network& network;
  Bundles& bundles;
  Files& files;
  Processes& processes;
  CodeSignature& codeSignature;
  Alerts& alerts;
  Application& application;
  WallClock& wallClock;
};

}  // namespace quorrel::platform
