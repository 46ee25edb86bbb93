// SPDX-License-Identifier: Apache-2.0
// Bounds on how long a helper waits for its X server. A server may accept a
// connection and then never answer (a stopped process, a hung machine), and
// xcb waits for an answer without end. Two guards keep every wait finite:
//
//  - Opening a connection (xcb_connect and the first questions to the
//    server) runs on a thread of its own, and the caller waits for it at
//    most kServerAnswerBound. An attempt that outlives its bound keeps
//    running, and later callers on the same display wait for it (again at
//    most the bound) instead of starting another: there is never more than
//    one, and its connection goes to the first caller after the server
//    answered after all.
//  - While a ServerWait is alive, a watchdog thread keeps the time. When the
//    bound passes, it shuts down the sockets of every open connection: xcb's
//    blocked read or write then fails, the connection reports an error, and
//    the backend opens a new one on a later request. The server sees the
//    client go, and drops whatever it held for it (a server grab).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace x11 {

class Connection;

// The longest a helper waits for one answer of the server, or for a new
// connection: ample for a busy machine, short enough for a host's patience.
inline constexpr std::chrono::milliseconds kServerAnswerBound{5000};

// Arms the watchdog for the time it lives, unless it is armed already; the
// bound runs from the outermost ServerWait.
class ServerWait {
  public:
    ServerWait();
    ~ServerWait();
    ServerWait(const ServerWait&) = delete;
    ServerWait& operator=(const ServerWait&) = delete;
};

// The sockets the watchdog shuts down: those of the open connections.
void watchSocket(int fd);
void unwatchSocket(int fd);

// Runs `open` on a thread of its own and waits for it at most `bound`;
// nullptr when it failed or did not end in time. `display` names the
// server, so that a hung attempt holds back only attempts on that server.
std::shared_ptr<Connection> openWithin(const std::string& display,
                                       std::function<std::shared_ptr<Connection>()> open,
                                       std::chrono::milliseconds bound = kServerAnswerBound);

}  // namespace x11
