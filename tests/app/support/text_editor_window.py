#!/usr/bin/python3
"""Another program the user works in: a GTK window with a text field, titled by the first
argument. Like every GTK program it records the input time of each key press on its window
(_NET_WM_USER_TIME), which window managers weigh against a window that asks for the focus.
Prints each text the field holds after a change."""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    window = Gtk.Window(title=sys.argv[1])
    window.set_default_size(300, 120)
    field = Gtk.Entry()
    field.connect("changed", lambda entry: print("text", entry.get_text(), flush=True))
    window.add(field)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
