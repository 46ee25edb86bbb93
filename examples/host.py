#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A small host application for peerlet and pokelet, in plain Python 3.

It starts both helpers, asks each for its version, lists the displays, takes
a screenshot, turns a position in the image into a pointer position, clicks
there, types a text and, once the screen has settled, takes a second
screenshot. An agent application does the same, with a model choosing where
to click and what to type.

    python3 host.py [--peerlet PATH] [--pokelet PATH] [--display NAME]
                    [--click X,Y] [--text TEXT] [--out DIR]

--click is a position in the first image, in its pixels (default: the middle
of the image); --display picks a display by name (default: the primary one).
The two screenshots go to DIR/before.jpg and DIR/after.jpg.

It is also a small client module:

    import host

    with host.Helper(host.find_program("peerlet")) as peerlet, \\
            host.Helper(host.find_program("pokelet")) as pokelet:
        display = host.choose_display(peerlet.request("displays")["displays"])
        before = host.capture(peerlet, display)
        x, y = host.image_to_pointer(display, before, (100, 50))
        pokelet.request("click", x=x, y=y)
        after, waited = host.capture_settled(peerlet, display, before)
"""

import argparse
import base64
import json
import math
import os
import queue
import shutil
import subprocess
import threading
import time
from typing import NamedTuple

# What a person can do about each error code (see docs/protocol.md).
ADVICE = {
    "permission_missing:screenRecording":
        "no display is reachable: is DISPLAY (or WAYLAND_DISPLAY) set, does XAUTHORITY "
        "name the right cookie file, is the display server running?",
    "permission_missing:accessibility":
        "no display that takes synthetic input is reachable: check DISPLAY and XAUTHORITY "
        "(or WAYLAND_DISPLAY)",
    "sensitive_window":
        "a window that must stay private could not be left out; try again in a moment",
    "frame_changed": "the display changed while it was captured; try again",
    "nothing_capturable": "the display shows no application yet",
}


class HelperError(Exception):
    """A request that a helper answered with an error code."""

    def __init__(self, program, op, code):
        self.code = code
        advice = ADVICE.get(code)
        super().__init__(f"{program} {op}: {code}" + (f" ({advice})" if advice else ""))


class HelperTimeout(Exception):
    """A helper that did not answer in time; it has been ended."""


class Helper:
    """One helper process and its request/response pipe.

    Usable in a with statement, which ends the helper on leaving.
    """

    def __init__(self, path, timeout=30.0, env=None):
        self.program = os.path.basename(path)
        self.timeout = timeout
        self.next_id = 1
        # Standard error stays empty; the helpers write only responses.
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        # A thread reads the responses, so that waiting for one can time out.
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def request(self, op, **members):
        """Sends one request and returns its "data"; raises HelperError."""
        request_id = self.next_id
        self.next_id += 1
        # One line, ended by a line feed: the helper answers nothing before it.
        line = json.dumps({"id": request_id, "op": op, **members}, separators=(",", ":"))
        try:
            self.process.stdin.write(line.encode() + b"\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            raise HelperError(self.program, op, "helper_exited")
        try:
            answer = self.lines.get(timeout=self.timeout)
        except queue.Empty:
            # A late answer would be taken for the next request's: start over.
            self.close()
            raise HelperTimeout(f"{self.program} {op}: no answer in {self.timeout} s")
        if answer is None:
            raise HelperError(self.program, op, "helper_exited")
        response = json.loads(answer)
        # Answers come in the order of the requests; the id confirms it.
        if response.get("id") != request_id:
            raise HelperError(self.program, op, f"answer for id {response.get('id')}")
        if not response["ok"]:
            raise HelperError(self.program, op, response["error"])
        return response["data"]

    def close(self):
        """Ends the helper: end of input is its signal to exit."""
        if self.process.stdin and not self.process.stdin.closed:
            try:
                self.process.stdin.close()
            except BrokenPipeError:
                pass  # it has exited already
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class Shot(NamedTuple):
    """One screenshot: the JPEG's bytes and its size in pixels."""
    jpeg: bytes
    width: int
    height: int


def find_program(name):
    """The helper on PATH, else where the Debian package puts it."""
    return shutil.which(name) or f"/usr/bin/{name}"


def choose_display(displays, name=None):
    """The display called `name`, or the primary one when `name` is None."""
    for display in displays:
        if (name is None and display["primary"]) or display["name"] == name:
            return display
    raise LookupError(f"no display named {name!r}: " + ", ".join(d["name"] for d in displays))


def capture(peerlet, display, max_width=1920, max_height=1200, quality=60):
    shot = peerlet.request("capture", displayId=display["displayId"], maxWidth=max_width,
                           maxHeight=max_height, quality=quality)
    return Shot(base64.b64decode(shot["jpeg"]), shot["width"], shot["height"])


