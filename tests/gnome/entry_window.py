#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# A GTK 4 witness of text input: a window with one focused entry. Prints
# "shown" once the entry has the focus, then "text " and the entry's whole
# text as JSON after every change.
import json
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def activate(app):
    window = Gtk.ApplicationWindow(application=app)
    window.set_default_size(400, 100)
    entry = Gtk.Entry()
    window.set_child(entry)
    entry.connect("changed", lambda e: say("text " + json.dumps(e.get_text())))

    def focus():
        entry.grab_focus()
        GLib.timeout_add(300, lambda: say("shown") and False)
        return False

    window.connect("map", lambda _w: GLib.timeout_add(300, focus))
    window.present()


app = Gtk.Application()
app.connect("activate", activate)
app.run([])
