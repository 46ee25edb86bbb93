#include "peerlet/capture.h"

namespace peerlet {

nlohmann::json capture(const CaptureRequest&, CapturePlatform&) {
    throw CaptureFailure("capture_failed");
}

}  // namespace peerlet
