#include "plugins/decimator/decimator_command.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/edit_guard.h"
#include "host/report.h"
#include "hostwrap/host_state.h"
#include "mathlib/diagnostics.h"
#include "mathlib/strings.h"
#include "mathlib/vectorn.h"
#include "plugins/decimator/contraction_log.h"
#include "plugins/decimator/decimator_options.h"
#include "plugins/decimator/decimator_panel.h"
#include "plugins/decimator/goal_list.h"
#include "plugins/decimator/mesh_reader.h"
#include "plugins/decimator/normalisation.h"
#include "plugins/decimator/result_writer.h"
#include "simplify/envelope_builder.h"
#include "simplify/records.h"
#include "simplify/work.h"

namespace decimator {

namespace {

// The global services of one run, in the order they are fetched.
struct Services {
  const MessageService* messages = nullptr;
  const StateQueryService* stateQuery = nullptr;
  const SceneObjectsService* sceneObjects = nullptr;
  const SurfaceService* surfaces = nullptr;
  const MonitorService* monitor = nullptr;
  PanelService* panels = nullptr;
};

bool fetchServices(GlobalLookup global, Services& s) {
  s.messages = static_cast<const MessageService*>(global(kServiceMessages, 0));
  if (s.messages == nullptr) return false;
  setAboutMessages(s.messages);
  s.stateQuery = static_cast<const StateQueryService*>(global(kServiceStateQuery, 0));
  if (s.stateQuery == nullptr) return false;
  s.sceneObjects = static_cast<const SceneObjectsService*>(global(kServiceSceneObjects, 0));
  if (s.sceneObjects == nullptr) return false;
  s.surfaces = static_cast<const SurfaceService*>(global(kServiceSurfaces, 0));
  if (s.surfaces == nullptr) return false;
  s.monitor = static_cast<const MonitorService*>(global(kServiceMonitor, 0));
  if (s.monitor == nullptr) return false;
  s.panels = static_cast<PanelService*>(global(kServicePanels, 0));
  return s.panels != nullptr;
}

void inform(const Services& s, const char* text, const char* second = nullptr) { s.messages->info(text, second); }

std::string objectName(const Services& s) { return mathlib::toString(s.stateQuery->objectName()); }

// The log file, closed on every way out of the run.
struct LogFile {
  std::FILE* file = nullptr;
  ~LogFile() { close(); }
  // False when a write to the file failed (a full disk) or it could not be closed.
  bool close() {
    if (file == nullptr) return true;
    const bool written = std::ferror(file) == 0;
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    return written && closed;
  }
};

// Opens the log for writing, truncated, when its path names a regular file or nothing yet; null
// otherwise. A FIFO would block the run until a reader came, and a device or folder is no log:
// such a path is refused before anything is opened, and once more on what was opened (the path may
// have changed in between), without waiting on it.
std::FILE* openLogFile(const char* path) {
  struct stat status;
  if (::stat(path, &status) == 0 && !S_ISREG(status.st_mode)) return nullptr;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || ::ftruncate(fd, 0) != 0 ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) ::close(fd);
  return file;
}

// An envelope that counts the tests it fails, so that a goal it stops can say so.
class CountingEnvelope : public simplify::EnvelopeCheck {
 public:
  explicit CountingEnvelope(const simplify::EnvelopeCheck& envelope) : envelope_(envelope) {}
  bool isTrianglePermitted(const mathlib::Vector3& a, const mathlib::Vector3& b,
                           const mathlib::Vector3& c) const override {
    return count(envelope_.isTrianglePermitted(a, b, c));
  }
  bool isSegmentPermitted(const mathlib::Vector3& a, const mathlib::Vector3& b) const override {
    return count(envelope_.isSegmentPermitted(a, b));
  }
  size_t refusals() const { return refusals_; }
  void reset() { refusals_ = 0; }

