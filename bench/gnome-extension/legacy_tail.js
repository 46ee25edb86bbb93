
function init() {
    return {
        enable() {
            this._bench = new PeerletBench();
        },
        disable() {
            this._bench?.destroy();
            this._bench = null;
        },
    };
}
