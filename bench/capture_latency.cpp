// SPDX-License-Identifier: Apache-2.0
// End-to-end capture latency of a running peerlet: the time from writing a
// request line to reading its response line, on the display in DISPLAY.
// Prints median and max over the runs and the helper's peak memory (VmHWM).
// Usage: capture_latency PEERLET DISPLAY_ID [RUNS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/process_stats.h"

// Starts the given program with its stdin and stdout on two pipes, sends it one capture request at
// a time and times each until the answer line has been read. Three untimed requests come first;
// the rest fill a list that is sorted for the median and the maximum. CPU time and peak memory are
// read while the process still exists, before its input is closed and it is waited for.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PEERLET DISPLAY_ID [RUNS]\n", argv[0]);
        return 2;
    }
    int runs = argc > 3 ? std::stoi(argv[3]) : 50;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        return 1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        // A copy of the write end left open in the child would keep it from seeing end of input
        // when the parent closes its own.
        close(in[1]);
        close(out[0]);
        execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    // With this end open here, getline would block instead of reporting end of file once the child
    // is gone.
    close(out[1]);
    FILE* responses = fdopen(out[0], "r");
    std::vector<double> millis;
    std::string size;
    char* line = nullptr;
    std::size_t capacity = 0;
    double cpuStart = 0;
    for (int i = -3; i < runs; ++i) {  // three warm-up requests
        if (i == 0) {
            // Taken after the warm-up requests, so that start-up and warming do not count in the
            // CPU time per capture.
            cpuStart = bench::cpuMillis(pid);
        }
        std::string request = "{\"id\":" + std::to_string(i + 10) +
                              ",\"op\":\"capture\",\"displayId\":\"" + argv[2] +
                              "\",\"maxWidth\":1920,\"maxHeight\":1200,\"quality\":60}\n";
        auto start = std::chrono::steady_clock::now();
        if (write(in[1], request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            return 1;
        }
        // At end of file this gives -1, which becomes an empty response below and takes the
        // failure path.
        ssize_t got = getline(&line, &capacity, responses);
        auto end = std::chrono::steady_clock::now();
        std::string response(line, got > 0 ? static_cast<std::size_t>(got) : 0);
        if (response.find("\"ok\":true") == std::string::npos) {
            std::fprintf(stderr, "capture failed: %.200s\n", response.c_str());
            return 1;
        }
        if (i >= 0) {
            millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        auto w = response.find("\"width\":");
        auto h = response.find("\"height\":");
        // 8 and 9 are the lengths of the quoted keys with their colons:
        // "width":1920,"height":1080} gives 1920x1080.
        size = response.substr(w + 8, response.find_first_of(",}", w) - w - 8) + "x" +
               response.substr(h + 9, response.find_first_of(",}", h) - h - 9);
    }
    std::string hwm = bench::peakMemory(pid);
    double cpuPerCapture = (bench::cpuMillis(pid) - cpuStart) / runs;
    close(in[1]);
    int status;
    waitpid(pid, &status, 0);
    std::sort(millis.begin(), millis.end());
    std::printf(
        "peerlet   image %-9s median %7.2f ms  max %7.2f ms  cpu %5.2f ms/capture  peak memory "
        "%s\n",
        size.c_str(), millis[millis.size() / 2], millis.back(), cpuPerCapture, hwm.c_str());
    std::free(line);
    return 0;
}