def capture_settled(peerlet, display, before, interval=0.05, limit=2.0, **options):
    """A screenshot taken once the screen has settled after some input.

    The helper answers input once the display server has it; applications
    draw what it does a little later. This captures every `interval` seconds
    until an image differs from `before` (the image from before the input)
    and equals the one captured just before it, or until `limit` seconds have
    passed. peerlet encodes equal pixels into equal bytes, so images compare
    as bytes. Returns the last image and the seconds waited.
    """
    start = time.monotonic()
    previous = capture(peerlet, display, **options)
    changed = previous.jpeg != before.jpeg
    while time.monotonic() - start < limit:
        time.sleep(interval)
        shot = capture(peerlet, display, **options)
        if changed and shot.jpeg == previous.jpeg:
            return shot, time.monotonic() - start
        changed = changed or shot.jpeg != before.jpeg
        previous = shot
    return previous, time.monotonic() - start


def round_half_away(value):
    """Rounds as pokelet rounds positions: halves away from zero."""
    return int(math.copysign(math.floor(abs(value) + 0.5), value))


def image_to_pointer(display, image, pixel):
    """The pointer position (points) at the middle of an image pixel.

    The image shows the whole display, scaled by the same factor both ways
    (each side rounded down), so a pixel stands for display.width / width
    points across and display.height / height points down, counted from the
    display's origin in the global space that pokelet uses. `image` is a Shot
    or a (width, height) pair.
    """
    width, height = (image.width, image.height) if isinstance(image, Shot) else image
    x = display["x"] + (pixel[0] + 0.5) * display["width"] / width
    y = display["y"] + (pixel[1] + 0.5) * display["height"] / height
    return round_half_away(x), round_half_away(y)


def save(shot, path):
    with open(path, "wb") as f:
        f.write(shot.jpeg)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--peerlet", metavar="PATH", default=find_program("peerlet"))
    parser.add_argument("--pokelet", metavar="PATH", default=find_program("pokelet"))
    parser.add_argument("--display", metavar="NAME",
                        help="display name (default: the primary display)")
    parser.add_argument("--click", metavar="X,Y",
                        help="a pixel of the first image (default: its middle)")
    parser.add_argument("--text", default="hello from the host\n", help="what to type")
    parser.add_argument("--out", metavar="DIR", default=".", help="where the images go")
    parser.add_argument("--timeout", metavar="SECONDS", type=float, default=30.0,
                        help="longest wait for one answer")
    args = parser.parse_args(argv)

    try:
        peerlet = Helper(args.peerlet, args.timeout)
    except OSError as e:
        raise SystemExit(f"cannot start {args.peerlet}: {e.strerror}")
    try:
        pokelet = Helper(args.pokelet, args.timeout)
    except OSError as e:
        peerlet.close()
        raise SystemExit(f"cannot start {args.pokelet}: {e.strerror}")
    try:
        for helper in (peerlet, pokelet):
            try:
                v = helper.request("version")
            except HelperError as e:
                if e.code == "helper_exited":
                    raise
                # Helpers from before revision 1 do not know "version".
                raise SystemExit(f"{helper.program} is too old for this host ({e.code})")
            print(f"{v['program']} {v['version']}, protocol revision {v['protocolRevision']}, "
                  f"backend {v['backend']}")

        displays = peerlet.request("displays")["displays"]
        for d in displays:
            print(f"display {d['displayId']} {d['name']!r}: {d['width']}x{d['height']} at "
                  f"({d['x']},{d['y']}), scale {d['scaleFactor']}"
                  + (", primary" if d["primary"] else ""))
        try:
            display = choose_display(displays, args.display)
        except LookupError as e:
            raise SystemExit(str(e))

        os.makedirs(args.out, exist_ok=True)
        before = capture(peerlet, display)
        save(before, os.path.join(args.out, "before.jpg"))
        print(f"before.jpg: {before.width}x{before.height}")

        pixel = tuple(int(v) for v in args.click.split(",")) if args.click else (
            before.width // 2, before.height // 2)
        x, y = image_to_pointer(display, before, pixel)
        print(f"image pixel {pixel} is pointer position ({x},{y})")
        pokelet.request("click", x=x, y=y)
        pokelet.request("type", text=args.text)
        print(f"clicked and typed {args.text!r}")

        after, waited = capture_settled(peerlet, display, before)
        save(after, os.path.join(args.out, "after.jpg"))
        print(f"after.jpg: {after.width}x{after.height}, taken {waited * 1000:.0f} ms "
              "after the input")
    except (HelperError, HelperTimeout) as e:
        raise SystemExit(str(e))
    finally:
        peerlet.close()
        pokelet.close()


if __name__ == "__main__":
    main()
