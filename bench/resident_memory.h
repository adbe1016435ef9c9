#pragma once
// Resident memory of the benchmark process (Linux /proc), for peak-memory figures.
#include <fstream>
#include <string>

namespace bench_memory {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or 0 when it cannot be read.
inline long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
    return 0;
}

// Resets the peak resident size to the current one (Linux clear_refs 5).
inline void resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
}

}  // namespace bench_memory
