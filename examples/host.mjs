#!/usr/bin/env node
// SPDX-License-Identifier: Apache-2.0
// A small host application for peerlet and pokelet, in Node.js with its
// standard library only (an Electron application's main process can use it
// as it is).
//
// It starts both helpers, asks each for its version, lists the displays,
// takes a screenshot, turns a position in the image into a pointer position,
// clicks there, types a text and, once the screen has settled, takes a second
// screenshot. An agent application does the same, with a model choosing
// where to click and what to type.
//
//     node host.mjs [--peerlet PATH] [--pokelet PATH] [--display NAME]
//                   [--click X,Y] [--text TEXT] [--out DIR]
//
// --click is a position in the first image, in its pixels (default: the
// middle of the image); --display picks a display by name (default: the
// primary one). The two screenshots go to DIR/before.jpg and DIR/after.jpg.
//
// It is also a small client module:
//
//     import * as host from "./host.mjs";
//
//     const peerlet = new host.Helper(host.findProgram("peerlet"));
//     const pokelet = new host.Helper(host.findProgram("pokelet"));
//     const display = host.chooseDisplay((await peerlet.request("displays")).displays);
//     const before = await host.capture(peerlet, display);
//     const [x, y] = host.imageToPointer(display, before, [100, 50]);
//     await pokelet.request("click", { x, y });
//     const { shot: after, waited } = await host.captureSettled(peerlet, display, before);
//     await Promise.all([peerlet.close(), pokelet.close()]);

