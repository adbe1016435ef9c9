// modeler: runs one plug-in command on a mesh file, lists a module's panel controls, summarises
// scene files and writes sample meshes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_api.h"
#include "modeler/cli.h"
#include "modeler/file_checks.h"
#include "modeler/host.h"
#include "modeler/large_page_heap.h"
#include "modeler/layer_output.h"
#include "modeler/module.h"
#include "modeler/runner.h"
#include "modeler/scene_io.h"
#include "modeler/stdout_redirect.h"
#include "modeler/text_fields.h"

namespace {

using namespace modeler;
using namespace modeler::cli;

// Printed on stderr with a usage exit when no command is given, and on stdout with a success exit
// for --help or -h.
const char* kMainHelp =
    "usage: modeler COMMAND ...\n"
    "\n"
    "  run MODULE INPUT [options]   run one command module on a mesh file\n"
    "  tool MODULE INPUT [STEP...]  run an interactive tool on a mesh file through a sequence of steps\n"
    "  controls MODULE [INPUT]      list the controls the module's panel builds, with their defaults\n"
    "  info FILE                    summarise a scene file\n"
    "  sample NAME -o FILE          write a sample mesh (plane-with-holes, cube, cube-uv, two-rims, torus,\n"
    "                               attributes)\n"
    "\n"
    "MODULE is a name found in the build's module folder, or a path to a module file.\n"
    "Files: .obj and .off are read; .obj and .json (the lossless scene) are written and read.\n"
    "'modeler COMMAND --help' tells more.\n";

const char* kRunHelp =
    "usage: modeler run MODULE INPUT [-o OUTPUT] [--layer N|all] [--set \"Label=value\"]... [--args \"text\"]\n"
    "                   [--select points:LIST|polygons:LIST|surface:NAME]... [--foreground LAYERS]\n"
    "                   [--background LAYERS] [--unnamed] [--cancel] [--stop-at-step N] [--seed N]\n"
    "                   [--verbose]\n"
    "\n"
    "Loads INPUT, runs MODULE's command on it and prints a one-line summary of what changed, layer by layer.\n"
    "  -o OUTPUT        write the result (.json or .obj) when the command returns 0; a %L in the name writes\n"
    "                   one file per layer (out-%L.obj: out-1.obj, out-2.obj, ...)\n"
    "  --layer N|all    the layers the output holds: by default those in the foreground when the command\n"
    "                   ends (a command that makes new layers leaves its last result there)\n"
    "  --set L=V        answer the panel control labelled L with V (a button label presses it); a label the\n"
    "                   panel lacks or a value it refuses cancels the panel: nothing is computed\n"
    "  --args TEXT      the command's argument text\n"
    "  --select ...     replace the selection: points:0,4,7-9  polygons:1-3  polygons:all  surface:Default\n"
    "  --foreground L   the input's foreground layers (the first is the one worked on): 1,3 or 2-4\n"
    "  --background L   the input's background layers (\"\" for none)\n"
    "  --unnamed        the object has no name, as one never saved\n"
    "  --cancel         answer the panel with cancel\n"
    "  --stop-at-step N the progress monitor answers \"stop\" at its N-th step\n"
    "  --seed N         seed the modules' random generator, 0..4294967295 (sets MESHTOOLS_SEED)\n"
    "  --verbose        show what the module prints for its developers (on stderr); otherwise it is\n"
    "                   discarded, as a desktop host discards it\n"
    "Messages are printed to stderr as \"info: ...\" and \"error: ...\", with advice where the tool knows\n"
    "what a message means (\"nothing was mapped: ...\"). Input, options and output are checked before the\n"
    "command runs. An OBJ holds the current UV map, or the one the command wrote if it left it unselected.\n"
    "Exit status: 0 done, 1 the command returned non-zero or its result holds a value a file cannot hold (not\n"
    "finite, or beyond the float range; nothing written), 2 bad arguments or input (nothing written; e.g. --layer\n"
    "names a layer the result leaves empty), 3 the command ran but changed nothing (e.g. nothing was mapped; the\n"
    "output, if asked for, is written). An output of several files is written whole or not at all.\n";

const char* kControlsHelp =
    "usage: modeler controls MODULE [INPUT]\n"
    "\n"
    "Activates MODULE on INPUT (by default a small sample scene), answers its panel with cancel and\n"
    "lists the controls it built: label, kind and default value (and the items of lists). For a tool,\n"
    "lists the panel it shows when it is chosen; \"--\" marks the end of a group of controls.\n";

const char* kInfoHelp =
    "usage: modeler info FILE\n"
    "\n"
    "Summarises a scene file: layers with their points and polygons, surfaces with their colour map and\n"
    "texture layers, vertex maps, current maps and the selection.\n";

const char* kSampleHelp =
    "usage: modeler sample NAME -o FILE\n"
    "\n"
    "Writes a sample mesh: plane-with-holes (a grid with two holes), cube (closed), cube-uv (the cube with a\n"
    "UV map, one island per face), two-rims (an open tube), torus (closed), attributes (a small grid with two\n"
    "surfaces, colour maps, two UV maps with seams and texture layers, weight, morph, subpatch-weight and\n"
    "selection-set maps, part and colour tags, one quad among triangles).\n";

// argv[1] is "run", so options start at index 2. The order of steps is: parse the options, check
// the argument text, possibly restart, load the module while reading the input, check the output,
// run the module, report, and write the files.
int runCommand(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::fputs(kRunHelp, stdout);
    return kExitOk;
  }
  std::vector<std::string> positional;
  InputOptions input;
  std::string output, argument, error;
  bool outputGiven = false;
  OutputLayers outputLayers;
  PanelScript script;
  bool verbose = false;
  int32_t stopAtStep = 0;
  for (int i = 2; i < argc; ++i) {
    std::string option = argv[i];
    // Takes the next argument as the option's value by advancing `i`, and fails when the option is
    // the last word. An empty value passes here, so each caller decides whether "" is allowed.
    auto value = [&](std::string* target) {
      if (i + 1 >= argc) return false;
      *target = argv[++i];
      return true;
    };
    std::string text;
    if (option == "-o") {
      if (!value(&output) || output.empty()) return usageError("-o needs a file name", kRunHelp);
      outputGiven = true;
    } else if (option == "--layer") {
      if (!value(&text)) return usageError("--layer needs a layer number or \"all\"", kRunHelp);
      if (!parseOutputLayers(text, &outputLayers, &error)) return usageError(error, kRunHelp);
    } else if (option == "--foreground") {
      // The foreground must name something, while the background may be "" for none.
      // backgroundGiven separates an explicit "" from an option never given.
      if (!value(&input.foreground) || input.foreground.empty())
        return usageError("--foreground needs layer numbers", kRunHelp);
    } else if (option == "--background") {
      if (!value(&input.background)) return usageError("--background needs layer numbers (or \"\")", kRunHelp);
      input.backgroundGiven = true;
    } else if (option == "--unnamed") {
      input.unnamed = true;
    } else if (option == "--set") {
      if (!value(&text) || text.find('=') == std::string::npos)
        return usageError("--set needs \"Label=value\"", kRunHelp);
      // The text is split at the first '=', so "Size=a=b" answers the label "Size" with "a=b".
      script.answers.emplace_back(text.substr(0, text.find('=')), text.substr(text.find('=') + 1));
    } else if (option == "--args") {
      if (!value(&argument)) return usageError("--args needs a text", kRunHelp);
    } else if (option == "--select") {
      if (!value(&text)) return usageError("--select needs points:LIST, polygons:LIST or surface:NAME", kRunHelp);
      input.selections.push_back(text);
    } else if (option == "--cancel") {
      script.cancel = true;
    } else if (option == "--stop-at-step") {
      // stopAtStep stays 0 when the option is absent, and a given value below 1 is refused.
      if (!value(&text) || !parseInteger32(text, &stopAtStep) || stopAtStep < 1)
        return usageError("--stop-at-step needs a step number from 1", kRunHelp);
    } else if (option == "--verbose") {
      verbose = true;
    } else if (option == "--seed") {
      if (!value(&text)) return usageError("--seed needs a number", kRunHelp);
      if (!parseSeed(text, &error)) return usageError(error, kRunHelp);
      // This is set while parsing, before the restart below. execve copies environ, so the
      // restarted program sees the seed too.
      setenv("MESHTOOLS_SEED", text.c_str(), 1);
    } else if (!option.empty() && option[0] == '-') {
      return usageError("unknown option " + option, kRunHelp);
    } else {
      positional.push_back(option);
    }
  }
  // Exactly MODULE and INPUT are needed; a third word or a missing one is a usage error.
  if (positional.size() != 2) return usageError("run needs MODULE and INPUT", kRunHelp);
  input.path = positional[1];
  // Everything that can be found wrong is found before the command runs.
  const std::string argumentProblem = argumentFileProblem(argument);
  if (!argumentProblem.empty()) return usageError("--args: " + argumentProblem, kRunHelp);
  // Before the module's thread starts: a large input runs with the heap on large pages.
  restartWithLargePageHeapFor(input.path, argv);
  // The module opens while the input is read; a bad input is still the error reported first.
  ModuleLoading loading(modulePath(positional[0]));
  Scene scene;
  if (!prepareInput(input, &scene, &error)) return inputError(error);
  if (outputGiven && !checkOutput(output, outputLayers, scene, &error)) return inputError(error);
  std::unique_ptr<Module> module = loading.take(&error);
  if (!module) return inputError(error);