 private:
  bool count(bool permitted) const {
    refusals_ += permitted ? 0 : 1;
    return permitted;
  }
  const simplify::EnvelopeCheck& envelope_;
  mutable size_t refusals_ = 0;
};

// Why a goal stopped above its count: the preserved polygons alone outnumber it, the envelope
// refused contractions, or every contraction left was refused (by the checks that keep the mesh
// sound, or because it would move a preserved point).
std::string goalNotReached(int32_t goal, int64_t reached, size_t preservedPolygons, size_t envelopeRefusals,
                           bool preservedPoints) {
  // Preserved polygons explain the stop only when there are some: a goal of 0 is not reached by them.
  const char* why = preservedPolygons > 0 && int64_t(preservedPolygons) >= int64_t(goal) ? "preserved polygons"
                    : envelopeRefusals > 0                     ? "envelope"
                    : preservedPoints                          ? "preserved points and refused contractions"
                                                               : "refused contractions";
  return mathlib::formatString("Goal %d not reached: stopped at %lld polygons (%s)", goal, (long long)reached, why);
}

// The progress monitor, done and destroyed on every way out of the run.
struct Monitor {
  const MonitorService* service = nullptr;
  ProgressMonitor* monitor = nullptr;
  ~Monitor() { finish(); }
  void finish() {
    if (monitor == nullptr) return;
    monitor->done(monitor->data);
    service->destroy(monitor);
    monitor = nullptr;
  }
};

// Polygons in the primary layer, counted in an edit of its own.
bool countPolygons(CommandLocal* local, int32_t& count) {
  EditOperation* op = local->beginEdit(0, 0, kEditScopeUser);
  if (op == nullptr) return false;
  int32_t error = kEditOk;
  host::EditOperationGuard guard(op, &error, 0);
  count = op->polygonCount(op->state, kScanPrimaryLayer, 0);
  return true;
}

// True when every point lies at a finite position and the mesh's extent is finite too (read before
// the normalisation: the positions are the host's).
bool hasFiniteGeometry(const simplify::SimplifyMesh& mesh) {
  for (const simplify::SimplifyVertex& v : mesh.vertices) {
    const mathlib::Vector3& p = v.position;
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return false;
  }
  const mathlib::Vector3 extent = mesh.boundsMax - mesh.boundsMin;
  return std::isfinite(extent.x) && std::isfinite(extent.y) && std::isfinite(extent.z);
}

// The simplification state's options from the run's values; the colour bounds in the weighted
// space the normalisation made.
simplify::WorkOptions workOptions(const DecimatorOptions& options, const RunWeights& weights,
                                  const AttributeWeights& factors, const simplify::SimplifyMesh& mesh) {
  simplify::WorkOptions work;
  work.boundaryWeight = weights.boundaryPreservation;
  work.surfaceBorderWeight = weights.surfaceBorder;
  work.weightMapWeight = weights.weightMap;
  work.colourLow = factors.colour * mesh.colourLowest;
  work.colourHigh = factors.colour * mesh.colourHighest;
  work.useImportance = options.useImportanceMap != 0;
  work.preserveVolume = options.preserveVolume != 0;
  work.continuous = options.continuous != 0;
  work.envelope = options.useEnvelope != 0;
  return work;
}

// The triangle count a goal asks of the loop: the preserved polygons are written besides the
// remaining triangles.
int32_t triangleTarget(int32_t goal, size_t preservedPolygons) {
  const int64_t target = int64_t(goal) - int64_t(preservedPolygons);
  return int32_t(std::max<int64_t>(target, 0));
}

// Everything after the options: the mesh, the simplification to every goal and the result layers.
int32_t simplifyMesh(GlobalLookup global, CommandLocal* local, const Services& services,
                     const DecimatorOptions& options, const RunMapNames& names) {
  const RunWeights weights = runWeights(options);
  mathlib::setPrintHorizontal();

  int32_t polygonCount = 0;
  if (!countPolygons(local, polygonCount)) return kActivateFailed;
  if (polygonCount <= 0) return kActivateOk;
  // Read before anything is built or the log is opened: a Goal without a number changes nothing.
  const std::vector<int32_t> goals = readGoals(options.goalText, polygonCount);
  if (goals.empty()) {
    inform(services, "Goal holds no number", options.goalText);
    return kActivateOk;
  }

  simplify::SimplifyMesh mesh;
  ReaderOptions reading;
  reading.colourBorderWeight = weights.colourBorder;
  reading.uvBorderWeight = weights.uvBorder;
  reading.useImportanceMap = options.useImportanceMap != 0;
  reading.importanceMap = names.importance;
  reading.preserveSelected = options.preserveSelected != 0;
  reading.useEnvelopeMap = options.useEnvelopeMap != 0;
  reading.envelopeMap = names.envelope;
  reading.outputLogFile = options.outputLogFile != 0;
  reading.readNormals = options.useEnvelope != 0;
  const int32_t read =
      readSimplificationMesh(global, local, services.sceneObjects, services.surfaces, mesh, objectName(services), reading);
  if (read != kActivateOk) return read;
  if (!hasFiniteGeometry(mesh)) {
    inform(services, "Cannot simplify: some points of the layer have no finite position");
    return kActivateOk;
  }

  LogFile log;
  if (options.outputLogFile != 0) {
    log.file = openLogFile(options.logFilePath);
    if (log.file == nullptr) {
      inform(services, "Cannot open file", options.logFilePath);
      return kActivateOk;
    }
    dumpSimplificationMesh(log.file, objectName(services), mesh);
    std::vector<int32_t>().swap(mesh.polygonNumbers);  // nothing reads them again
  }

  // Zero attribute weights are carried as tiny factors, so their values survive the round trip.
  const AttributeWeights factors = attributeFactors({weights.colour, weights.uv, weights.morph, weights.subpatch});
  const NormalisedSpace space = normaliseMesh(mesh, factors);
  const double scale = space.scale;

  if (hostwrap::initHostState(global, local) == nullptr) return kActivateMissingService;

  // Without "Use Envelope" the grids stay empty and no contraction is tested against them.
  simplify::EnvelopeGrids envelope;
  if (options.useEnvelope != 0) {
    const double outer = double(weights.outerEnvelope) * scale;
    const double inner = double(weights.innerEnvelope) * scale;
    if (outer == 0.0 && inner == 0.0) {
      inform(services, "Envelope is too small");
      return kActivateOk;
    }
    const int32_t built = simplify::buildEnvelopeGrids(
        services.monitor, envelope, mesh.vertices, mesh.triangles, mesh.hostNormals, mesh.boundsMin, mesh.boundsMax,
        outer, inner, double(weights.errorCheckPrecision), mesh.uvChannelCount, mesh.firstUvChannel,
        mesh.envelopeWeights);
    std::vector<mathlib::Vector3>().swap(mesh.hostNormals);  // nothing reads them again
    if (built < 0) inform(services, "Memory exhausted. Error bound checking is too precise");
    if (built != 0) return kActivateOk;   // too precise, or stopped by the user
  }

  std::unique_ptr<simplify::Work> work =
      simplify::createWork(mesh.vertices, mesh.channels, mesh.triangles, workOptions(options, weights, factors, mesh));

  Monitor monitor;
  monitor.service = services.monitor;
  const int32_t smallest = goals.back();
  monitor.monitor = services.monitor->create(kServerName,
                                             mathlib::formatString("polygon: %d to %d", polygonCount, smallest).c_str());
  // A goal above the polygon count removes nothing: the total never goes below 0.
  if (monitor.monitor != nullptr)
    monitor.monitor->init(monitor.monitor->data, uint32_t(polygonCount > smallest ? polygonCount - smallest : 0));

  ContractionRecordLog records(log.file, mesh, {scale, factors.colour, factors.uv, factors.morph, space.centre});
  CountingEnvelope countingEnvelope(envelope);
  simplify::DecimationContext context;
  context.monitor = monitor.monitor;
  context.log = log.file != nullptr ? &records : nullptr;
  context.envelope = options.useEnvelope != 0 ? &countingEnvelope : nullptr;
  const bool preservedPoints = std::any_of(mesh.vertices.begin(), mesh.vertices.end(),
                                           [](const simplify::SimplifyVertex& v) { return v.preserved != 0; });
  size_t clampedValues = 0;
  context.uvChannelCount = mesh.uvChannelCount;
  context.firstUvChannel = mesh.firstUvChannel;

  std::vector<simplify::AttributeChannel> outChannels;
  // Largest goal first, each continuing from the mesh the previous one left.
  for (size_t g = 0; g < goals.size(); ++g) {
    const int32_t target = triangleTarget(goals[g], mesh.preservedPolygons.size());
    countingEnvelope.reset();
    // A stop ends the goal after the contraction in progress; the goal reached so far is still written.
    const bool stopped =
        simplify::decimateToTarget(*work, mesh.vertices, mesh.channels, mesh.triangles, target, context) < 0;
    const int64_t reached = int64_t(simplify::triangleCount(*work)) + int64_t(mesh.preservedPolygons.size());
    if (options.useEnvelope != 0 && (stopped || g + 1 == goals.size())) {
      // For the developers (shown under the modeler's --verbose): how the envelope's tests went.
      const simplify::EnvelopeGrids::TestCounts& c = envelope.counts;
      const uint64_t built = envelope.blocksBuilt();
      std::printf("envelope tests %llu: answered again %llu, over a flat patch %llu, settled without the grid %llu, "
                  "by the grid %llu; blocks built on demand %llu\n",
                  (unsigned long long)c.tests, (unsigned long long)c.answeredAgain, (unsigned long long)c.overPatch,
                  (unsigned long long)c.settled, (unsigned long long)c.byGrid, (unsigned long long)built);
      std::fflush(stdout);
    }
    if (!stopped && reached > int64_t(goals[g]))
      inform(services, goalNotReached(goals[g], reached, mesh.preservedPolygons.size(), countingEnvelope.refusals(),
                                      preservedPoints)
                           .c_str());
    // No goal follows: the state is not needed for writing, and its memory goes before the output's comes.
    if (stopped || g + 1 == goals.size()) work.reset();
    makeOutputChannels(outChannels, mesh, factors);
    if (!selectFirstEmptyLayer(services.stateQuery)) {
      inform(services, "No empty layer is left for the result");
      break;
    }
    // Made for each write: it reads the mesh as this goal left it.
    const OutputVertices outVertices(mesh, space, factors);
    writeSimplifiedMesh(local, services.surfaces, services.stateQuery, mesh, outVertices, outChannels, &clampedValues);
    if (stopped) break;
  }
  if (clampedValues != 0)
    inform(services, "Result values beyond the float range were clamped to it",
           mathlib::formatString("%zu values", clampedValues).c_str());

  monitor.finish();
  if (!log.close()) inform(services, "Cannot write file", options.logFilePath);
  hostwrap::finishHostState();
  host::diagnosticStream().close();
  return kActivateOk;
}

int32_t runDecimator(int32_t version, GlobalLookup global, void* local) {
  if (version != kCommandInterfaceVersion) return kActivateBadVersion;
  Services services;
  if (global == nullptr || !fetchServices(global, services)) return kActivateMissingService;
  auto* command = static_cast<CommandLocal*>(local);
  if (command == nullptr) return kActivateFailed;

  DecimatorOptions& options = moduleOptions();
  RunMapNames names;
  if (command->argument == nullptr || command->argument[0] == 0) {
    const PanelOutcome outcome =
        readDecimatorPanel(services.panels, services.sceneObjects, kServerName, options, names);
    if (outcome == PanelOutcome::NoPanel) return kActivateFailed;
    if (outcome == PanelOutcome::Cancelled) return kActivateOk;
  } else if (!readDecimatorArguments(command->argument, options, names)) {
    return kActivateFailed;
  }
  if (options.useImportanceMap != 0 && names.importance.empty()) {
    inform(services, "Please select importance map when use importance");
    return kActivateOk;
  }
  if (options.useEnvelopeMap != 0 && names.envelope.empty()) {
    inform(services, "Please select weight map when use envelope map");
    return kActivateOk;
  }
  return simplifyMesh(global, command, services, options, names);
}

void informFailure(GlobalLookup global, const char* text, const char* second) {
  const auto* messages = global != nullptr ? static_cast<const MessageService*>(global(kServiceMessages, 0)) : nullptr;
  if (messages != nullptr) messages->info(text, second);
}

}  // namespace

int32_t activateDecimator(int32_t version, GlobalLookup global, void* local, void* /*serverData*/) {
  // The math library's developer lines go with the module's other developer output, which a host hides.
  const mathlib::DiagnosticSinkScope developerLines(&mathlib::writeToStandardOutput);
  // Nothing may unwind into the host's caller; the guards have ended the edits and closed the log
  // by the time a handler runs, and the layers written before stay.
  try {
    return runDecimator(version, global, local);
  } catch (const std::bad_alloc&) {
    informFailure(global, "Memory exhausted", nullptr);
  } catch (const std::exception& error) {
    informFailure(global, "decimator failed", error.what());
  } catch (...) {
    informFailure(global, "decimator failed", nullptr);
  }
  return kActivateOk;
}

}  // namespace decimator
