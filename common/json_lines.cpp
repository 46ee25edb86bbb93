// SPDX-License-Identifier: Apache-2.0
#include "json_lines.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace common {

namespace {

constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Waits until `fd` is ready for `events`. A non-blocking descriptor says
// EAGAIN when it is merely not ready yet, which is neither the end of the
// input nor a host that has gone away. Returns false when waiting is not
// possible (a descriptor that is not open); hang-ups and errors count as
// ready, so that the next read or write reports them itself.
bool waitUntilReady(int fd, short events) {
    pollfd entry{fd, events, 0};
    for (;;) {
        int ready = ::poll(&entry, 1, -1);
        if (ready > 0) {
            return (entry.revents & POLLNVAL) == 0;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

bool notReadyYet(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

LineReader::LineReader(int fd, std::size_t keepLimit) : fd_(fd), keepLimit_(keepLimit) {}

bool LineReader::fill() {
    if (ended_) {
        return false;
    }
    if (start_ > 0) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    std::size_t old = buffer_.size();
    buffer_.resize(old + kReadChunk);
    ssize_t got;
    for (;;) {
        got = ::read(fd_, buffer_.data() + old, kReadChunk);
        if (got >= 0) {
            break;
        }
        if (errno == EINTR) {
            continue;
        }
        if (!notReadyYet(errno) || !waitUntilReady(fd_, POLLIN)) {
            break;
        }
    }
    buffer_.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
    if (got <= 0) {
        ended_ = true;
        return false;
    }
    return true;
}

bool LineReader::hasBufferedLine() const {
    return ended_ || buffer_.find('\n', start_) != std::string::npos;
}

std::optional<Line> LineReader::next() {
    Line line;
    bool sawAny = false;
    char last = '\0';
    const std::size_t keep = keepLimit_ + 1;  // one more than the limit marks "too long"
    for (;;) {
        std::size_t newline = buffer_.find('\n', start_);
        std::size_t end = newline == std::string::npos ? buffer_.size() : newline;
        if (end > start_) {
            sawAny = true;
            last = buffer_[end - 1];
            std::size_t count = end - start_;
            line.length += count;
            if (line.text.size() < keep) {
                line.text.append(buffer_, start_, std::min(count, keep - line.text.size()));
            }
        }
        if (newline != std::string::npos) {
            start_ = newline + 1;
            break;
        }
        start_ = buffer_.size();
        if (!fill()) {
            if (!sawAny) {
                return std::nullopt;
            }
            break;
        }
    }
    // A carriage return right before the line feed belongs to the terminator.
    if (last == '\r') {
        if (line.text.size() == line.length) {
            line.text.pop_back();
        }
        --line.length;
    }
    return line;
}

std::string serialize(const nlohmann::json& value) {
    std::string compact = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    // A solidus can only occur inside strings, so escaping every one is exact.
    std::string out;
    out.reserve(compact.size() + 16);
    for (char c : compact) {
        if (c == '/') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

bool emit(int fd, const nlohmann::json& value) {
    std::string text;
    try {
        text = serialize(value);
    } catch (const nlohmann::json::exception&) {
        return true;
    }
    text += '\n';
    return writeAll(fd, text.data(), text.size());
}

bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t left = size;
    while (left > 0) {
        ssize_t wrote = ::write(fd, data, left);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && notReadyYet(errno)) {
            // A full pipe on a non-blocking descriptor: the host reads slowly.
            if (!waitUntilReady(fd, POLLOUT)) {
                return false;
            }
            continue;
        }
        if (wrote <= 0) {
            return false;
        }
        data += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    return true;
}

void ignoreBrokenPipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace common
