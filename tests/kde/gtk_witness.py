#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# A GTK 4 window that tells, one JSON line per event on stdout, what input
# reaches it: the whole text of its text view after each change, button presses and
# releases with the pointer's place in the window, wheel steps, and keys
# with the modifiers the client sees. "ready" once it fills the output and has
# the keyboard focus.
# It ends when its standard input closes.
import json
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(**fields):
    print(json.dumps(fields), flush=True)


def activate(app):
    win = Gtk.ApplicationWindow(application=app, title="pokelet witness")
    win.set_default_size(600, 400)
    # The text view fills the window, so a click anywhere lands on it; it
    # takes line breaks and tabs as text.
    view = Gtk.TextView()
    view.set_hexpand(True)
    view.set_vexpand(True)
    win.set_child(view)
    buffer = view.get_buffer()
    buffer.connect("changed", lambda b: say(
        event="text", text=b.get_text(b.get_start_iter(), b.get_end_iter(), True)))

    click = Gtk.GestureClick(button=0)
    click.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
    click.connect("pressed", lambda g, n, x, y: say(event="press", button=g.get_current_button(),
                                                    count=n, x=x, y=y))
    click.connect("released", lambda g, n, x, y: say(event="release",
                                                     button=g.get_current_button(), x=x, y=y))
    win.add_controller(click)

    scroll = Gtk.EventControllerScroll(flags=Gtk.EventControllerScrollFlags.BOTH_AXES)
    scroll.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)
    scroll.connect("scroll", lambda c, dx, dy: say(event="scroll", dx=dx, dy=dy) or False)
    win.add_controller(scroll)

    keys = Gtk.EventControllerKey()
    keys.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)

    def key(_c, keyval, _code, state, kind):
        say(event=kind, key=Gdk.keyval_name(keyval),
            shift=bool(state & Gdk.ModifierType.SHIFT_MASK))
        return False

    keys.connect("key-pressed", lambda c, v, k, s: key(c, v, k, s, "key"))
    keys.connect("key-released", lambda c, v, k, s: key(c, v, k, s, "keyup") or None)
    win.add_controller(keys)

    announced = []

    # Active may come before the fullscreen state: a click sent then would
    # land beside the window.
    def focus(*_):
        if win.is_active() and win.is_fullscreen() and not announced:
            announced.append(True)
            say(event="ready")

    win.connect("notify::is-active", focus)
    win.connect("notify::fullscreened", focus)
    # Filling the output, the window is under any point a test clicks.
    win.fullscreen()
    win.present()
    GLib.idle_add(focus)


app = Gtk.Application(application_id=None)
app.connect("activate", activate)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP,
                  lambda fd, _c: (app.quit() if not sys.stdin.buffer.read1(4096) else True))
sys.exit(app.run([]))
