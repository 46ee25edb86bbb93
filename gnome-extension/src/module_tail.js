
export default class PeerletExtension extends Extension {
    enable() {
        const lib = GLib.build_filenamev([this.path, 'lib']);
        GIRepository.Repository.prepend_search_path(lib);
        GIRepository.Repository.prepend_library_path(lib);
        // The typelib is found only once its folder is on the search path.
        this._loading = import('gi://PeerletPaint?version=1').then(native => {
            if (this._loading !== null)
                this._desktop = new PeerletDesktop(this.path, native.default);
        });
    }

    disable() {
        this._loading = null;
        this._desktop?.destroy();
        this._desktop = null;
    }
}
