#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A small host application for peerlet and pokelet, in plain Python 3.

It starts both helpers, asks each for its version, lists the displays, takes
a screenshot, turns a position in the image into a pointer position, clicks
there, types a text and takes a second screenshot. An agent application does
the same, with a model choosing where to click and what to type.

    python3 host.py [--peerlet PATH] [--pokelet PATH] [--display NAME]
                    [--click X,Y] [--text TEXT] [--out DIR]

--click is a position in the first image, in its pixels (default: the middle
of the image); --display picks a display by name (default: the primary one).
The two screenshots go to DIR/before.jpg and DIR/after.jpg.
"""

import argparse
import base64
import json
import os
import queue
import shutil
import subprocess
import sys
import threading

# What a person can do about each error code (see docs/protocol.md).
ADVICE = {
    "permission_missing:screenRecording":
        "no X display is reachable: is DISPLAY set, does XAUTHORITY name the right "
        "cookie file, is the X server running?",
    "permission_missing:accessibility":
        "no X display with the XTEST extension is reachable: check DISPLAY and XAUTHORITY",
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
    pass


class Helper:
    """One helper process and its request/response pipe."""

    def __init__(self, path, timeout):
        self.program = os.path.basename(path)
        self.timeout = timeout
        self.next_id = 1
        # Standard error stays empty; the helpers write only responses.
        self.process = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        # A thread reads the responses, so that waiting for one can time out.
        self.lines = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line)
        self.lines.put(None)

    def request(self, op, **members):
        """Sends one request and returns its "data"; raises HelperError."""
        request_id = self.next_id
        self.next_id += 1
        line = json.dumps({"id": request_id, "op": op, **members}, separators=(",", ":"))
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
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
            self.process.stdin.close()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def find_program(name):
    """The helper on PATH, else where the Debian package puts it."""
    return shutil.which(name) or f"/usr/bin/{name}"


def choose_display(displays, name):
    for display in displays:
        if (name is None and display["primary"]) or display["name"] == name:
            return display
    raise SystemExit(f"no display named {name!r}: " + ", ".join(d["name"] for d in displays))


def capture(peerlet, display, path):
    shot = peerlet.request("capture", displayId=display["displayId"], maxWidth=1920,
                           maxHeight=1200, quality=60)
    with open(path, "wb") as f:
        f.write(base64.b64decode(shot["jpeg"]))
    return shot["width"], shot["height"]


def image_to_pointer(display, image_size, pixel):
    """The pointer position (points) at the middle of an image pixel.

    The image shows the whole display, scaled by the same factor both ways
    (each side rounded down), so a pixel stands for display.width / width
    points across and display.height / height points down, counted from the
    display's origin in the global space that pokelet uses.
    """
    width, height = image_size
    x = display["x"] + (pixel[0] + 0.5) * display["width"] / width
    y = display["y"] + (pixel[1] + 0.5) * display["height"] / height
    return round(x), round(y)


def main():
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
    args = parser.parse_args()

    peerlet = Helper(args.peerlet, args.timeout)
    pokelet = Helper(args.pokelet, args.timeout)
    try:
        for helper in (peerlet, pokelet):
            try:
                v = helper.request("version")
            except HelperError as e:
                # Helpers from before revision 1 do not know "version".
                raise SystemExit(f"{helper.program} is too old for this host ({e.code})")
            print(f"{v['program']} {v['version']}, protocol revision {v['protocolRevision']}, "
                  f"backend {v['backend']}")

        displays = peerlet.request("displays")["displays"]
        for d in displays:
            print(f"display {d['displayId']} {d['name']!r}: {d['width']}x{d['height']} at "
                  f"({d['x']},{d['y']}), scale {d['scaleFactor']}"
                  + (", primary" if d["primary"] else ""))
        display = choose_display(displays, args.display)

        os.makedirs(args.out, exist_ok=True)
        size = capture(peerlet, display, os.path.join(args.out, "before.jpg"))
        print(f"before.jpg: {size[0]}x{size[1]}")

        pixel = tuple(int(v) for v in args.click.split(",")) if args.click else (
            size[0] // 2, size[1] // 2)
        x, y = image_to_pointer(display, size, pixel)
        print(f"image pixel {pixel} is pointer position ({x},{y})")
        pokelet.request("click", x=x, y=y)
        pokelet.request("type", text=args.text)
        print(f"clicked and typed {args.text!r}")

        size = capture(peerlet, display, os.path.join(args.out, "after.jpg"))
        print(f"after.jpg: {size[0]}x{size[1]}")
    except (HelperError, HelperTimeout) as e:
        raise SystemExit(str(e))
    finally:
        peerlet.close()
        pokelet.close()


if __name__ == "__main__":
    main()
