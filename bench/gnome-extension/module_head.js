// SPDX-License-Identifier: Apache-2.0
// The benchmark's extension for GNOME Shell 45 to 48.
import Clutter from 'gi://Clutter';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Mtk from 'gi://Mtk';
import Shell from 'gi://Shell';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

function stageRect(x, y, width, height) {
    return new Mtk.Rectangle({x, y, width, height});
}