  // The scene moves into the host, and the result is read back later through host.scene().
  Host host(std::move(scene));
  host.panelScript = script;
  host.monitorStopAtStep = uint32_t(stopAtStep);
  host.echoMessages = true;
  host.showProgress = true;
  RunChanges changes;
  {
    // The redirect is scoped, so stdout is restored before the summary line is printed.
    StdoutRedirect quiet(verbose);
    changes = runModule(host, *module, argument);
  }
  reportHostTrouble(host);
  for (const std::string& problem : host.scriptErrors) std::fprintf(stderr, "modeler: %s\n", problem.c_str());
  const ServerEntry* server = module->findServer(kClassCommandSequence);
  std::printf("%s\n", describeChanges(server != nullptr ? server->serverName : positional[0], changes).c_str());
  // Panel script errors take precedence over the command's own result, giving exit 2 before exit 1
  // is considered.
  if (!host.scriptErrors.empty()) return kExitUsage;
  if (changes.result != 0) return kExitResult;
  // Advice is printed only when the command returned 0.
  for (const std::string& advice : adviceForMessages(host.messages))
    std::fprintf(stderr, "modeler: %s\n", advice.c_str());
  if (outputGiven) {
    // Files are written before the unchanged test, so an output that was asked for exists even
    // when the exit status is kExitUnchanged.
    const int written = writeResultFiles(output, outputLayers, host.scene(), changes.uvMapsWritten);
    if (written != kExitOk) return written;
  }
  if (!changes.changed) {
    std::fprintf(stderr, "modeler: the command changed nothing\n");
    return kExitUnchanged;
  }
  return kExitOk;
}

