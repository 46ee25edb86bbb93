// SPDX-License-Identifier: Apache-2.0
// The body of the extension, shared by both forms: the legacy form (GNOME
// 43-44) and the ES-module form (45 and later) put their imports before it
// and their entry point after it. It serves org.peerlet.Desktop1 on the
// session bus to the installed helpers alone.

const BUS_NAME = 'org.peerlet.Desktop';
const OBJECT_PATH = '/org/peerlet/Desktop';
const ERROR_PREFIX = 'org.peerlet.Desktop1.Error.';

const INTERFACE = `<node>
  <interface name="org.peerlet.Desktop1">
    <method name="GetWindows">
      <arg type="a(uiiiiiiiiiibbbb)" direction="out" name="windows"/>
    </method>
    <method name="Capture">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="i" direction="in" name="width"/>
      <arg type="i" direction="in" name="height"/>
      <arg type="d" direction="in" name="scale"/>
      <arg type="i" direction="in" name="pixelWidth"/>
      <arg type="i" direction="in" name="pixelHeight"/>
      <arg type="ai" direction="in" name="hiddenPids"/>
      <arg type="au" direction="in" name="keptWindows"/>
      <arg type="h" direction="in" name="pixels"/>
      <arg type="i" direction="out" name="stride"/>
    </method>
    <method name="CommitText">
      <arg type="s" direction="in" name="text"/>
      <arg type="b" direction="out" name="committed"/>
    </method>
  </interface>
</node>`;

// A frame that has not come by then will not come: the capture fails.
const FRAME_LIMIT_MS = 2000;
// Callers whose pid is known; unique bus names are never reused.
const CALLER_CACHE_SIZE = 64;

// Mutter (45 and later) culls what lies under opaque windows before each
// on-screen frame and keeps the result for offscreen paints; an actor with
// an effect is never culled, so the background shows where a window left
// out of a capture stood. The effect itself draws nothing.
const KeepUncovered = GObject.registerClass(
    {GTypeName: 'PeerletKeepUncovered'}, class KeepUncovered extends Clutter.Effect {});

// Owned by root and writable by nobody else all the way up, so that no
// unprivileged user could have written it; a sticky folder such as /tmp
// lets others add entries but not replace root's.
function trustedPath(path) {
    let file = Gio.File.new_for_path(path);
    while (file !== null) {
        let info;
        try {
            info = file.query_info('unix::uid,unix::mode', Gio.FileQueryInfoFlags.NOFOLLOW_SYMLINKS,
                null);
        } catch (e) {
            return false;
        }
        const mode = info.get_attribute_uint32('unix::mode');
        const sticky = (mode & 0o1000) !== 0;
        if (info.get_attribute_uint32('unix::uid') !== 0 || ((mode & 0o022) !== 0 && !sticky))
            return false;
        file = file.get_parent();
    }
    return true;
}

// The helpers' paths from helpers.json beside the extension, when the file
// and the helpers can be trusted; otherwise none, and every caller is refused.
function readHelpers(dir) {
    const listPath = GLib.build_filenamev([dir, 'helpers.json']);
    if (!trustedPath(listPath))
        return [];
    try {
        const [, bytes] = GLib.file_get_contents(listPath);
        const list = JSON.parse(new TextDecoder().decode(bytes)).helpers;
        return Array.isArray(list) ? list.filter(p => typeof p === 'string' && p.startsWith('/') &&
            trustedPath(p)) : [];
    } catch (e) {
        return [];
    }
}

function windowRow(actor, focus) {
    const w = actor.get_meta_window();
    const f = w.get_frame_rect();
    const b = w.get_buffer_rect();
    return [w.get_stable_sequence(), w.get_pid(), f.x, f.y, f.width, f.height,
        b.x, b.y, b.width, b.height, w.get_monitor(), w === focus, w.minimized,
        w.get_client_type() === Meta.WindowClientType.X11, actor.is_mapped()];
}

// The window actors of the hidden pids, but for the kept windows.
function hiddenActors(hiddenPids, kept) {
    return global.get_window_actors().filter(a => {
        const w = a.get_meta_window();
        return w !== null && hiddenPids.has(w.get_pid()) && !kept.has(w.get_stable_sequence());
    });
}

// Whether `actor` or one of its ancestors is in `set`.
function within(actor, set) {
    for (let a = actor; a !== null; a = a.get_parent()) {
        if (set.has(a))
            return true;
    }
    return false;
}

// The visible clones (overview and workspace thumbnails, switchers) whose
// source is or lies inside a hidden window actor.
function clonesOf(hidden, root, found) {
    for (let child = root.get_first_child(); child !== null; child = child.get_next_sibling()) {
        if (!child.visible || child === global.window_group)
            continue;
        if (child instanceof Clutter.Clone) {
            const source = child.get_source();
            if (source !== null && within(source, hidden)) {
                found.push(child);
                continue;
            }
        }
        clonesOf(hidden, child, found);
    }
    return found;
}

class PeerletDesktop {
    constructor(dir, native) {
        this._dir = dir;
        this._native = native;
        this._helpers = readHelpers(dir);
        this._callers = new Map();
        this._marked = new Set();
        this._dbus = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._dbus.export(Gio.DBus.session, OBJECT_PATH);
        this._nameId = Gio.bus_own_name_on_connection(Gio.DBus.session, BUS_NAME,
            Gio.BusNameOwnerFlags.NONE, null, null);
    }

