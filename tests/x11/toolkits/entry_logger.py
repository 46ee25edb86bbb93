#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# A window with one focused text entry of a toolkit (qt5, gtk3, gtk4), the
# witness of typed text as the toolkit itself reads it. Prints "ready" once
# the entry can take keys, then the entry's whole text as a JSON string on
# a line of its own after every change.
import json
import sys

toolkit = sys.argv[1]


def report(text):
    sys.stdout.write(json.dumps(text) + "\n")
    sys.stdout.flush()


def ready():
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    return False


if toolkit == "qt5":
    from PyQt5.QtCore import QTimer
    from PyQt5.QtWidgets import QApplication, QLineEdit

    app = QApplication(["entry_logger"])
    entry = QLineEdit()
    entry.setMaxLength(100000)
    entry.resize(600, 60)
    entry.textChanged.connect(report)
    entry.show()
    entry.activateWindow()
    entry.setFocus()

    def check():
        if entry.hasFocus() and entry.isActiveWindow():
            ready()
        else:
            entry.activateWindow()
            QTimer.singleShot(50, check)

    QTimer.singleShot(50, check)
    app.exec_()
else:
    import gi

    gi.require_version("Gtk", "3.0" if toolkit == "gtk3" else "4.0")
    from gi.repository import GLib, Gtk

    entry = Gtk.Entry()
    entry.connect("changed", lambda e: report(e.get_text()))
    if toolkit == "gtk3":
        window = Gtk.Window()
        window.set_default_size(600, 60)
        window.add(entry)
        window.connect("destroy", Gtk.main_quit)
        window.show_all()
    else:
        entry.get_buffer().set_max_length(0)
        window = Gtk.Window()
        window.set_default_size(600, 60)
        window.set_child(entry)
        window.present()
    window.present()

    def check():
        focused = entry.has_focus() if toolkit == "gtk3" else window.get_focus() is not None
        if window.is_active() and focused:
            ready()
            return False
        window.present()
        return True

    GLib.timeout_add(50, check)
    if toolkit == "gtk3":
        Gtk.main()
    else:
        loop = GLib.MainLoop()
        window.connect("close-request", lambda w: loop.quit())
        loop.run()