int controlsCommand(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::fputs(kControlsHelp, stdout);
    return kExitOk;
  }
  // argc 3 means MODULE alone, and argc 4 means MODULE and INPUT.
  if (argc != 3 && argc != 4) return usageError("controls needs MODULE and takes an INPUT", kControlsHelp);
  std::string error;
  std::unique_ptr<Module> module = Module::load(modulePath(argv[2]), &error);
  if (!module) {
    std::fprintf(stderr, "modeler: %s\n", error.c_str());
    return kExitUsage;
  }
  Scene scene;
  if (argc == 4 ? !readSceneFile(argv[3], &scene, &error) : !makeSampleScene("cube", &scene)) return inputError(error);
  // A module with a mesh-edit tool server and no command-sequence server gets its tool panel
  // listed instead.
  if (module->findServer(kClassCommandSequence) == nullptr && module->findServer(kClassMeshEditTool) != nullptr)
    return listToolControls(*module, std::move(scene));
  Host host(std::move(scene));
  // The panel is answered with cancel, so it is built and recorded but nothing is computed.
  host.panelScript.cancel = true;
  runModule(host, *module);
  reportHostTrouble(host);
  const ServerEntry* server = module->findServer(kClassCommandSequence);
  // printPanels returning false means no panel was recorded, and the server's name is used when
  // one is found.
  if (!printPanels(host)) std::printf("%s builds no panel\n", server != nullptr ? server->serverName : argv[2]);
  return kExitOk;
}

int infoCommand(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::fputs(kInfoHelp, stdout);
    return kExitOk;
  }
  if (argc != 3) return usageError("info needs FILE", kInfoHelp);
  Scene scene;
  std::string error;
  if (!readSceneFile(argv[2], &scene, &error)) return inputError(error);
  std::fputs(describeScene(scene).c_str(), stdout);
  return kExitOk;
}

int sampleCommand(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::fputs(kSampleHelp, stdout);
    return kExitOk;
  }
  // The layout is fixed: NAME must be argv[2] and "-o" exactly argv[3], so "sample -o FILE NAME"
  // is refused.
  if (argc != 5 || std::strcmp(argv[3], "-o") != 0) return usageError("sample needs NAME -o FILE", kSampleHelp);
  Scene scene;
  if (!makeSampleScene(argv[2], &scene))
    return usageError(std::string("no sample is named \"") + argv[2] + "\" (" + sampleSceneNames() + ")", kSampleHelp);
  std::string error;
  // A write failure here exits with kExitUsage, not with the input-error path used by the other
  // commands.
  if (!writeSceneFile(argv[4], scene, &error)) {
    std::fprintf(stderr, "modeler: %s\n", error.c_str());
    return kExitUsage;
  }
  std::printf("wrote %s (%zu points, %zu polygons)\n", argv[4], scene.points.size(), scene.polygons.size());
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // With no command, the main help goes to stderr and the exit is a usage error; an explicit
  // --help or -h exits with success.
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kMainHelp, argc < 2 ? stderr : stdout);
    return argc < 2 ? kExitUsage : kExitOk;
  }
  std::string command = argv[1];
  if (command == "run") return runCommand(argc, argv);
  if (command == "tool") return toolCommand(argc, argv);
  if (command == "controls") return controlsCommand(argc, argv);
  if (command == "info") return infoCommand(argc, argv);
  if (command == "sample") return sampleCommand(argc, argv);
  // Any command name other than the five dispatched above is a usage error shown with the main
  // help.
  return usageError("unknown command \"" + command + "\"", kMainHelp);
}
