#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Calls the extension's CommitText with its first argument and prints the
# answer ("True" or "False"), or the D-Bus error's name.
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
try:
    reply = bus.call_sync("org.peerlet.Desktop", "/org/peerlet/Desktop", "org.peerlet.Desktop1",
                          "CommitText", GLib.Variant("(s)", (sys.argv[1],)),
                          GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 10000, None)
    print(reply.unpack()[0])
except GLib.Error as error:
    print(Gio.DBusError.get_remote_error(error))
