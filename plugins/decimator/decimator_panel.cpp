/*
 * Builds the decimator's modal panel from the stored options, lets the user edit it, and writes
 * the edited values back into those options and into the run's map names. readDecimatorPanel
 * creates the panel, adds each control through Builder with the stored value preset, opens it, and
 * then reads the controls back in the order they were added. PanelHandle destroys the panel on
 * every return after it has been created. Both weight-map popups take their items from one
 * MapList. The About button reaches the message service through a file-level pointer, which
 * setAboutMessages stores while the services are fetched.
 */
#include "plugins/decimator/decimator_panel.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "host/panel_values.h"

namespace decimator {

namespace {

// The About button's user data is set to null, so its handler reads the message service from here.
const MessageService* g_aboutMessages = nullptr;

// ---- value records

int32_t getInteger(PanelControl* control) { return host::integerValue(control, kControlValue); }

// Narrows the control's float64 into `target`: not a number keeps `target`, beyond the float range
// saturates (so no option ever holds an infinity).
void getFloat(PanelControl* control, float& target) {
  const double value = host::floatValue(control);
  if (std::isnan(value)) return;
  // A control value of 1e39 stores FLT_MAX, -1e39 stores -FLT_MAX, and 2.5 stores 2.5f.
  target = value > double(FLT_MAX) ? FLT_MAX : value < -double(FLT_MAX) ? -FLT_MAX : float(value);
}

// ---- controls

ControlDescription describe(int32_t type) {
  // Value-initialised, so every field a caller leaves unset is zero.
  ControlDescription description{};
  description.type = type;
  return description;
}

ControlDescription describeText(int32_t width) {
  ControlDescription description = describe(kControlText);
  description.text.width = width;
  return description;
}

ControlDescription describePercent() {
  ControlDescription description = describe(kControlRange);
  // The per-cent sliders run from 0 to 100, the range runWeights later divides by 100.
  description.range.minimum = 0;
  description.range.maximum = 100;
  return description;
}

// The popups' list: "(none)", then the object's weight maps, then the null end.
struct MapList {
  std::vector<std::string> names;
  std::vector<const char*> texts;
};

MapList weightMapList(const SceneObjectsService* sceneObjects) {
  MapList list;
  // With "(none)" at index 0, popup entry i is weight map i - 1.
  list.names.emplace_back("(none)");
  const int32_t count = sceneObjects->mapCount(kMapTypeWeight);
  for (int32_t i = 0; i < count; ++i) {
    const char* name = sceneObjects->mapName(kMapTypeWeight, i);
    // A null name becomes an empty entry, so the positions still line up with the host's map
    // indices.
    list.names.emplace_back(name != nullptr ? name : "");
  }
  // The pointers are taken only once names is complete, because adding to names earlier could
  // reallocate it and move the strings.
  for (const std::string& name : list.names) list.texts.push_back(name.c_str());
  list.texts.push_back(nullptr);
  return list;
}

// The entry after "(none)" whose text equals the remembered name exactly; 0 when none does.
int32_t preselection(const MapList& list, const std::string& remembered) {
  // An empty remembered name selects "(none)" without scanning, even when some map's name is
  // empty.
  if (remembered.empty()) return 0;
  // The scan starts after "(none)"; when two maps share a name, the first one wins.
  for (size_t i = 1; i < list.names.size(); ++i)
    if (list.names[i] == remembered) return int32_t(i);
  return 0;
}

std::string chosenName(const MapList& list, int32_t index) {
  // Index 0, a negative index or one past the end gives an empty name, meaning none; with the list
  // "(none)", A, B, index 2 gives "B".
  return index > 0 && size_t(index) < list.names.size() ? list.names[size_t(index)] : std::string();
}

// The panel, destroyed on every way out.
class PanelHandle {
 public:
  PanelHandle(PanelService* panels, PanelId panel) : panels_(panels), panel_(panel) {}
  // Copying is deleted, so only this handle destroys the panel, and it does so exactly once.
  ~PanelHandle() { panels_->destroy(panel_); }
  PanelHandle(const PanelHandle&) = delete;
  PanelHandle& operator=(const PanelHandle&) = delete;

 private:
  PanelService* panels_;
  PanelId panel_;
};

// Adds a control; a host that makes none for a kind gets a null control, which the value calls skip.
struct Builder {
  PanelService* panels;
  PanelId panel;

