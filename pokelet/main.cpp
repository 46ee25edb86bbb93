// pokelet: mouse and keyboard input for a desktop agent, one JSON request
// per line.
#include <unistd.h>
#include <cstdio>

#include "common/json_lines.h"
#include "common/quiet_stderr.h"
#include "pokelet/loop.h"
#include "pokelet/x11/x11_input_platform.h"

int main() {
    // Responses are the only output; whatever a library prints is dropped.
    common::silenceStandardError();
    common::ignoreBrokenPipe();
    // Responses bypass stdio (one write each); stdout is line-buffered all
    // the same so that nothing written through it could lag behind.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto platform = pokelet::x11::makeInputPlatform();
    pokelet::runLoop(STDIN_FILENO, STDOUT_FILENO, *platform);
    return 0;
}
