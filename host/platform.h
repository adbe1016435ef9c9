// The few operating-system calls the modules make, behind one small layer.
#pragma once

#include <cstddef>
#include <string>

namespace host {
namespace platform {

constexpr unsigned kMessageBoxOk = 0x0;
constexpr unsigned kMessageBoxTaskModal = 0x2000;

// Shows a message box with text and caption; returns its answer (1 = OK). On Linux writes
// "<caption>: <text>" as one line to standard error and returns 1.
int messageBox(const char* text, const char* caption, unsigned style);

// Writes the text to the debugger's output (on Linux: standard error).
void debugOutput(const char* text);

// Value of an environment variable, or null when it is not set.
const char* environmentValue(const char* name);

// The user's profile folder: "USERPROFILE", else (on Linux) "HOME"; null when neither is set.
const char* userProfileFolder();

// The folder separator of edge data and other paths the modules build ('\\' on Windows, '/' else).
char pathSeparator();

// Asks for the whole 2 MB stretches of [data, data + bytes) to be backed by large pages when first
// touched (Linux: transparent huge pages on request), so that an array a run fills from start to
// end takes one page fault per 2 MB instead of one per 4 KB; a fault here is costly. `bytes` is
// the part the caller is sure to fill: a large page touched only in part still takes all its 2 MB,
// and the stretch cut off at either end keeps small pages. A hint only: nothing changes where it is
// refused, and room never touched still takes no memory.
void adviseLargePages(const void* data, size_t bytes);

// Gives the memory of the whole pages (of the system's page size) inside [data, data + bytes) back
// to the system: an array's room that holds nothing any more. Their contents are lost (they read as
// zeros when touched again, and take memory again then); the parts of pages cut off at either end
// are kept. A hint only where the system has no such call.
void releasePages(void* data, size_t bytes);

}  // namespace platform
}  // namespace host
