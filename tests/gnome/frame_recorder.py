#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Records the frames the shell shows on its primary monitor (Mutter's
# ScreenCast, through PipeWire) and counts in each the pixels of one exact
# colour: a window that vanished from the screen for one frame shows as a
# frame with fewer of them.
#   RECORD_COLOUR=#rrggbb frame_recorder.py
# Prints "ready N" once a frame shows N pixels of the colour (of every
# eighth row); on the line "stop" on its
# standard input, prints "frames N fewest M" (the frames seen after ready,
# the fewest pixels of the colour in any of them) and ends.
import os
import sys
import threading

import gi

gi.require_version("Gst", "1.0")
from gi.repository import Gio, GLib, Gst  # noqa: E402

hex_colour = os.environ["RECORD_COLOUR"].lstrip("#")
red, green, blue = (int(hex_colour[i:i + 2], 16) for i in (0, 2, 4))
pattern = bytes([blue, green, red])

Gst.init(None)
loop = GLib.MainLoop()
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
state = {"ready": False, "frames": 0, "fewest": None}
lock = threading.Lock()


def call(path, interface, method, args, reply):
    return bus.call_sync("org.gnome.Mutter.ScreenCast", path, interface, method, args,
                         GLib.VariantType(reply), Gio.DBusCallFlags.NONE, 10000, None)


def count(data):
    view = memoryview(data)
    b, g, r = view[0::4], view[1::4], view[2::4]
    return sum(1 for x, y, z in zip(b, g, r) if x == pattern[0] and y == pattern[1]
               and z == pattern[2])


def sample(sink):
    s = sink.emit("pull-sample")
    buffer = s.get_buffer()
    ok, info = buffer.map(Gst.MapFlags.READ)
    if ok:
        # Every eighth row is enough to see a window of some size vanish.
        caps = s.get_caps().get_structure(0)
        width = caps.get_value("width")
        stride = width * 4
        rows = bytes(info.data)
        seen = sum(count(rows[y:y + stride]) for y in range(0, len(rows), stride * 8))
        buffer.unmap(info)
        with lock:
            if state["ready"]:
                state["frames"] += 1
                state["fewest"] = seen if state["fewest"] is None else min(state["fewest"], seen)
            elif seen > 0:
                state["ready"] = True
                print(f"ready {seen}", flush=True)
    return Gst.FlowReturn.OK


session_path = call("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                    "CreateSession", GLib.Variant("(a{sv})", ({},)), "(o)").unpack()[0]
stream_path = call(session_path, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                   GLib.Variant("(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)})),
                   "(o)").unpack()[0]
pipeline = None


def stream_added(_connection, _sender, _path, _interface, _signal, params):
    global pipeline
    node = params.unpack()[0]
    pipeline = Gst.parse_launch(
        f"pipewiresrc path={node} always-copy=true ! videoconvert ! "
        "video/x-raw,format=BGRx ! appsink name=sink emit-signals=true sync=false")
    pipeline.get_by_name("sink").connect("new-sample", sample)
    pipeline.set_state(Gst.State.PLAYING)


bus.signal_subscribe(None, "org.gnome.Mutter.ScreenCast.Stream", "PipeWireStreamAdded",
                     stream_path, None, Gio.DBusSignalFlags.NONE, stream_added)
call(session_path, "org.gnome.Mutter.ScreenCast.Session", "Start", None, "()")


def commands():
    for line in sys.stdin:
        if line.strip() == "stop":
            break
    with lock:
        print(f"frames {state['frames']} fewest {state['fewest']}", flush=True)
    GLib.idle_add(loop.quit)


threading.Thread(target=commands, daemon=True).start()
loop.run()
if pipeline is not None:
    pipeline.set_state(Gst.State.NULL)
