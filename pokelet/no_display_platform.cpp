/*
 * Supplies the platform's pause between events by blocking the calling thread.
 */
#include "pokelet/no_display_platform.h"

#include <chrono>
#include <thread>

namespace pokelet {

void NoDisplayPlatform::sleep(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace pokelet
