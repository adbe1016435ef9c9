// `modeler tool`: an interactive tool run on a mesh file through a sequence of steps, and the
// listing of a tool's panel for `modeler controls`.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "modeler/cli.h"
#include "modeler/large_page_heap.h"
#include "modeler/runner.h"
#include "modeler/scene_io.h"
#include "modeler/stdout_redirect.h"
#include "modeler/text_fields.h"
#include "modeler/tool_session.h"
#include "modeler/tool_steps.h"

namespace modeler::cli {

namespace {

// Printed for --help on stdout, and passed to usageError on every argument error.
const char* kToolHelp =
    "usage: modeler tool MODULE INPUT [-o OUTPUT] [options] STEP...\n"
    "\n"
    "Loads INPUT, chooses MODULE's interactive tool in host window 1 (its panel is shown), runs the\n"
    "steps in the order given, letting the tool build after each, ends the tool and prints one line:\n"
    "the activation's result, what changed, the builds run and the edits they ended, and the lines\n"
    "the tool draws at the end (seamtool: one per seam edge). A click, drag or handle after which the\n"
    "drawing is unchanged is told: \"info: the step changed no seam\".\n"
    "Steps:\n"
    "  --set \"Label=value\"       set a panel control: on/off, an item's text or index, a number; an\n"
    "                            \"angle\" control takes degrees, a \"percent\" control percent (\"10\", \"10%\")\n"
    "  --press \"Label\"           press a panel button (its callback runs)\n"
    "  --click \"AT [WORDS]\"      click at AT: point:I (point I of the mesh), edge:I-J (the edge between\n"
    "                            points I and J) or at:X,Y,Z (a position on the view line)\n"
    "  --drag \"AT AT... [WORDS]\" press at the first target, move through the others, release at the last\n"
    "  --handle \"N [WORDS]\"      drag the tool's handle N (0-based)\n"
    "  --view X,Y,Z              view direction of later clicks, drags and handles (default 0,0,-1)\n"
    "  --event NAME              a host event: drop, reset, activate (or its number)\n"
    "  --window N                choose the tool in host window N (1-4); each window keeps its state\n"
    "  WORDS: alt (the alternate mouse button), constrain, view:X,Y,Z (for this step only)\n"
    "Options:\n"
    "  -o OUTPUT         write the result (.json or .obj) when every step was taken; a %L in the name\n"
    "                    writes one file per layer\n"
    "  --drawing FILE.obj  write what the tool draws at the end (seamtool: its seam edges) as OBJ \"l\"\n"
    "                    elements over the mesh's points (\"v\" lines in point order), to view in any viewer\n"
    "  --layer N|all     the layers the output holds: by default those in the foreground at the end\n"
    "  --select ...      replace the selection first: points:0,4,7-9  polygons:1-3  surface:Default\n"
    "  --foreground L    the input's foreground layers (1,3 or 2-4); --background L its background layers\n"
    "  --unnamed         the object has no name, as one never saved\n"
    "  --stop-at-step N  the progress monitor answers \"stop\" at its N-th step\n"
    "  --seed N          seed the modules' random generator, 0..4294967295 (sets MESHTOOLS_SEED)\n"
    "  --verbose         show what the module prints for its developers (on stderr)\n"
    "A point or an edge is aimed at along the view, a hair inside the first polygon at it that faces\n"
    "the view; a target that hits no polygon is refused, as is a click or drag the tool acts on nowhere.\n"
    "Messages are printed to stderr as \"info: ...\" and \"error: ...\".\n"
    "Exit status: 0 done, 1 the activation returned non-zero, the tool mishandled a build's mesh edit or\n"
    "reported a step as failed with an error message (\"cannot load file\"; the later steps are not run),\n"
    "2 bad arguments or input, or a step the tool refused (nothing is written after 1 or 2), 3 the last\n"
    "\"Make UV\" or \"Make UV Fast\" mapped nothing (with advice; the output, if asked for, is written).\n";

// "tool: ...; builds 3, edits ended 3; drawing 48 lines" after the usual description of what changed.
std::string summary(const std::string& name, const RunChanges& changes, const ToolSession& session) {
  // The count is taken from the session's latest drawing, so the summary must be built while the
  // session still exists.
  const size_t lines = drawnLineCount(latestDrawing(session));
  return describeChanges(name, changes) + "; builds " + std::to_string(session.builds()) + ", edits ended " +
         std::to_string(session.editsEnded()) + "; drawing " + std::to_string(lines) + (lines == 1 ? " line" : " lines");
}

// The test ignores case, so "out.OBJ" is accepted; names shorter than four characters are refused.
bool endsWithObj(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".obj";
}

bool writeText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // fclose runs even after a short write, and a failed close also counts as failure, since
  // buffered data may be written only then.
  return std::fclose(file) == 0 && written;
}

// The first error the tool showed since message `first`, as it was shown ("text: second line").
std::string firstError(const Host& host, size_t first) {
  // Only messages appended since index first are scanned, so errors from earlier steps are not
  // charged to this one; an empty string means no error.
  for (size_t i = first; i < host.messages.size(); ++i) {
    const MessageRecord& message = host.messages[i];
    if (message.kind == MessageRecord::Error)
      return message.text + (message.hasSecondText ? ": " + message.secondText : std::string());
  }
  return std::string();
}

}  // namespace

