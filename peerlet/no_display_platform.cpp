/*
 * Throws PlatformError from the two calls that would need a display, while the process ids still
 * come from the operating system.
 */
#include "peerlet/no_display_platform.h"

#include <unistd.h>

namespace peerlet {

std::shared_ptr<const ShareableContent> NoDisplayPlatform::shareableContent() {
    throw PlatformError("no display");
}

Image NoDisplayPlatform::screenshot(const ContentFilter&, const StreamConfiguration&) {
    throw PlatformError("no display");
}

std::int32_t NoDisplayPlatform::parentProcessId() {
    return ::getppid();
}
std::int32_t NoDisplayPlatform::processId() {
    return ::getpid();
}

}  // namespace peerlet
