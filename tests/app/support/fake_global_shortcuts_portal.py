#!/usr/bin/python3
"""A stand-in for the desktop's global-shortcuts portal on a private session bus.

CreateSession and BindShortcuts answer with a Request object whose Response signal carries the
result, as the portal does; the shortcuts given to BindShortcuts are written as JSON lines to the
file named on the command line. Activate(s) on the test interface emits Activated for the
session's shortcut of that id. With "--no-shortcuts" the portal object has no GlobalShortcuts
interface at all. Prints "ready" once it owns the portal's name."""
import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_NAME = "org.freedesktop.portal.Desktop"
PORTAL_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
REQUEST = "org.freedesktop.portal.Request"
PROPERTIES = "org.freedesktop.DBus.Properties"
TEST_INTERFACE = "org.quorrel.test.FakePortal"


def sender_part(unique_name):
    return unique_name.lstrip(":").replace(".", "_")


class Request(dbus.service.Object):
    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, record_path, offers_shortcuts):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.record_path = record_path
        self.offers_shortcuts = offers_shortcuts
        self.sessions = set()
        self.requests = []

    def answer(self, sender, options, results):
        token = str(options.get("handle_token", "t%d" % len(self.requests)))
        path = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender_part(sender), token)
        request = Request(self.bus, path)
        self.requests.append(request)
        # The answer comes after the call's reply, as from a portal that asks the user first.
        GLib.idle_add(lambda: request.Response(dbus.UInt32(0), results) and False)
        return dbus.ObjectPath(path)

    def check_offered(self):
        if not self.offers_shortcuts:
            raise dbus.exceptions.DBusException("no such interface", name="org.freedesktop.DBus.Error.UnknownMethod")

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != SHORTCUTS or name != "version" or not self.offers_shortcuts:
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return dbus.UInt32(1)

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.check_offered()
        session = "/org/freedesktop/portal/desktop/session/%s/%s" % (
            sender_part(sender), options.get("session_handle_token", "s"))
        self.sessions.add(session)
        return self.answer(sender, options, {"session_handle": dbus.String(session)})

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o", sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent_window, options, sender=None):
        self.check_offered()
        if str(session) not in self.sessions:
            raise dbus.exceptions.DBusException("no such session", name="org.freedesktop.portal.Error.NotFound")
        with open(self.record_path, "a", encoding="utf-8") as record:
            for shortcut_id, properties in shortcuts:
                record.write(json.dumps({"id": str(shortcut_id),
                                         "description": str(properties.get("description", "")),
                                         "preferred_trigger": str(properties.get("preferred_trigger", ""))}) + "\n")
        bound = dbus.Array([dbus.Struct((i, p), signature="sa{sv}") for i, p in shortcuts], signature="(sa{sv})")
        return self.answer(sender, options, {"shortcuts": bound})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut_id, timestamp, options):
        pass

    @dbus.service.method(TEST_INTERFACE, in_signature="s", out_signature="")
    def Activate(self, shortcut_id):
        for session in self.sessions:
            self.Activated(dbus.ObjectPath(session), shortcut_id, dbus.UInt64(0), dbus.Dictionary({}, signature="sv"))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, sys.argv[1], "--no-shortcuts" not in sys.argv[2:])
    name = dbus.service.BusName(PORTAL_NAME, bus)
    print("ready", flush=True)
    GLib.MainLoop().run()
    del portal, name


if __name__ == "__main__":
    main()
