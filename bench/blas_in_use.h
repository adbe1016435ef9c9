// The BLAS library this process actually runs SuperLU's dense kernels on, for the benchmarks'
// first line: Debian switches libblas.so.3 by update-alternatives (scripts/setup.sh selects
// OpenBLAS), and LD_LIBRARY_PATH can override it, so the figures say which one they measured.
#pragma once

#include <fstream>
#include <string>

namespace bench_blas {

// The file behind the first mapping whose name holds "openblas", "blis" or "libblas", or
// "none loaded" (a module not yet loaded has not brought SuperLU in).
inline std::string blasInUse() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    const std::string::size_type slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string path = line.substr(slash);
    if (path.find("openblas") != std::string::npos || path.find("blis") != std::string::npos ||
        path.find("libblas") != std::string::npos)
      return path;
  }
  return "none loaded";
}

}  // namespace bench_blas