  PanelControl* add(const char* kind, const ControlDescription& description, const char* label) {
    return panels->addControl(panel, kind, &description, label);
  }
  PanelControl* addBool(const char* label, int32_t value) {
    PanelControl* control = add("BoolControl", describe(kControlBoolean), label);
    // A control is only set when the host made one; the null from a missing kind is skipped later
    // by the read helpers.
    if (control != nullptr) host::setIntegerValue(control, kControlValue, value);
    return control;
  }
  PanelControl* addFloat(const char* kind, const ControlDescription& description, const char* label, float value) {
    PanelControl* control = add(kind, description, label);
    if (control != nullptr) host::setFloatValue(control, double(value));
    return control;
  }
  PanelControl* addText(const char* kind, int32_t width, const char* label, char (&text)[kTextLength]) {
    PanelControl* control = add(kind, describeText(width), label);
    if (control != nullptr) host::setTextValue(control, text, int32_t(kTextLength));
    return control;
  }
  PanelControl* addPopup(const MapList& list, const char* label, int32_t index) {
    ControlDescription description = describe(kControlList);
    // The popup is given a pointer into list.texts, so that list must not change while the panel
    // uses it.
    description.list.items = list.texts.data();
    PanelControl* control = add("PopupControl", description, label);
    if (control != nullptr) host::setIntegerValue(control, kControlValue, index);
    return control;
  }
};

void readBool(PanelControl* control, int32_t& target) {
  // A missing control leaves the stored value as it was.
  if (control != nullptr) target = getInteger(control);
}
void readFloat(PanelControl* control, float& target) {
  if (control != nullptr) getFloat(control, target);
}
void readText(PanelControl* control, char (&target)[kTextLength]) {
  if (control != nullptr) host::textValue(control, target, kTextLength);
}

}  // namespace

const char* aboutText() {
  return "decimator: mesh simplification that keeps colours, UVs, weights and morphs\n"
         "\n"
         "It follows these papers:\n"
         "\n"
         "Michael Garland, Paul S. Heckbert:\n"
         "Surface Simplification Using Quadric Error Metrics. SIGGRAPH 97, pages 209-216, 1997.\n"
         "\n"
         "Hugues Hoppe:\n"
         "New Quadric Metric for Simplifying Meshes with Appearance Attributes.\n"
         "IEEE Visualization 99, pages 59-66, 1999.\n"
         "\n"
         "Steve Zelinka, Michael Garland:\n"
         "Permission Grids: Practical, Error-Bounded Simplification.\n"
         "ACM Transactions on Graphics 21(2), pages 207-229, 2002.";
}

void setAboutMessages(const MessageService* messages) { g_aboutMessages = messages; }

void showDecimatorAbout(PanelControl*, void*) {
  // Without a stored message service, the button does nothing.
  if (g_aboutMessages != nullptr) g_aboutMessages->info(aboutText(), nullptr);
}

PanelOutcome readDecimatorPanel(PanelService* panels, const SceneObjectsService* sceneObjects,
                                const char* serverName, DecimatorOptions& options, RunMapNames& names) {
  const PanelId panel = panels->create(serverName, panels);
  // Reported separately from a cancel, because the caller treats a missing panel as a failure.
  if (panel == nullptr) return PanelOutcome::NoPanel;
  PanelHandle handle(panels, panel);
  // Built once and shared by both popups, so both offer the same maps in the same order.
  const MapList maps = weightMapList(sceneObjects);
  DecimatorOptions& o = options;
  Builder b{panels, panel};

  PanelControl* goal = b.addText("EditControl", 50, "Goal", o.goalText);
  PanelControl* surfaceBorder = b.addFloat("FloatControl", describe(kControlFloat), "Surface Border Weight",
                                           o.surfaceBorderWeight);
  PanelControl* boundary = b.addFloat("FloatControl", describe(kControlFloat), "Boundary Preservation Weight",
                                      o.boundaryPreservationWeight);
  PanelControl* preserveSelected = b.addBool("Preserve Selected Point(Polygon)", o.preserveSelected);
  PanelControl* preserveVolume = b.addBool("Preserve Volume", o.preserveVolume);
  PanelControl* continuous = b.addBool("Continuous", o.continuous);
  PanelControl* colour = b.addFloat("PercentControl", describePercent(), "Vertex Color Weight", o.vertexColorWeight);
  PanelControl* colourBorder = b.addFloat("FloatControl", describe(kControlFloat), "Vertex Color Border Weight",
                                          o.vertexColorBorderWeight);
  PanelControl* uv = b.addFloat("PercentControl", describePercent(), "Vertex UV Weight", o.vertexUvWeight);
  PanelControl* uvBorder = b.addFloat("FloatControl", describe(kControlFloat), "Vertex UV Border Weight",
                                      o.vertexUvBorderWeight);
  PanelControl* weightMap = b.addFloat("PercentControl", describePercent(), "Vertex Weight's Weight", o.weightMapWeight);
  PanelControl* morph = b.addFloat("PercentControl", describePercent(), "Vertex EndoMorph Weight", o.endoMorphWeight);
  PanelControl* subpatch = b.addFloat("PercentControl", describePercent(), "Subpatch Weight's Weight",
                                      o.subpatchWeightWeight);
  PanelControl* useImportance = b.addBool("Use Importance Weight Map", o.useImportanceMap);
  // The preselection goes by name, so a map that has been renamed or removed since falls back to
  // "(none)".
  PanelControl* importance = b.addPopup(maps, "Importance Map", preselection(maps, o.importanceMapName));

  int32_t panelWidth = 0;
  panels->get(panel, kPanelWidth, &panelWidth);
  ControlDescription border = describe(kControlBorder);
  border.border.width = panelWidth;
  border.border.zero = 0;
  // This control is not kept, because it has no value to read back.
  b.add("BorderControl", border, nullptr);

  PanelControl* useEnvelope = b.addBool("Use Envelope", o.useEnvelope);
  PanelControl* outer = b.addFloat("FloatControl", describe(kControlDistance), "Outer Envelope", o.outerEnvelope);
  PanelControl* inner = b.addFloat("FloatControl", describe(kControlDistance), "Inner Envelope", o.innerEnvelope);
  PanelControl* precision = b.addFloat("FloatControl", describe(kControlFloat), "Error Check Precision",
                                       o.errorCheckPrecision);
  PanelControl* useEnvelopeMap = b.addBool("Use Envelope Weight Map", o.useEnvelopeMap);
  PanelControl* envelope = b.addPopup(maps, "Envelope Map", preselection(maps, o.envelopeMapName));
  PanelControl* outputLog = b.addBool("Output Log File", o.outputLogFile);
  PanelControl* logPath = b.addText("SaveControl", 80, "Log File", o.logFilePath);
  // The event pointer is the handler's own address, and it is called with the null user data set
  // just above.
  if (PanelControl* about = b.add("ButtonControl", describe(kControlInteger), "About Plugin")) {
    host::setPointerValue(about, kControlUserData, nullptr);
    host::setPointerValue(about, kControlEvent, reinterpret_cast<void*>(&showDecimatorAbout));
  }

  // A zero from open returns before any control is read, so the stored options keep their earlier
  // values.
  if (panels->open(panel, kPanelOpenFlags) == 0) return PanelOutcome::Cancelled;

  // Each read skips a control the host did not make, so that option keeps its earlier value.
  readText(goal, o.goalText);
  readFloat(surfaceBorder, o.surfaceBorderWeight);
  readFloat(boundary, o.boundaryPreservationWeight);
  readBool(preserveSelected, o.preserveSelected);
  readBool(preserveVolume, o.preserveVolume);
  readBool(continuous, o.continuous);
  readFloat(colour, o.vertexColorWeight);
  readFloat(colourBorder, o.vertexColorBorderWeight);
  readFloat(uv, o.vertexUvWeight);
  readFloat(uvBorder, o.vertexUvBorderWeight);
  readFloat(weightMap, o.weightMapWeight);
  readFloat(morph, o.endoMorphWeight);
  readFloat(subpatch, o.subpatchWeightWeight);
  readBool(useImportance, o.useImportanceMap);
  // The remembered name is replaced either way; because runDecimator passes empty names, a missing
  // popup forgets the earlier choice.
  if (importance != nullptr) names.importance = chosenName(maps, getInteger(importance));
  o.importanceMapName = names.importance;
  readBool(useEnvelope, o.useEnvelope);
  readFloat(outer, o.outerEnvelope);
  readFloat(inner, o.innerEnvelope);
  readFloat(precision, o.errorCheckPrecision);
  // Unlike values given as arguments, panel values are clamped where they are stored: a distance
  // of -3 or 0 becomes 0, and a precision of 0.5 becomes 1.
  if (!(o.outerEnvelope > 0.0f)) o.outerEnvelope = 0.0f;
  if (!(o.innerEnvelope > 0.0f)) o.innerEnvelope = 0.0f;
  if (!(o.errorCheckPrecision > 1.0f)) o.errorCheckPrecision = 1.0f;
  readBool(useEnvelopeMap, o.useEnvelopeMap);
  if (envelope != nullptr) names.envelope = chosenName(maps, getInteger(envelope));
  o.envelopeMapName = names.envelope;
  readBool(outputLog, o.outputLogFile);
  readText(logPath, o.logFilePath);
  // An empty path turns logging off even when its box was ticked.
  if (o.logFilePath[0] == 0) o.outputLogFile = 0;

  // The result is read after every value has been stored, so a panel reported here as Cancelled
  // has still changed the options.
  int32_t confirmed = 0;
  panels->get(panel, kPanelResult, &confirmed);
  return confirmed != 0 ? PanelOutcome::Confirmed : PanelOutcome::Cancelled;
}

}  // namespace decimator
