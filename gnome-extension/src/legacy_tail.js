
class Extension {
    enable() {
        const dir = ExtensionUtils.getCurrentExtension().path;
        const lib = GLib.build_filenamev([dir, 'lib']);
        GIRepository.Repository.prepend_search_path(lib);
        GIRepository.Repository.prepend_library_path(lib);
        this._desktop = new PeerletDesktop(dir, imports.gi.PeerletPaint);
    }

    disable() {
        this._desktop?.destroy();
        this._desktop = null;
    }
}

function init() {
    return new Extension();
}
