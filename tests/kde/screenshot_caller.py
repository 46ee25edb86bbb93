#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# One call of KWin's ScreenShot2 CaptureScreen, as a client of the session
# bus, with the pixels read from a pipe:
#   screenshot_caller.py OUTPUT RRGGBB
# Prints one JSON line: the D-Bus error's name, or the image's size and
# format, the colour of its middle pixel and how many pixels have RRGGBB.
import array
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

output, colour = sys.argv[1], int(sys.argv[2], 16)
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
read_end, write_end = os.pipe()
fds = Gio.UnixFDList.new()
fds.append(write_end)
os.close(write_end)
try:
    reply, _ = bus.call_with_unix_fd_list_sync(
        "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
        "CaptureScreen", GLib.Variant("(sa{sv}h)", (output, {}, 0)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 30000, fds, None)
except GLib.Error as error:
    print(json.dumps({"error": Gio.DBusError.get_remote_error(error) or error.message}))
    sys.exit(0)
finally:
    # The list's copy of the write end would keep the pipe from ending.
    for fd in fds.steal_fds():
        os.close(fd)
results = reply.unpack()[0]
with os.fdopen(read_end, "rb") as pipe:
    data = pipe.read()
width, height, stride = results["width"], results["height"], results["stride"]
# Four bytes a pixel (QImage's 32-bit formats): 0xAARRGGBB as a native word.
pixels = array.array("I")
for row in range(height):
    pixels.frombytes(data[row * stride:row * stride + width * 4])
middle = pixels[(height // 2) * width + width // 2] if len(pixels) == width * height else 0
print(json.dumps({"width": width, "height": height, "format": results.get("format"),
                  "bytes": len(data), "middle": "%06x" % (middle & 0xFFFFFF),
                  "matching": pixels.count(0xFF000000 | colour)}))
