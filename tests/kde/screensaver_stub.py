#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Stands in for the screen locker on a private session bus: owns
# org.freedesktop.ScreenSaver and answers GetActive with the state that
# LOCKER_STATE gives ("locked" or "unlocked"). Prints "ready" once it owns the
# name; ends when its standard input closes.
import os
import sys

from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.ScreenSaver">
<method name="GetActive"><arg type="b" direction="out"/></method>
</interface></node>"""

active = os.environ.get("LOCKER_STATE") == "locked"
loop = GLib.MainLoop()


def call(_conn, _sender, _path, _iface, method, _params, invocation):
    invocation.return_value(GLib.Variant("(b)", (active,)))


def acquired(conn, _name):
    print("ready", flush=True)


def bus_ready(conn, _name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/ScreenSaver", info.interfaces[0], call, None, None)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.ScreenSaver",
                 Gio.BusNameOwnerFlags.NONE, bus_ready, acquired, None)
GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP,
                  lambda fd, _c: (loop.quit() if not sys.stdin.buffer.read1(4096) else True))
loop.run()
