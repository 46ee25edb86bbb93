#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# A GTK4 window, maximised, that reports, one JSON object per line on
# stdout, what it receives: the entry's whole text after each change, clicks and wheel
# scrolls on the area beside the entry (with the window's coordinates), and
# key presses with whether Shift was held; "mapped" and "ready" (focused) as
# the window gets there. It ends at the end of its standard input.
import json
import sys

import gi

gi.require_version("Gtk", "4.0")
gi.require_version("Gdk", "4.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402


def say(**fields):
    sys.stdout.write(json.dumps(fields, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def build(app):
    window = Gtk.ApplicationWindow(application=app, title="pokelet witness")
    window.set_default_size(600, 400)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL)
    entry = Gtk.Entry()
    area = Gtk.DrawingArea()
    area.set_vexpand(True)
    box.append(entry)
    box.append(area)
    window.set_child(box)

    entry.connect("changed", lambda e: say(event="text", text=e.get_text()))

    def point(x, y):
        # The point in the window's own coordinates.
        translated = area.translate_coordinates(window, x, y)
        return translated[-2], translated[-1]

    click = Gtk.GestureClick(button=0)

    def pressed(gesture, n, x, y):
        px, py = point(x, y)
        say(event="press", button=gesture.get_current_button(), count=n, x=px, y=py)

    def released(gesture, n, x, y):
        px, py = point(x, y)
        say(event="release", button=gesture.get_current_button(), x=px, y=py)

    click.connect("pressed", pressed)
    click.connect("released", released)
    area.add_controller(click)

    scroll = Gtk.EventControllerScroll(
        flags=Gtk.EventControllerScrollFlags.BOTH_AXES | Gtk.EventControllerScrollFlags.DISCRETE)

    def scrolled(controller, dx, dy):
        say(event="scroll", dx=dx, dy=dy)
        return True

    scroll.connect("scroll", scrolled)
    area.add_controller(scroll)

    keys = Gtk.EventControllerKey()
    keys.set_propagation_phase(Gtk.PropagationPhase.CAPTURE)

    def key_pressed(controller, keyval, keycode, state):
        say(event="key", name=Gdk.keyval_name(keyval) or "",
            shift=bool(state & Gdk.ModifierType.SHIFT_MASK))
        return False

    keys.connect("key-pressed", key_pressed)
    window.add_controller(keys)

    # "mapped" once the window is on screen; "ready" once it has the
    # keyboard focus, which a headless seat gives only while some keyboard
    # (pokelet's session) exists.
    def activated(w, _param):
        if w.is_active() and not getattr(w, "reported", False):
            w.reported = True
            say(event="ready")

    window.connect("notify::is-active", activated)
    window.connect("map", lambda w: GLib.idle_add(lambda: say(event="mapped") and False))
    window.maximize()
    window.present()
    entry.grab_focus()


app = Gtk.Application(application_id="org.peerlet.InputWitness",
                      flags=Gio.ApplicationFlags.NON_UNIQUE)
app.connect("activate", build)


# The test writes nothing to the witness: its standard input becomes
# readable when the test closes it, and the witness ends.
def input_ended(channel, condition):
    app.quit()
    return False


GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()),
                  GLib.IOCondition.IN | GLib.IOCondition.HUP | GLib.IOCondition.ERR, input_ended)
app.run([])
