/*
 * Lets tests check output as text: code that writes to a FILE* gets an in-memory stream, and
 * stderr or stdout are captured with googletest.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace mathlib_test {

std::string captureFile(const std::function<void(FILE*)>& fn) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    fn(f);
    // Closing must come before the copy, since open_memstream only updates buffer and size on
    // flush or close.
    std::fclose(f);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::string captureStderr(const std::function<void()>& fn) {
    // Flushing before and after keeps earlier output out and brings fn's buffered output in.
    std::fflush(stderr);
    testing::internal::CaptureStderr();
    fn();
    std::fflush(stderr);
    return testing::internal::GetCapturedStderr();
}

std::string captureStdout(const std::function<void()>& fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace mathlib_test
