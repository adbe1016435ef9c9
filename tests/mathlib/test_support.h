#pragma once
// Helpers shared by the math library tests: capture of FILE* output and of stderr.
#include <cstdio>
#include <functional>
#include <string>

namespace mathlib_test {

// Runs fn with a memory-backed FILE* and returns everything written to it.
std::string captureFile(const std::function<void(FILE*)>& fn);
// Runs fn and returns what it wrote to stderr.
std::string captureStderr(const std::function<void()>& fn);
// Runs fn and returns what it wrote to stdout.
std::string captureStdout(const std::function<void()>& fn);

}  // namespace mathlib_test
