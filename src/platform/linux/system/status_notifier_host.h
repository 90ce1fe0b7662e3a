#pragma once

namespace quorrel::linux_backend {

// Whether the session bus has a StatusNotifierWatcher with a registered host: a panel that shows
// tray icons as StatusNotifierItems (waybar, KDE's panel), as Wayland sessions have instead of
// an X tray. False without a session bus or when the watcher does not answer promptly.
bool hasStatusNotifierHost();

}  // namespace quorrel::linux_backend