import { spawn } from "node:child_process";
import { accessSync, constants, mkdirSync, realpathSync, writeFileSync } from "node:fs";
import { basename, delimiter, join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";

// What a person can do about each error code (see docs/protocol.md).
export const ADVICE = {
  "permission_missing:screenRecording":
    "no display is reachable: is DISPLAY (or WAYLAND_DISPLAY) set, does XAUTHORITY " +
    "name the right cookie file, is the display server running?",
  "permission_missing:accessibility":
    "no display that takes synthetic input is reachable: check DISPLAY and XAUTHORITY " +
    "(or WAYLAND_DISPLAY)",
  sensitive_window:
    "a window that must stay private could not be left out; try again in a moment",
  frame_changed: "the display changed while it was captured; try again",
  nothing_capturable: "the display shows no application yet",
};

// A request that a helper answered with an error code.
export class HelperError extends Error {
  constructor(program, op, code) {
    const advice = ADVICE[code];
    super(`${program} ${op}: ${code}` + (advice ? ` (${advice})` : ""));
    this.code = code;
  }
}

// A helper that did not answer in time; it has been ended.
export class HelperTimeout extends Error {}

// One helper process and its request/response pipe.
export class Helper {
  constructor(path, { timeout = 30, env = process.env } = {}) {
    this.program = basename(path);
    this.timeout = timeout;
    this.nextId = 1;
    // Answers arrive in the order of the requests: each line goes to the
    // oldest waiting request, or waits for the next one.
    this.lines = [];
    this.waiting = [];
    this.ended = false;
    // Standard error stays empty; the helpers write only responses.
    this.process = spawn(path, [], { stdio: ["pipe", "pipe", "ignore"], env });
    // A helper that cannot be started ends as one that exits at once.
    this.exited = new Promise((resolve) => {
      this.process.once("exit", resolve);
      this.process.once("error", resolve);
    });
    this.process.once("error", (error) => {
      this.startError = error;
      this.#take(null);
    });
    // A write to a helper that is gone shows as its missing answer.
    this.process.stdin.on("error", () => {});
    const reader = createInterface({ input: this.process.stdout, crlfDelay: Infinity });
    reader.on("line", (line) => this.#take(line));
    reader.on("close", () => this.#take(null));
  }

  // A line of output, or null once the output has ended.
  #take(line) {
    if (line === null) {
      this.ended = true;
      this.waiting.splice(0).forEach((resolve) => resolve(null));
    } else if (this.waiting.length) {
      this.waiting.shift()(line);
    } else {
      this.lines.push(line);
    }
  }

  #nextLine() {
    if (this.lines.length || this.ended) {
      return Promise.resolve(this.lines.length ? this.lines.shift() : null);
    }
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  // Sends one request and returns its "data"; throws HelperError.
  async request(op, members = {}) {
    const id = this.nextId++;
    // One line, ended by a line feed: the helper answers nothing before it.
    this.process.stdin.write(JSON.stringify({ id, op, ...members }) + "\n");
    let timer;
    const late = new Promise((resolve) => {
      timer = setTimeout(() => resolve(undefined), this.timeout * 1000);
    });
    const answer = await Promise.race([this.#nextLine(), late]);
    clearTimeout(timer);
    if (answer === undefined) {
      // A late answer would be taken for the next request's: start over.
      await this.close();
      throw new HelperTimeout(`${this.program} ${op}: no answer in ${this.timeout} s`);
    }
    if (answer === null) {
      if (this.startError) {
        throw new Error(`cannot start ${this.program}: ${this.startError.message}`);
      }
      throw new HelperError(this.program, op, "helper_exited");
    }
    const response = JSON.parse(answer);
    // The id confirms that the answer is this request's.
    if (response.id !== id) {
      throw new HelperError(this.program, op, `answer for id ${response.id}`);
    }
    if (!response.ok) {
      throw new HelperError(this.program, op, response.error);
    }
    return response.data;
  }

  // Ends the helper: end of input is its signal to exit.
  async close() {
    this.process.stdin.end();
    // The timer does not keep Node running once the helper has exited.
    const late = sleep(5000, false, { ref: false });
    const ended = await Promise.race([this.exited.then(() => true), late]);
    if (!ended) {
      this.process.kill("SIGKILL");
      await this.exited;
    }
  }
}

// The helper on PATH, else where the Debian package puts it.
export function findProgram(name) {
  for (const folder of (process.env.PATH ?? "").split(delimiter)) {
    const candidate = join(folder || ".", name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // not in this folder
    }
  }
  return `/usr/bin/${name}`;
}

// The display called `name`, or the primary one when `name` is undefined.
export function chooseDisplay(displays, name) {
  const found = displays.find((d) => (name === undefined ? d.primary : d.name === name));
  if (!found) {
    const names = displays.map((d) => d.name).join(", ");
    throw new RangeError(`no display named '${name}': ${names}`);
  }
  return found;
}

// One screenshot: { jpeg (a Buffer), width, height }.
export async function capture(
  peerlet,
  display,
  { maxWidth = 1920, maxHeight = 1200, quality = 60 } = {},
) {
  const shot = await peerlet.request("capture", {
    displayId: display.displayId,
    maxWidth,
    maxHeight,
    quality,
  });
  return { jpeg: Buffer.from(shot.jpeg, "base64"), width: shot.width, height: shot.height };
}

// A screenshot taken once the screen has settled after some input.
//
// The helper answers input once the display server has it; applications draw
// what it does a little later. This captures every `interval` milliseconds
// until an image differs from `before` (the image from before the input) and
// equals the one captured just before it, or until `limit` milliseconds have
// passed. peerlet encodes equal pixels into equal bytes, so images compare as
// bytes. Returns { shot, waited } with the milliseconds waited.
export async function captureSettled(
  peerlet,
  display,
  before,
  { interval = 50, limit = 2000, ...options } = {},
) {
  const start = performance.now();
  let previous = await capture(peerlet, display, options);
  let changed = !previous.jpeg.equals(before.jpeg);
  while (performance.now() - start < limit) {
    await sleep(interval);
    const shot = await capture(peerlet, display, options);
    if (changed && shot.jpeg.equals(previous.jpeg)) {
      return { shot, waited: performance.now() - start };
    }
    changed = changed || !shot.jpeg.equals(before.jpeg);
    previous = shot;
  }
  return { shot: previous, waited: performance.now() - start };
}

// Rounds as pokelet rounds positions: halves away from zero.
export function roundHalfAway(value) {
  return Math.sign(value) * Math.round(Math.abs(value));
}

// The pointer position (points) at the middle of an image pixel.
//
// The image shows the whole display, scaled by the same factor both ways
// (each side rounded down), so a pixel stands for display.width / width
// points across and display.height / height points down, counted from the
// display's origin in the global space that pokelet uses. `image` is
// anything with a width and a height, such as what capture() returns.
export function imageToPointer(display, image, [px, py]) {
  const x = display.x + ((px + 0.5) * display.width) / image.width;
  const y = display.y + ((py + 0.5) * display.height) / image.height;
  return [roundHalfAway(x), roundHalfAway(y)];
}

// The command line; --timeout is the longest wait for one answer, in seconds.
const options = () => ({
  help: { type: "boolean" },
  peerlet: { type: "string", default: findProgram("peerlet") },
  pokelet: { type: "string", default: findProgram("pokelet") },
  display: { type: "string" },
  click: { type: "string" },
  text: { type: "string", default: "hello from the host\n" },
  out: { type: "string", default: "." },
  timeout: { type: "string", default: "30" },
});

const USAGE = `usage: host.mjs [--help] [--peerlet PATH] [--pokelet PATH] [--display NAME]
                [--click X,Y] [--text TEXT] [--out DIR] [--timeout SECONDS]`;

// Runs the example; returns the exit status.
export async function main(argv = process.argv.slice(2)) {
  let args;
  try {
    ({ values: args } = parseArgs({ args: argv, options: options() }));
  } catch (e) {
    console.error(`${USAGE}\n${e.message}`);
    return 2;
  }
  if (args.help) {
    console.log(USAGE);
    return 0;
  }
  const timeout = Number(args.timeout);
  const peerlet = new Helper(args.peerlet, { timeout });
  const pokelet = new Helper(args.pokelet, { timeout });
  try {
    for (const helper of [peerlet, pokelet]) {
      let v;
      try {
        v = await helper.request("version");
      } catch (e) {
        // Helpers from before revision 1 do not know "version".
        if (e instanceof HelperError && e.code !== "helper_exited") {
          throw new Error(`${helper.program} is too old for this host (${e.code})`);
        }
        throw e;
      }
      console.log(
        `${v.program} ${v.version}, protocol revision ${v.protocolRevision}, ` +
          `backend ${v.backend}`,
      );
    }

    const { displays } = await peerlet.request("displays");
    for (const d of displays) {
      console.log(
        `display ${d.displayId} '${d.name}': ${d.width}x${d.height} at (${d.x},${d.y}), ` +
          `scale ${d.scaleFactor}` +
          (d.primary ? ", primary" : ""),
      );
    }
    const display = chooseDisplay(displays, args.display);

    mkdirSync(args.out, { recursive: true });
    const before = await capture(peerlet, display);
    writeFileSync(join(args.out, "before.jpg"), before.jpeg);
    console.log(`before.jpg: ${before.width}x${before.height}`);

    const pixel = args.click
      ? args.click.split(",").map((v) => parseInt(v, 10))
      : [Math.floor(before.width / 2), Math.floor(before.height / 2)];
    const [x, y] = imageToPointer(display, before, pixel);
    console.log(`image pixel (${pixel[0]}, ${pixel[1]}) is pointer position (${x},${y})`);
    await pokelet.request("click", { x, y });
    await pokelet.request("type", { text: args.text });
    console.log(`clicked and typed ${JSON.stringify(args.text)}`);

    const { shot: after, waited } = await captureSettled(peerlet, display, before);
    writeFileSync(join(args.out, "after.jpg"), after.jpeg);
    console.log(
      `after.jpg: ${after.width}x${after.height}, taken ${Math.round(waited)} ms ` +
        "after the input",
    );
    return 0;
  } catch (e) {
    console.error(e.message);
    return 1;
  } finally {
    await Promise.all([peerlet.close(), pokelet.close()]);
  }
}

// Run as a script, not when imported.
if (process.argv[1] && realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  process.exitCode = await main();
}
