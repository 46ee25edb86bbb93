// SPDX-License-Identifier: Apache-2.0
#include "tests/x11/desktop_programs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/res.h>

#include <optional>

#include "tests/support/isolation.h"
#include "x11/client_pids.h"
#include "x11/queries.h"
#include "x11/reply.h"

namespace x11_test {

Background::Background(const std::vector<std::string>& argv, const std::string& display) {
    std::vector<std::string> env = test_support::environmentWithout({"DISPLAY=" + display});
    pid_ = fork();
    if (pid_ == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> args, envp;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        for (const auto& e : env) {
            envp.push_back(const_cast<char*>(e.c_str()));
        }
        envp.push_back(nullptr);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
}

Background::~Background() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
    }
}

int damageObjectsOf(const ::x11::Connection& watcher, pid_t pid) {
    xcb_connection_t* conn = watcher.get();
    ::x11::Reply<xcb_res_query_clients_reply_t> clients(
        xcb_res_query_clients_reply(conn, xcb_res_query_clients(conn), nullptr));
    if (!clients) {
        return -1;
    }
    std::vector<xcb_window_t> bases;
    for (auto it = xcb_res_query_clients_clients_iterator(clients.get()); it.rem > 0;
         xcb_res_client_next(&it)) {
        bases.push_back(it.data->resource_base);
    }
    const ::x11::ClientPids pids = ::x11::ClientPidQuery(watcher, bases).collect();
    std::optional<std::uint32_t> base;
    for (xcb_window_t b : bases) {
        if (pids.of(b) == pid) {
            base = b;
        }
    }
    if (!base) {
        return -1;
    }
    ::x11::Reply<xcb_res_query_client_resources_reply_t> resources(
        xcb_res_query_client_resources_reply(conn, xcb_res_query_client_resources(conn, *base),
                                             nullptr));
    xcb_atom_t damage = ::x11::internAtom(watcher, "DamageExt");
    if (!resources) {
        return -1;
    }
    for (auto it = xcb_res_query_client_resources_types_iterator(resources.get()); it.rem > 0;
         xcb_res_type_next(&it)) {
        if (it.data->resource_type == damage) {
            return static_cast<int>(it.data->count);
        }
    }
    return 0;
}

}  // namespace x11_test
