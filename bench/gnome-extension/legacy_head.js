// SPDX-License-Identifier: Apache-2.0
// The benchmark's extension for GNOME Shell 43 and 44.
/* exported init */
const {Clutter, Gio, GLib, Shell} = imports.gi;
const Cairo = imports.gi.cairo;

function stageRect(x, y, width, height) {
    return new Cairo.RectangleInt({x, y, width, height});
}

