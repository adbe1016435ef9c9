// Pieces the `modeler` tool's commands share (main.cpp, tool_cli.cpp). Part of the executable only.
#pragma once

#include <string>
#include <vector>

#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"

namespace modeler::cli {

constexpr int kExitOk = 0;
constexpr int kExitResult = 1;   // the command's result was not 0, or the tool misbehaved
constexpr int kExitUsage = 2;    // bad arguments, unreadable input, module not loadable, refused step

// Whether any argument after the command is --help or -h.
bool wantsHelp(int argc, char** argv);
// Prints "modeler: message" and the help text on stderr; returns kExitUsage.
int usageError(const std::string& message, const char* help);
// Prints "modeler: message" on stderr; returns kExitUsage.
int inputError(const std::string& message);
// Replaces the selection: points:0,4,7-9  polygons:1-3  surface:NAME; false with *error.
bool applySelection(Scene& scene, const std::vector<std::string>& selections, std::string* error);
// Prints the host's refused calls on stderr ("host: ...").
void reportHostTrouble(const Host& host);
// Writes the output scene; prints "wrote PATH" on stderr. Returns kExitOk or kExitUsage.
int writeOutput(const std::string& path, const Scene& scene);
// Prints the panels the host showed: label, kind, value and items of every control; false when none
// was shown.
bool printPanels(const Host& host);

// `modeler tool ...`.
int toolCommand(int argc, char** argv);
// Lists the panel of the module's tool activated on the scene (for `modeler controls`).
int listToolControls(const Module& module, Scene scene);

}  // namespace modeler::cli
