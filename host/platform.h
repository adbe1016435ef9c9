// The few operating-system calls the modules make, behind one small layer.
#pragma once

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

}  // namespace platform
}  // namespace host
