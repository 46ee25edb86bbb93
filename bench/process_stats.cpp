// SPDX-License-Identifier: Apache-2.0
#include "bench/process_stats.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace bench {

// Reads one process's figures from text files under /proc. cpuMillis() starts after the last ')'
// because the command name may itself hold spaces or parentheses, then turns clock ticks into
// milliseconds: 250 ticks at 100 a second give 2500.
double cpuMillis(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // After the command name in parentheses: state is field 3, utime 14,
    // stime 15.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14) {
            ticks += std::stod(field);
        }
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string peakMemory(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches only at the start of the line.
        if (line.rfind("VmHWM:", 0) == 0) {
            // The label takes 6 characters, so "VmHWM:\t 19044 kB" yields "19044 kB".
            const auto digits = line.find_first_not_of(" \t", 6);
            return line.substr(digits == std::string::npos ? 6 : digits);
        }
    }
    return "?";
}

}  // namespace bench
