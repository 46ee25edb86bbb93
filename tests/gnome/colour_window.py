#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# A GTK 4 witness: one undecorated window filled with one colour, at a size
# of the test's choosing; prints "shown" once it has been mapped.
#   WINDOW_COLOUR=#rrggbb WINDOW_SIZE=WIDTHxHEIGHT [WINDOW_HOST=PROGRAM] colour_window.py
# With WINDOW_IMAGE=PATH it shows that picture instead, maximised. With
# WINDOW_POPUP=#rrggbb it also opens a popover menu of that colour to its
# right (300x200, no grab) and says "shown" once that is mapped.
# With WINDOW_HOST it is the host application: it runs PROGRAM as its child and
# relays lines from its own standard input to the child and the child's
# answers to its own standard output, so that the window's process is the
# helper's parent.
import os
import subprocess
import sys
import threading

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

colour = os.environ["WINDOW_COLOUR"]
width, height = (int(n) for n in os.environ["WINDOW_SIZE"].split("x"))
program = os.environ.get("WINDOW_HOST")

popup = os.environ.get("WINDOW_POPUP")
css = Gtk.CssProvider()
rules = f"window, box {{ background: {colour}; }}"
if popup:
    rules += f" popover contents, popover box {{ background: {popup}; }}"
css.load_from_data(rules.encode())
out_lock = threading.Lock()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def relay(child):
    def requests():
        for line in sys.stdin:
            child.stdin.write(line)
            child.stdin.flush()
        child.stdin.close()

    def answers():
        for line in child.stdout:
            say(line.rstrip("\n"))

    threading.Thread(target=requests, daemon=True).start()
    threading.Thread(target=answers, daemon=True).start()


def activate(app):
    Gtk.StyleContext.add_provider_for_display(
        Gtk.Widget.get_display(Gtk.Label()), css, Gtk.STYLE_PROVIDER_PRIORITY_USER)
    window = Gtk.ApplicationWindow(application=app, decorated=False)
    window.set_default_size(width, height)
    image = os.environ.get("WINDOW_IMAGE")
    if image:
        window.set_child(Gtk.Picture.new_for_filename(image))
        window.maximize()
    else:
        window.set_child(Gtk.Box())
    # Mapped is not yet drawn: the first frame follows within a few frames.
    def shown_soon(_widget):
        GLib.timeout_add(300, lambda: say("shown") and False)

    def open_popup():
        menu = Gtk.Popover(autohide=False, has_arrow=False, position=Gtk.PositionType.RIGHT)
        inside = Gtk.Box()
        inside.set_size_request(300, 200)
        menu.set_child(inside)
        menu.set_parent(window.get_child())
        menu.connect("map", shown_soon)
        menu.popup()
        return False

    if popup:
        window.connect("map", lambda _w: GLib.timeout_add(300, open_popup))
    else:
        window.connect("map", shown_soon)
    window.present()
    if program:
        relay(subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               text=True, bufsize=1))


app = Gtk.Application()
app.connect("activate", activate)
app.run([])
