// Pieces the `modeler` tool's commands share (main.cpp, tool_cli.cpp). Part of the executable only.
#pragma once

#include <string>
#include <vector>

#include "modeler/host.h"
#include "modeler/layer_output.h"
#include "modeler/module.h"
#include "modeler/scene.h"

namespace modeler::cli {

constexpr int kExitOk = 0;
constexpr int kExitResult = 1;   // the command's result was not 0, or the tool misbehaved
constexpr int kExitUsage = 2;    // bad arguments, unreadable input, module not loadable, refused step
constexpr int kExitUnchanged = 3;   // `run`: the command returned 0 but changed nothing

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
// The input file and what the command line sets in it before a command runs.
struct InputOptions {
  std::string path;
  std::string foreground, background;   // layer lists as given ("1,3", "2-4"); empty: as the file says
  bool backgroundGiven = false;         // --background "" clears the background layers
  std::vector<std::string> selections;  // points:LIST, polygons:LIST, surface:NAME
  bool unnamed = false;                 // the object has no name, as one never saved
};
// Reads the input file and applies the options; false with *error (the file's own message, or what
// is wrong with an option).
bool prepareInput(const InputOptions& options, Scene* scene, std::string* error);
// Checks a --seed value: a whole number 0..4294967295, as the modules' random generator takes it.
bool parseSeed(const std::string& text, std::string* error);

// Writes a command's result as asked (its layers; one file per layer with "%L"), with the UV map the
// command wrote when it left it unselected (uvMapsWritten: names of the "TXUV" maps its kept edits
// wrote), and says on stderr what was written (stdout keeps the one summary line). All or nothing;
// returns kExitOk, kExitResult when the result holds a value no file may hold (not finite, beyond
// the float range), or kExitUsage when a file cannot be written or a chosen layer is empty, with the
// message printed.
int writeResultFiles(const std::string& path, const OutputLayers& layers, const Scene& scene,
                     const std::vector<std::string>& uvMapsWritten);

// The summary of `modeler info`: layers with their points and polygons, surfaces with their colour
// map and texture layers, vertex maps, current maps and the selection.
std::string describeScene(const Scene& scene);
// Plain advice for the messages a command showed ("nothing was mapped: ..."), one line each; empty
// when none of them is one the tool knows.
std::vector<std::string> adviceForMessages(const std::vector<MessageRecord>& messages);
// Prints the panels the host showed: label, kind, value and items of every control; false when none
// was shown.
bool printPanels(const Host& host);

// `modeler tool ...`.
int toolCommand(int argc, char** argv);
// Lists the panel of the module's tool activated on the scene (for `modeler controls`).
int listToolControls(const Module& module, Scene scene);

}  // namespace modeler::cli
