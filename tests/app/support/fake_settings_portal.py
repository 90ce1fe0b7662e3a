#!/usr/bin/python3
"""A stand-in for the desktop's settings portal on a private session bus: it answers the
freedesktop appearance setting "color-scheme" with the value given on the command line, and
SetColorScheme(u) on the test interface changes it and emits SettingChanged as a portal does.
Prints "ready" once it owns the portal's name."""
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
TEST_INTERFACE = "org.quorrel.test.FakePortal"
APPEARANCE = "org.freedesktop.appearance"
COLOR_SCHEME = "color-scheme"


class Portal(dbus.service.Object):
    def __init__(self, bus, scheme):
        super().__init__(bus, PORTAL_PATH)
        self.scheme = scheme

    def value(self, namespace, key):
        if namespace != APPEARANCE or key != COLOR_SCHEME:
            raise dbus.exceptions.DBusException("no such setting", name="org.freedesktop.portal.Error.NotFound")
        return dbus.UInt32(self.scheme)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        # The first version of the interface wraps the value in one more variant.
        return dbus.UInt32(self.value(namespace, key), variant_level=2)

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def ReadOne(self, namespace, key):
        return self.value(namespace, key)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    @dbus.service.method(TEST_INTERFACE, in_signature="u", out_signature="")
    def SetColorScheme(self, scheme):
        self.scheme = int(scheme)
        self.SettingChanged(APPEARANCE, COLOR_SCHEME, dbus.UInt32(self.scheme))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, int(sys.argv[1]))
    name = dbus.service.BusName(PORTAL_NAME, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
