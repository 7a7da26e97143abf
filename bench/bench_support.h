#pragma once
// Small pieces every benchmark program uses: medians, peak memory, the shared
// test data, and running this same program again as a child process (so a
// child's peak resident memory belongs to one measured way only).
#include <algorithm>
#include <cstdio>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include <QString>

namespace bc::bench {

inline double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Peak resident memory of this process so far, in KiB.
inline long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;  // KiB on Linux
}

// The shared folder of test photos and models ($BRINDLECAST_TEST_DATA wins).
inline QString data_dir() { return qEnvironmentVariable("BRINDLECAST_TEST_DATA", BRINDLECAST_TEST_DATA); }

// The path of the running program, for starting it again as a child.
inline std::string own_path(const char* argv0) {
    char self[4096] = {0};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, size_t(n)) : std::string(argv0);
}

// Runs "'program' args..." (each argument quoted) and returns what it printed
// on standard output; empty when it could not be started.
inline std::string run_child(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "'" + program + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string out;
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

}  // namespace bc::bench
