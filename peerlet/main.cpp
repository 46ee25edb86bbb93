// peerlet: screenshots for a desktop agent, one JSON request per line.
#include <unistd.h>

#include "common/json_lines.h"
#include "peerlet/loop.h"
#include "peerlet/x11/x11_platform.h"

int main() {
    common::ignoreBrokenPipe();
    peerlet::X11Platform platform;
    peerlet::runLoop(STDIN_FILENO, STDOUT_FILENO, platform);
    return 0;
}
