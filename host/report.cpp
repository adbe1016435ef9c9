#include "host/report.h"

#include "host/platform.h"

namespace host {

namespace {
// Built when the module loads, destroyed when it unloads, never opened.
std::ofstream moduleDiagnosticStream;
}  // namespace

int showMessageBox(const char* text) {
  return platform::messageBox(text, "LightWave Plugin", platform::kMessageBoxOk | platform::kMessageBoxTaskModal);
}

std::ofstream& diagnosticStream() { return moduleDiagnosticStream; }

void openDebugConsole() {}

}  // namespace host
