// SPDX-License-Identifier: Apache-2.0
// The peerlet desktop extension for GNOME Shell 43 and 44.
/* exported init */
const {Clutter, Cogl, GIRepository, Gio, GLib, GObject, Meta} = imports.gi;
const Main = imports.ui.main;
const ExtensionUtils = imports.misc.extensionUtils;

