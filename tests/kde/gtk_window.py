#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# A GTK 3 window of one colour, the witness of the KDE capture tests:
#   WINDOW_APP_ID=ID WINDOW_COLOUR=RRGGBB WINDOW_SIZE=WxH gtk_window.py
# It prints "ready" once it has drawn, and ends when its standard input
# closes or the compositor goes.
import os
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

app_id, colour = os.environ["WINDOW_APP_ID"], os.environ["WINDOW_COLOUR"]
width, height = (int(n) for n in os.environ["WINDOW_SIZE"].split("x"))
GLib.set_prgname(app_id)
css = Gtk.CssProvider()
css.load_from_data(f"window {{ background: #{colour}; }}".encode())
Gtk.StyleContext.add_provider_for_screen(
    Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
window = Gtk.Window(title=app_id)
window.set_default_size(width, height)
window.connect("destroy", Gtk.main_quit)
drawn = False


def on_paint(*_):
    global drawn
    if not drawn:
        drawn = True
        print("ready", flush=True)


window.connect("realize", lambda w: w.get_frame_clock().connect("after-paint", on_paint))
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_HUP | GLib.IO_IN, lambda *_: Gtk.main_quit())
window.show_all()
Gtk.main()
