// peerlet: screenshots for a desktop agent, one JSON request per line.
#include <unistd.h>

#include "common/json_lines.h"
#include "peerlet/loop.h"
#include "peerlet/no_display_platform.h"

int main() {
    common::ignoreBrokenPipe();
    peerlet::NoDisplayPlatform platform;
    peerlet::runLoop(STDIN_FILENO, STDOUT_FILENO, platform);
    return 0;
}
