// SPDX-License-Identifier: Apache-2.0
#include "peerlet/x11/bounded_port.h"

#include <utility>

#include "x11/server_wait.h"

namespace peerlet::x11 {

namespace {

// Forwards each call of the capture port to a wrapped port, and puts those that may wait on the X
// server inside a ServerWait that lives as long as the call. The template takes the forwarding
// lambda, holds the wait as a local and hands back the lambda's result, so the wait ends on a
// return and on an exception alike. BoundedPort does the sorting: a method either goes through
// bounded() or straight to port_, and one added to the port has to be put on the right side.
template <class Call>
auto bounded(const Call& call) {
    // Has to be a named local: a temporary would be gone at the semicolon, before call() runs.
    const ::x11::ServerWait wait;
    return call();
}

class BoundedPort final : public CapturePlatform {
  public:
    // Takes sole ownership. The methods use port_ without a test, so it must not be null.
    explicit BoundedPort(std::unique_ptr<CapturePlatform> port) : port_(std::move(port)) {}

    bool preflightScreenCaptureAccess() override {
        return bounded([&] { return port_->preflightScreenCaptureAccess(); });
    }
    std::shared_ptr<const ShareableContent> shareableContent() override {
        return bounded([&] { return port_->shareableContent(); });
    }
    std::optional<nlohmann::json> windowList() override {
        return bounded([&] { return port_->windowList(); });
    }
    Image screenshot(const ContentFilter& filter, const StreamConfiguration& config) override {
        return bounded([&] { return port_->screenshot(filter, config); });
    }
    std::vector<DisplayDescription> displayDescriptions() override {
        return bounded([&] { return port_->displayDescriptions(); });
    }
    void processPendingEvents() override {
        bounded([&] { port_->processPendingEvents(); });
    }
    // Within the bound: the wait ends at its ceiling, well before it.
    std::optional<Stillness> waitUntilStill(std::uint32_t displayID, std::int64_t stillMs,
                                            std::int64_t limitMs) override {
        return bounded([&] { return port_->waitUntilStill(displayID, stillMs, limitMs); });
    }

    // Calls that never ask the server anything.
    std::optional<RunningApplication> runningApplication(std::int32_t pid) override {
        return port_->runningApplication(pid);
    }
    std::string backendName() override { return port_->backendName(); }
    std::int32_t parentProcessId() override { return port_->parentProcessId(); }
    std::optional<std::int32_t> hostBehindParent() override { return port_->hostBehindParent(); }
    std::int32_t processId() override { return port_->processId(); }
    bool isOperatingSystemAtLeast(int major, int minor) override {
        return port_->isOperatingSystemAtLeast(major, minor);
    }
    int pendingEventsDescriptor() override { return port_->pendingEventsDescriptor(); }

  private:
    std::unique_ptr<CapturePlatform> port_;
};

}  // namespace

std::unique_ptr<CapturePlatform> withinServerBound(std::unique_ptr<CapturePlatform> port) {
    return std::make_unique<BoundedPort>(std::move(port));
}

}  // namespace peerlet::x11
