// SPDX-License-Identifier: Apache-2.0
// The peerlet desktop extension for GNOME Shell 45 and later.
import Clutter from 'gi://Clutter';
import Cogl from 'gi://Cogl';
// The repository GJS itself loads from (2.0 up to GNOME 48).
import GIRepository from 'gi://GIRepository?version=2.0';
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import GObject from 'gi://GObject';
import Meta from 'gi://Meta';
import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

