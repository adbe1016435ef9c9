// Reports outside the host's message service: the out-of-memory box and the diagnostic stream.
#pragma once

#include <fstream>

namespace host {

// Shows a task-modal message box (no owner, caption "LightWave Plugin", OK only, style 0x2000)
// with the text and returns its answer. Used only for "Memory exhausted". On Linux the text goes
// to standard error as "LightWave Plugin: <text>".
int showMessageBox(const char* text);

// The module-wide diagnostic stream: constructed when the module loads and never opened, so every
// developer line written to it is discarded.
std::ofstream& diagnosticStream();

// Attaches a console to the process for debugging (Windows only; does nothing elsewhere).
void openDebugConsole();

}  // namespace host
