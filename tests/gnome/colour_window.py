#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# A GTK 4 witness: one undecorated window filled with one colour, at a size
# of the test's choosing; prints "shown" once it has been mapped. With
# "--popup COLOUR" it also opens a popover menu of that colour.
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

colour, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
popup = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--popup" else None

css = Gtk.CssProvider()
rules = f"window, box {{ background: {colour}; }}"
if popup:
    rules += f" popover contents {{ background: {popup}; min-width: 300px; min-height: 200px; }}"
css.load_from_data(rules.encode())


def activate(app):
    Gtk.StyleContext.add_provider_for_display(
        Gtk.Widget.get_display(Gtk.Label()), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window = Gtk.ApplicationWindow(application=app, decorated=False)
    window.set_default_size(width, height)
    box = Gtk.Box()
    window.set_child(box)

    def mapped(_widget):
        if popup:
            menu = Gtk.Popover()
            menu.set_child(Gtk.Label(label=" "))
            menu.set_parent(box)
            menu.set_autohide(False)
            menu.popup()
            GLib.timeout_add(300, lambda: (print("shown", flush=True), False)[1])
        else:
            GLib.timeout_add(300, lambda: (print("shown", flush=True), False)[1])

    window.connect("map", mapped)
    window.present()


app = Gtk.Application(application_id=None)
app.connect("activate", activate)
app.run([])
