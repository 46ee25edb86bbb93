// SPDX-License-Identifier: Apache-2.0
// The body of the benchmark's extension, shared by both forms (see
// gnome-extension/): the shell's own screenshot route, timed inside the
// shell, for bench/gnome_capture. It hands out timings only, never pixels.
// The form's head defines stageRect(x, y, width, height).

const BENCH_INTERFACE = `<node>
  <interface name="org.peerlet.Bench1">
    <method name="PaintOnly">
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="d" direction="out" name="paintMs"/>
    </method>
    <method name="PngRoute">
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="d" direction="out" name="paintMs"/>
      <arg type="d" direction="out" name="totalMs"/>
      <arg type="t" direction="out" name="pngBytes"/>
    </method>
  </interface>
</node>`;

function nowMs() {
    return GLib.get_monotonic_time() / 1000;
}

class PeerletBench {
    constructor() {
        this._dbus = Gio.DBusExportedObject.wrapJSObject(BENCH_INTERFACE, this);
        this._dbus.export(Gio.DBus.session, '/org/peerlet/Bench');
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, 'org.peerlet.Bench',
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    destroy() {
        Gio.bus_unown_name(this._nameId);
        this._dbus.unexport();
    }

    PaintOnly(width, height) {
        const start = nowMs();
        global.stage.paint_to_content(stageRect(0, 0, width, height), 1,
            Clutter.PaintFlag.NO_CURSORS);
        return nowMs() - start;
    }

    // What the shell's screenshot does: paint_to_content, then PNG through
    // composite_to_stream.
    PngRouteAsync([width, height], invocation) {
        try {
            const start = nowMs();
            const content = global.stage.paint_to_content(stageRect(0, 0, width, height), 1,
                Clutter.PaintFlag.NO_CURSORS);
            const painted = nowMs();
            const stream = Gio.MemoryOutputStream.new_resizable();
            Shell.Screenshot.composite_to_stream(content.get_texture(), 0, 0, -1, -1, 1, null, 0,
                0, 1, stream, (o, result) => {
                    try {
                        Shell.Screenshot.composite_to_stream_finish(result);
                        stream.close(null);
                        invocation.return_value(new GLib.Variant('(ddt)',
                            [painted - start, nowMs() - start, stream.get_data_size()]));
                    } catch (e) {
                        invocation.return_dbus_error('org.peerlet.Bench1.Error.Failed',
                            String(e.message));
                    }
                });
        } catch (e) {
            invocation.return_dbus_error('org.peerlet.Bench1.Error.Failed', String(e.message));
        }
    }
}
