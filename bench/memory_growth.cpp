// SPDX-License-Identifier: Apache-2.0
// Whether the helpers' memory stays flat: each kind of request is sent many
// times to one running helper over pipes, and its resident memory is read
// after a warm-up and again at the end. Growth per request beyond noise is a
// leak. Kinds that need a display run on a private Xvfb.
//   memory_growth [requests-per-kind]    (default 100000)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/display_id.h"
#include "tests/support/piped_child.h"
#include "tests/support/xvfb.h"

namespace {

using std::chrono::seconds;
using test_support::PipedChild;

// Resident set size from the kernel's per-process status file, in KiB; -1 when the file cannot be
// opened or holds no VmRSS line, as once the process has exited. It therefore has to be called
// while the child still runs.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // The number follows the six characters of the label; stol skips the blanks before it
            // and stops at the unit after it, so "VmRSS:   5124 kB" gives 5124.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

struct Kind {
    const char* name;
    const char* program;
    std::string request;  // one line, without its line feed
    int share;            // requests = total / share (slow kinds run fewer)
    bool needsDisplay;
};

// Puts the id in front by dropping the opening brace and writing a new one: {"op":"move"} with 7
// becomes {"id":7,"op":"move"} and a line feed. The request has to begin with a brace and hold at
// least one member, or the comma would leave broken JSON.
std::string withId(const std::string& request, long id) {
    return R"({"id":)" + std::to_string(id) + "," + request.substr(1) + "\n";
}

// Sends `count` requests in windows of `window`, reading every answer;
// counts the answers that are successes, or -1 when an answer is missing.
long send(PipedChild& child, const Kind& kind, long first, long count, long window) {
    long successes = 0;
    for (long done = 0; done < count;) {
        const long batch = std::min(window, count - done);
        std::string lines;
        for (long i = 0; i < batch; ++i) {
            lines += withId(kind.request, first + done + i);
        }
        // A whole window is written before its answers are read, so the window bounds what can
        // pile up in the two pipes.
        child.write(lines);
        std::string out = child.readLines(static_cast<std::size_t>(batch), seconds(120));
        // One line is owed for each request, whether it succeeds or is refused, so any other
        // number of line feeds ends the run with -1.
        if (static_cast<long>(std::count(out.begin(), out.end(), '\n')) != batch) {
            return -1;
        }
        for (std::size_t at = 0; (at = out.find(R"("ok":true)", at)) != std::string::npos; ++at) {
            ++successes;
        }
        done += batch;
    }
    return successes;
}

// A window for captures to show: a capture of a desktop without any
// application is refused.
pid_t startClock(const std::string& display) {
    // The caller owns the returned process and has to kill and reap it. DISPLAY is set after the
    // fork, so this program's own environment stays as it was.
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 1);
        ::dup2(quiet, 2);
        ::execlp("xclock", "xclock", "-geometry", "300x300+10+10", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    const long total = argc > 1 ? std::stol(argv[1]) : 100000;
    const std::string records =
        R"([{"pid":300,"scName":"Bitwarden"},{"pid":8,"scName":"Editor","path":"/usr/bin/editor"},)"
        R"({"pid":9,"localizedName":"Quorvane Helper","scBundleId":"com.quorvane.helper"}])";
    const std::vector<Kind> kinds = {
        {"peerlet plan_records", PEERLET_PROGRAM,
         R"({"op":"plan_records","ownerPID":500,"records":)" + records + R"(,"after":)" + records +
             R"(,"orphans":)" + records + "}",
         1, false},
        {"peerlet plan_live_records", PEERLET_PROGRAM,
         R"({"op":"plan_live_records","ownerPID":500,"records":)" + records + "}", 1, false},
        {"peerlet undecodable line", PEERLET_PROGRAM, R"({"op":"plan_records","records":{}})", 1,
         false},
        {"peerlet capture 640x400", PEERLET_PROGRAM,
         R"({"op":"capture","displayId":")" + bench::displayIdOf("screen") +
             R"(","maxWidth":640,"maxHeight":400,"quality":50})",
         100, true},
        {"pokelet key_plan", POKELET_PROGRAM, R"({"op":"key_plan","keys":["cmd","shift","k"]})", 1,
         false},
        {"pokelet live_key_plan", POKELET_PROGRAM,
         R"({"op":"live_key_plan","code":"KeyA","modifiers":1,"text":"A"})", 1, false},
        {"pokelet invalid line", POKELET_PROGRAM, R"({"op":"x","id":[1,{"a":"\u00e9"}]})", 1,
         false},
        {"pokelet permissions", POKELET_PROGRAM, R"({"op":"permissions"})", 1, true},
        {"pokelet display_is_asleep", POKELET_PROGRAM,
         R"({"op":"display_is_asleep","displayId":0})", 1, true},
        {"pokelet session_locked", POKELET_PROGRAM, R"({"op":"session_locked"})", 1, true},
        {"pokelet move", POKELET_PROGRAM, R"({"op":"move","x":10,"y":20})", 1, true},
        {"pokelet key (fixed pauses)", POKELET_PROGRAM, R"({"op":"key","keys":["shift","a"]})", 100,
         true},
        {"pokelet click (fixed pauses)", POKELET_PROGRAM, R"({"op":"click","x":10,"y":20})", 100,
         true},
        {"pokelet type 8 chars (fixed pauses)", POKELET_PROGRAM,
         R"({"op":"type","text":"abc é中ß"})", 200, true},
    };

    test_support::XvfbOptions screen;
    screen.width = 1280;
    screen.height = 800;
    test_support::Xvfb xvfb(screen);
    if (!xvfb.running()) {
        std::cerr << "Xvfb did not start\n";
        return 1;
    }
    const pid_t clock = startClock(xvfb.display());
    std::cout << "kind | requests | successes | RSS after warm-up (KiB) | RSS at end (KiB) | "
                 "growth per request (bytes)\n";
    int status = 0;
    for (const Kind& kind : kinds) {
        // Slow kinds are cut by their share but never below 100 requests: with the default total a
        // share of 200 gives 500 and a warm-up of 50, while a total of 1000 would give 5 and is
        // raised to 100.
        const long count = std::max(total / kind.share, 100L);
        const long warmUp = std::max(count / 10, 10L);
        // Kinds with a share above 1 go one request at a time, so the 120-second wait in send()
        // covers a single slow request rather than a hundred.
        const long window = kind.share > 1 ? 1 : 100;
        std::vector<std::string> environment{"DISPLAY=" + xvfb.display()};
        if (!kind.needsDisplay) {
            environment = {"DISPLAY=:65535"};  // no server: the answers need none
        }
        PipedChild child(kind.program, {}, environment);
        const bool warmed = send(child, kind, 1, warmUp, window) >= 0;
        const long start = residentKiB(child.pid());
        // Ids go on from where the warm-up stopped. A failed warm-up skips the main run and is
        // passed on as -1.
        const long successes = warmed ? send(child, kind, warmUp + 1, count, window) : -1;
        // Read before finish(), because an ended process has no resident memory to report.
        const long end = residentKiB(child.pid());
        test_support::Ending ending = child.finish(seconds(30));
        // Zero successes is no failure here, since a refusal is an answer too. After a failure the
        // remaining kinds still run.
        if (successes < 0 || ending.exitStatus != 0) {
            std::cerr << kind.name << ": not every request was answered\n";
            status = 1;
        }
        // Growth covers the counted requests only, not the warm-up: 200 KiB more after 100000
        // requests print as 2.048 bytes each.
        std::cout << kind.name << " | " << count << " | " << successes << " | " << start << " | "
                  << end << " | " << std::fixed << std::setprecision(3)
                  << static_cast<double>(end - start) * 1024.0 / static_cast<double>(count) << "\n";
    }
    ::kill(clock, SIGTERM);
    ::waitpid(clock, nullptr, 0);
    // Memory growth does not alter the exit status; it shows only in the last column.
    return status;
}