    destroy() {
        Gio.bus_unown_name(this._nameId);
        this._dbus.unexport();
        for (const actor of this._marked)
            actor.remove_effect_by_name('peerlet-keep-uncovered');
        this._marked.clear();
    }

    _callerPid(sender) {
        if (this._callers.has(sender))
            return this._callers.get(sender);
        const reply = Gio.DBus.session.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus',
            'org.freedesktop.DBus', 'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]),
            new GLib.VariantType('(u)'), Gio.DBusCallFlags.NONE, 1000, null);
        const [pid] = reply.deepUnpack();
        if (this._callers.size >= CALLER_CACHE_SIZE)
            this._callers.clear();
        this._callers.set(sender, pid);
        return pid;
    }

    // True when the caller's executable is one of the installed helpers;
    // otherwise the call is answered with AccessDenied.
    _admit(invocation) {
        let exe = null;
        try {
            exe = GLib.file_read_link(`/proc/${this._callerPid(invocation.get_sender())}/exe`);
        } catch (e) {
            exe = null;
        }
        if (exe !== null && this._helpers.includes(exe))
            return true;
        invocation.return_dbus_error(`${ERROR_PREFIX}AccessDenied`,
            'only the installed helpers may call this interface');
        return false;
    }

    GetWindowsAsync(params, invocation) {
        if (!this._admit(invocation))
            return;
        try {
            const focus = global.display.get_focus_window();
            const rows = global.get_window_actors().filter(a => a.get_meta_window() !== null)
                .map(a => windowRow(a, focus));
            invocation.return_value(new GLib.Variant('(a(uiiiiiiiiiibbbb))', [rows]));
        } catch (e) {
            invocation.return_dbus_error(`${ERROR_PREFIX}Failed`, String(e.message));
        }
    }

    CaptureAsync(params, invocation) {
        const fdList = invocation.get_message().get_unix_fd_list();
        let fd = -1;
        try {
            fd = fdList === null ? -1 : fdList.get(params[9]);
        } catch (e) {
            fd = -1;
        }
        if (!this._admit(invocation)) {
            if (fd >= 0)
                GLib.close(fd);
            return;
        }
        if (fd < 0) {
            invocation.return_dbus_error(`${ERROR_PREFIX}Failed`, 'no memory passed');
            return;
        }
        const hiddenPids = new Set(params[7]);
        const kept = new Set(params[8]);
        const actors = hiddenActors(hiddenPids, kept);
        let fresh = false;
        for (const actor of actors) {
            if (actor.get_effect('peerlet-keep-uncovered') === null) {
                actor.add_effect_with_name('peerlet-keep-uncovered', new KeepUncovered());
                this._marked.add(actor);
                actor.connect('destroy', () => this._marked.delete(actor));
                fresh = true;
            }
        }
        if (!fresh) {
            this._paint(params, hiddenPids, kept, fd, invocation);
            return;
        }
        // The effect takes hold with the next on-screen frame.
        let timeoutId = 0;
        const paintId = global.stage.connect('after-paint', () => {
            global.stage.disconnect(paintId);
            GLib.source_remove(timeoutId);
            this._paint(params, hiddenPids, kept, fd, invocation);
        });
        timeoutId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, FRAME_LIMIT_MS, () => {
            global.stage.disconnect(paintId);
            GLib.close(fd);
            invocation.return_dbus_error(`${ERROR_PREFIX}Failed`, 'no frame came');
            return GLib.SOURCE_REMOVE;
        });
        global.stage.queue_redraw();
    }

    // Paints the area with the hidden pids' windows (but the kept ones),
    // and every clone of them, hidden for this paint alone: shown again before any on-screen
    // frame can be drawn. Refuses while a hidden window has the focus.
    _paint(params, hiddenPids, kept, fd, invocation) {
        const [x, y, width, height, scale, pixelWidth, pixelHeight] = params;
        try {
            const focus = global.display.get_focus_window();
            if (focus !== null && hiddenPids.has(focus.get_pid())) {
                invocation.return_dbus_error(`${ERROR_PREFIX}HiddenFocus`,
                    'a hidden window has the focus');
                return;
            }
            const actors = hiddenActors(hiddenPids, kept);
            const hidden = clonesOf(new Set(actors), global.stage, [])
                .concat(actors.filter(a => a.visible));
            const stride = pixelWidth * 4;
            for (const actor of hidden)
                actor.hide();
            let painted = false;
            try {
                painted = this._native.stage_to_fd(global.stage, x, y, width, height, scale,
                    pixelWidth, pixelHeight, stride, Cogl.PixelFormat.BGRA_8888_PRE,
                    Clutter.PaintFlag.NO_CURSORS, fd);
            } finally {
                for (const actor of hidden)
                    actor.show();
            }
            if (painted)
                invocation.return_value(new GLib.Variant('(i)', [stride]));
            else
                invocation.return_dbus_error(`${ERROR_PREFIX}Failed`, 'the paint failed');
        } catch (e) {
            invocation.return_dbus_error(`${ERROR_PREFIX}Failed`, String(e.message));
        } finally {
            GLib.close(fd);
        }
    }

    CommitTextAsync(params, invocation) {
        if (!this._admit(invocation))
            return;
        const [text] = params;
        const im = Main.inputMethod;
        const committed = im !== null && im._currentFocus !== null && im._currentFocus !== undefined;
        if (committed)
            im.commit(text);
        invocation.return_value(new GLib.Variant('(b)', [committed]));
    }
}