// Options and steps may be mixed in any order after the subcommand. Steps run in the order given,
// and every step is parsed before anything is loaded, so a malformed step is a usage error with no
// work done.
int toolCommand(int argc, char** argv) {
  if (wantsHelp(argc, argv)) {
    std::fputs(kToolHelp, stdout);
    return kExitOk;
  }
  std::vector<std::string> positional;
  InputOptions input;
  OutputLayers outputLayers;
  std::vector<ToolStep> steps;
  std::string output, drawingPath, error;
  bool verbose = false;
  int32_t stopAtStep = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    const bool hasValue = i + 1 < argc;
    // A step option takes the next argument as its text and parses it now into a new ToolStep.
    if (isToolStepOption(option)) {
      if (!hasValue) return usageError(option + " needs a value", kToolHelp);
      steps.emplace_back();
      if (!parseToolStep(option, argv[++i], &steps.back(), &error)) return usageError(error, kToolHelp);
    } else if (option == "-o") {
      // An empty name after -o is refused, just as a missing one is.
      if (!hasValue || argv[i + 1][0] == 0) return usageError("-o needs a file name", kToolHelp);
      output = argv[++i];
    } else if (option == "--drawing") {
      if (!hasValue || !endsWithObj(argv[i + 1]))
        return usageError("--drawing needs a file name ending in .obj", kToolHelp);
      drawingPath = argv[++i];
    } else if (option == "--layer") {
      if (!hasValue) return usageError("--layer needs a layer number or \"all\"", kToolHelp);
      if (!parseOutputLayers(argv[++i], &outputLayers, &error)) return usageError(error, kToolHelp);
    } else if (option == "--select") {
      if (!hasValue) return usageError("--select needs points:LIST, polygons:LIST or surface:NAME", kToolHelp);
      input.selections.push_back(argv[++i]);
    } else if (option == "--foreground" || option == "--background") {
      if (!hasValue) return usageError(option + " needs layer numbers", kToolHelp);
      (option == "--foreground" ? input.foreground : input.background) = argv[++i];
      // backgroundGiven records --background even when its value is empty, while an empty
      // --foreground is refused.
      if (option == "--background") input.backgroundGiven = true;
      else if (input.foreground.empty()) return usageError("--foreground needs layer numbers", kToolHelp);
    } else if (option == "--unnamed") {
      input.unnamed = true;
    } else if (option == "--stop-at-step") {
      // The value must be an int32 of at least 1; without the option, stopAtStep stays 0.
      if (!hasValue || !parseInteger32(argv[i + 1], &stopAtStep) || stopAtStep < 1)
        return usageError("--stop-at-step needs a step number from 1", kToolHelp);
      ++i;
    } else if (option == "--seed") {
      if (!hasValue) return usageError("--seed needs a number", kToolHelp);
      if (!parseSeed(argv[++i], &error)) return usageError(error, kToolHelp);
      // The environment variable is overwritten, so a later --seed replaces an earlier one.
      setenv("MESHTOOLS_SEED", argv[i], 1);
    } else if (option == "--verbose") {
      verbose = true;
    } else if (!option.empty() && option[0] == '-') {
      return usageError("unknown option " + option, kToolHelp);
    } else {
      positional.push_back(option);
    }
  }
  if (positional.size() != 2) return usageError("tool needs MODULE and INPUT", kToolHelp);

  input.path = positional[1];
  // Before the module's thread starts: a large input runs with the heap on large pages.
  restartWithLargePageHeapFor(input.path, argv);
  // The module opens while the input is read; a bad input is still the error reported first.
  ModuleLoading loading(modulePath(positional[0]));
  Scene scene;
  if (!prepareInput(input, &scene, &error)) return inputError(error);
  // The output name is checked against the loaded scene before the module runs, so a bad -o fails
  // before any tool work.
  if (!output.empty() && !checkOutput(output, outputLayers, scene, &error)) return inputError(error);
  std::unique_ptr<Module> module = loading.take(&error);
  if (!module) return inputError(error);
  if (module->findServer(kClassMeshEditTool) == nullptr)
    return inputError(positional[0] + " has no interactive tool (no \"" + kClassMeshEditTool + "\" server)");

  // The scene moves into the host; from here host.scene() is both what the tool edits and what is
  // written out.
  Host host(std::move(scene));
  host.echoMessages = true;
  host.showProgress = true;
  host.monitorStopAtStep = uint32_t(stopAtStep);
  // The snapshot taken here lets changesAfter report what the whole session changed.
  RunChanges changes = changesBefore(host);
  int status = kExitOk;
  std::string line;      // printed once the module's own output is no longer discarded
  std::string drawing;   // the tool's last drawing as OBJ text
  {
    // Standard output is discarded, or sent to stderr with --verbose, for the session's whole
    // life, including its construction and finish. The summary line and drawing text are therefore
    // built inside this block and printed or written after it.
    StdoutRedirect quiet(verbose);
    ToolSession session(host, *module);
    // The activation's result is recorded even when activation failed, so the summary can show it.
    changes.result = session.activationResult();
    if (!session.ok()) {
      std::fprintf(stderr, "modeler: %s\n", session.lastError().c_str());
      status = kExitResult;
    }
    bool nothingMapped = false;
    // The loop runs only while status is still ok, so the first refusal or failure reported by the
    // tool ends it.
    for (size_t i = 0; i < steps.size() && status == kExitOk; ++i) {
      // The sizes of the host's edit and message lists before the step, so that this step's edits
      // and messages can be told apart from earlier ones.
      const size_t firstEdit = host.edits.size(), firstMessage = host.messages.size();
      const std::vector<WireStroke> before = latestDrawing(session);
      if (!runToolStep(session, steps[i], &error)) {
        std::fprintf(stderr, "modeler: step %zu (%s): %s\n", i + 1, steps[i].text.c_str(), error.c_str());
        // A step the tool refused exits with 2, and no summary line is printed.
        status = kExitUsage;
        break;
      }
      // The tool's own word that the step failed ("cannot load file", "damaged file, ...").
      const std::string failure = firstError(host, firstMessage);
      if (!failure.empty()) {
        std::fprintf(stderr, "modeler: step %zu (%s) failed: %s\n", i + 1, steps[i].text.c_str(), failure.c_str());
        // The loop does not stop at once here, so this step's remaining checks still run before
        // the loop ends.
        status = kExitResult;
      }
      // The tool acts on a gesture whatever it hits; say so when it changed nothing the user can see.
      if (isViewGesture(steps[i]) && sameDrawing(before, latestDrawing(session)))
        std::fprintf(stderr, "info: the step changed no seam\n");
      // A snapshot taken now, filled from this step's first edit on, holds only this step's UV
      // maps; each UV-making press overwrites nothingMapped.
      if (pressesUvMaking(steps[i])) {
        RunChanges step = changesBefore(host);
        changesAfter(host, firstEdit, &step);
        nothingMapped = step.uvMapsWritten.empty();   // the last one tells
      }
    }
    // The tool is ended before the changes are totalled, so edits made while it ends count too.
    session.finish();
    changesAfter(host, 0, &changes);
    reportHostTrouble(host);
    // Tool faults turn a clean run into exit 1, but never replace an earlier status.
    if (status == kExitOk && session.toolFaults() > 0) status = kExitResult;
    if (status == kExitOk && nothingMapped) {
      // The tool shows no message for charts it cannot develop; the advice is the one `run` gives.
      MessageRecord undeveloped;
      undeveloped.kind = MessageRecord::Error;
      undeveloped.text = "This mesh can not be developed";
      for (const std::string& advice : adviceForMessages({undeveloped}))
        std::fprintf(stderr, "modeler: %s\n", advice.c_str());
      // Status 3 still lets the drawing and the output be written below.
      status = kExitUnchanged;
    }
    // The line is built for every status but a refused step, including exit 1.
    if (status != kExitUsage) line = summary(session.serverName(), changes, session);
    // The OBJ text is built while the session can still give its drawing; it is written only once
    // output is restored.
    if (!drawingPath.empty()) drawing = drawingAsObj(host.scene(), latestDrawing(session));
  }
  if (!line.empty()) std::printf("%s\n", line.c_str());
  // Any status other than 0 or 3 returns here, so nothing is written after 1 or 2.
  if (status != kExitOk && status != kExitUnchanged) return status;
  if (!drawingPath.empty()) {
    if (!writeText(drawingPath, drawing)) {
      std::fprintf(stderr, "modeler: cannot write the drawing %s\n", drawingPath.c_str());
      return kExitUsage;
    }
    std::fprintf(stderr, "modeler: wrote the drawing %s\n", drawingPath.c_str());
  }
  if (output.empty()) return status;
  const int written = writeResultFiles(output, outputLayers, host.scene(), changes.uvMapsWritten);
  // A failed write's status replaces the run's status; otherwise 0 or 3 stands.
  return written == kExitOk ? status : written;
}

// A session is opened only so that the tool builds its panel in the host, and it ends with the
// block. Output is discarded only while the session lives, so the panel listing printed afterwards
// is seen. A precondition is that module has a kClassMeshEditTool server, since server is used
// without a check.
int listToolControls(const Module& module, Scene scene) {
  Host host(std::move(scene));
  {
    StdoutRedirect quiet(false);
    ToolSession session(host, module);
    if (!session.ok()) {
      std::fprintf(stderr, "modeler: %s\n", session.lastError().c_str());
      return kExitResult;
    }
  }
  reportHostTrouble(host);
  const ServerEntry* server = module.findServer(kClassMeshEditTool);
  if (!printPanels(host)) std::printf("%s shows no panel\n", server->serverName);
  return kExitOk;
}

}  // namespace modeler::cli
