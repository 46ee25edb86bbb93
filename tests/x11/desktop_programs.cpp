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

std::uint32_t setRootBackground(const ::x11::Connection& c, std::uint32_t color) {
    xcb_connection_t* conn = c.get();
    xcb_pixmap_t tile = xcb_generate_id(conn);
    xcb_create_pixmap(conn, c.rootDepth(), tile, c.root(), 64, 64);
    xcb_gcontext_t gc = xcb_generate_id(conn);
    xcb_create_gc(conn, gc, tile, XCB_GC_FOREGROUND, &color);
    xcb_rectangle_t all{0, 0, 64, 64};
    xcb_poly_fill_rectangle(conn, tile, gc, 1, &all);
    xcb_free_gc(conn, gc);
    xcb_atom_t property = ::x11::internAtom(c, "_XROOTPMAP_ID");
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, c.root(), property, XCB_ATOM_PIXMAP, 32, 1,
                        &tile);
    xcb_change_window_attributes(conn, c.root(), XCB_CW_BACK_PIXMAP, &tile);
    xcb_clear_area(conn, 0, c.root(), 0, 0, 0, 0);
    c.sync();
    return tile;
}

bool setRootBackgroundAndQuit(const std::string& display, std::uint32_t color) {
    pid_t pid = fork();
    if (pid == 0) {
        auto c = ::x11::Connection::open(display.c_str());
        if (!c) {
            _exit(1);
        }
        xcb_set_close_down_mode(c->get(), XCB_CLOSE_DOWN_RETAIN_PERMANENT);
        setRootBackground(*c, color);
        _exit(0);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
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
