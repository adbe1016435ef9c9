// Sends what the process writes to standard output elsewhere for a while: the flattening code writes
// developer lines there (a desktop host discards them), which would swamp a tool's or a benchmark's
// own report.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace modeler {

class StdoutRedirect {
 public:
  // Redirects standard output to standard error (toStderr) or to nowhere until destruction. When a
  // descriptor cannot be had, output stays where it was.
  explicit StdoutRedirect(bool toStderr = false) {
    std::cout.flush();
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int target = toStderr ? dup(STDERR_FILENO) : open("/dev/null", O_WRONLY);
    if (saved_ < 0 || target < 0 || dup2(target, STDOUT_FILENO) < 0) {
      if (saved_ >= 0) close(saved_);
      saved_ = -1;
    }
    if (target >= 0) close(target);
  }
  ~StdoutRedirect() {
    if (saved_ < 0) return;
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace modeler
