// SPDX-License-Identifier: Apache-2.0
#include "wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace wayland::sway {

namespace {

using Clock = std::chrono::steady_clock;
// One allowance for sending the request and reading the whole reply. request() turns it into a
// single deadline, so a peer that sends a few bytes at a time cannot stretch the exchange.
constexpr auto kExchangeLimit = std::chrono::seconds(5);

class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The source is left with -1, which its destructor skips; otherwise the descriptor would be
    // closed while the new owner still uses it.
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    Socket& operator=(Socket&&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

std::optional<Socket> connectTo(const char* path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The comparison includes equality to keep room for the terminating zero: a sun_path of 108
    // bytes holds a path of at most 107.
    if (std::strlen(path) >= sizeof address.sun_path) {
        return std::nullopt;
    }
    std::strcpy(address.sun_path, path);
    // Non-blocking, so that waiting happens in ready(), where the deadline applies, and not inside
    // send or recv.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    // Owned from here on, so a failed connect closes the descriptor on return.
    Socket socket(fd);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    return std::optional<Socket>(std::move(socket));
}

// Waits for the socket to be ready for `events` before the deadline.
bool ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // Any reported event counts, including a hang-up or an error; the send or recv that
        // follows then shows what happened.
        if (n > 0) {
            return true;
        }
        if (n < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool writeAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        if (!ready(fd, POLLOUT, deadline)) {
            return false;
        }
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE that would end the
        // process. A send may take only part of the bytes, and the loop goes on with the rest.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN) {
            return false;
        }
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    return true;
}

bool readExactly(int fd, char* into, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        if (!ready(fd, POLLIN, deadline)) {
            return false;
        }
        ssize_t n = ::recv(fd, into, size, 0);
        // A recv of 0 means that the peer closed before all the bytes came, so a short reply is a
        // failure.
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            return false;
        }
        if (n > 0) {
            into += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    return true;
}

}  // namespace

// A GetTree request without payload comes to 14 bytes: six of magic, a length of 0 and the type 4,
// each number taking four bytes.
std::string encodeMessage(MessageType type, std::string_view payload) {
    std::string bytes(kMagic);
    auto length = static_cast<std::uint32_t>(payload.size());
    auto number = static_cast<std::uint32_t>(type);
    bytes.append(reinterpret_cast<const char*>(&length), sizeof length);
    bytes.append(reinterpret_cast<const char*>(&number), sizeof number);
    bytes.append(payload);
    return bytes;
}

std::optional<Header> decodeHeader(std::string_view bytes) {
    if (bytes.size() < kHeaderSize || !bytes.starts_with(kMagic)) {
        return std::nullopt;
    }
    Header header;
    // The length sits at offset 6 and the type at 10. Copying avoids reading 32-bit values from an
    // address that may not be aligned for them.
    std::memcpy(&header.length, bytes.data() + kMagic.size(), sizeof header.length);
    std::memcpy(&header.type, bytes.data() + kMagic.size() + 4, sizeof header.type);
    // Checked here, before request() sizes its buffer from this number. Exactly 64 MiB still
    // passes.
    if (header.length > kMaxPayload) {
        return std::nullopt;
    }
    return header;
}

std::optional<nlohmann::json> request(MessageType type, std::string_view payload) {
    return requestAt(std::getenv("SWAYSOCK"), type, payload);
}

std::optional<nlohmann::json> requestAt(const char* path, MessageType type,
                                        std::string_view payload) {
    if (path == nullptr || *path == '\0') {
        return std::nullopt;
    }
    auto socket = connectTo(path);
    if (!socket) {
        return std::nullopt;
    }
    const auto deadline = Clock::now() + kExchangeLimit;
    if (!writeAll(socket->fd(), encodeMessage(type, payload), deadline)) {
        return std::nullopt;
    }
    char headerBytes[kHeaderSize];
    if (!readExactly(socket->fd(), headerBytes, sizeof headerBytes, deadline)) {
        return std::nullopt;
    }
    auto header = decodeHeader(std::string_view(headerBytes, sizeof headerBytes));
    if (!header || header->type != static_cast<std::uint32_t>(type)) {
        return std::nullopt;
    }
    std::string body(header->length, '\0');
    if (!readExactly(socket->fd(), body.data(), body.size(), deadline)) {
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

}  // namespace wayland::sway
