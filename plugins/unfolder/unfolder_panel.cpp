/*
 * Builds the option panel, fills each control from the module options, opens it and, when the
 * panel reports a confirmed result, reads every control back. Map names from the scene fill two
 * list controls; their item arrays point into the names' strings, so each ItemList must outlive
 * the open panel. The pop-down's event copies the chosen UV map name into the edit control through
 * a PopDownData on runOptionsPanel's stack. A PanelHandle destroys the panel on every return,
 * including when addControl throws.
 */
#include "plugins/unfolder/unfolder_panel.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "host/panel_values.h"
#include "host/platform.h"

namespace unfolder {

namespace {

// The message service the About button shows its text through (kept from the last run).
const MessageService* g_aboutMessages = nullptr;

// User data of the "Select UV Map" pop-down: the control it fills and the names it offers.
struct PopDownData {
  // The edit control that receives the chosen name; while it is null the event does nothing.
  PanelControl* uvMapControl = nullptr;
  int32_t bufferLength = int32_t(kTextLength);
  // The UV map names behind the pop-down's items, indexed the same way as the list.
  const std::vector<std::string>* names = nullptr;
};

// A list control's items: the names and the null-ended array of their texts.
struct ItemList {
  std::vector<std::string> names;
  std::vector<const char*> texts;

  // Rebuilds the pointer array from the final names: inserting into names moves the strings and
  // leaves old pointers stale, so finish is called after the last change. The trailing null ends
  // the list for the host.
  void finish() {
    texts.clear();
    for (const std::string& name : names) texts.push_back(name.c_str());
    texts.push_back(nullptr);
  }
};

// A null name from the host becomes an empty entry, so list indices stay aligned with the host's
// map order.
ItemList mapNames(const SceneObjectsService* sceneObjects, uint32_t type) {
  ItemList list;
  const int32_t count = sceneObjects->mapCount(type);
  for (int32_t i = 0; i < count; ++i) {
    const char* name = sceneObjects->mapName(type, i);
    list.names.emplace_back(name != nullptr ? name : "");
  }
  return list;
}

// ---- value records

using host::integerValue;
using host::setIntegerValue;
using host::setPointerValue;

// `text` must be a buffer of kTextLength bytes: the host may read that many.
void setText(PanelControl* control, char (&text)[kTextLength]) { host::setTextValue(control, text, int32_t(kTextLength)); }

// The length passed matches the array, kTextLength bytes.
void getText(PanelControl* control, char (&text)[kTextLength]) { host::textValue(control, text, kTextLength); }

// ---- event callbacks (called by the host while the panel is open)

void popDownEvent(PanelControl* control, void* userData) {
  const auto* data = static_cast<const PopDownData*>(userData);
  if (data == nullptr || data->uvMapControl == nullptr || data->names == nullptr) return;
  // The index is the pop-down's own current item.
  const int32_t index = integerValue(control, kControlValue);
  // With no UV map the list is empty; an index outside it names nothing.
  if (index < 0 || size_t(index) >= data->names->size()) return;
  char text[kTextLength];
  // copyText cuts the name to kTextLength - 1 characters before it reaches the host.
  copyText(text, (*data->names)[size_t(index)].c_str());
  setText(data->uvMapControl, text);
  // Redrawn so the edit control shows the new name while the panel is still open.
  data->uvMapControl->draw(data->uvMapControl, kControlRedraw);
}

void aboutEvent(PanelControl*, void*) {
  // g_aboutMessages is refreshed at the start of every run.
  if (g_aboutMessages != nullptr) g_aboutMessages->info(aboutText(), nullptr);
}

// ---- controls

PanelControl* addControl(PanelService* panels, PanelId panel, const char* kind, const ControlDescription& description,
                         const char* label) {
  PanelControl* control = panels->addControl(panel, kind, &description, label);
  // The throw reaches the command's exception handlers, which report it; the PanelHandle destroys
  // the panel during unwinding.
  if (control == nullptr) throw std::runtime_error(std::string("the host made no control \"") + label + "\"");
  return control;
}

ControlDescription describe(int32_t type) {
  // Value-initialised, so every field the caller does not set is zero.
  ControlDescription description{};
  description.type = type;
  return description;
}

ControlDescription describeText(int32_t width) {
  ControlDescription description = describe(kControlText);
  description.text.width = width;
  return description;
}

ControlDescription describeList(const ItemList& items) {
  ControlDescription description = describe(kControlList);
  description.list.items = items.texts.data();
  description.list.flag = 2;
  return description;
}

PanelControl* addBool(PanelService* panels, PanelId panel, const char* label, int32_t value) {
  PanelControl* control = addControl(panels, panel, "BoolControl", describe(kControlBoolean), label);
  setIntegerValue(control, kControlValue, value);
  return control;
}

void fillDefaultEdgeDataPath(UnfolderOptions& options) {
  // The flag is set before the profile lookup. When there is no profile folder, the path therefore
  // stays empty for the module's life and is not retried on later runs.
  if (options.edgeDataPathInitialised) return;
  options.edgeDataPathInitialised = true;
  const char* profile = host::platform::userProfileFolder();
  if (profile == nullptr) return;
  std::string path = profile;
  path += host::platform::pathSeparator();
  path += "edge_data";
  // The default is the profile folder, the platform separator, then edge_data, cut to fit the text
  // static.
  copyText(options.edgeDataPath, path.c_str());
}

// The panel itself, destroyed on every way out.
class PanelHandle {
 public:
  // A null panel is accepted and nothing is destroyed for it.
  PanelHandle(PanelService* panels, PanelId panel) : panels_(panels), panel_(panel) {}
  ~PanelHandle() {
    if (panel_ != nullptr) panels_->destroy(panel_);
  }
  PanelHandle(const PanelHandle&) = delete;
  PanelHandle& operator=(const PanelHandle&) = delete;

 private:
  PanelService* panels_;
  PanelId panel_;
};

}  // namespace

const char* aboutText() {
  return "unfolder: automatic UV atlas\n"
         "\n"
         "The flattening follows these papers:\n"
         "\n"
         "Bruno Levy, Sylvain Petitjean, Nicolas Ray, Jerome Maillot:\n"
         "Least Squares Conformal Maps for Automatic Texture Atlas Generation.\n"
         "ACM Transactions on Graphics 21(3), pages 362-371, 2002.\n"
         "\n"
         "Alla Sheffer, Bruno Levy, Maxim Mogilnitsky, Alexander Bogomyakov:\n"
         "ABF++: Fast and Robust Angle Based Flattening.\n"
         "ACM Transactions on Graphics 24(2), pages 311-330, 2005.";
}

PanelOutcome runOptionsPanel(PanelService* panels, const SceneObjectsService* sceneObjects,
                             const StateQueryService* stateQuery, const MessageService* messages,
                             UnfolderOptions& options) {
  // Set on every run so the About button uses this run's message service.
  g_aboutMessages = messages;
  const PanelId panel = panels->create("unfolder", panels);
  if (panel == nullptr) return PanelOutcome::NoPanel;
  // From here on, every return, normal or by exception, destroys the panel.
  PanelHandle handle(panels, panel);

  // The offered name: the host's current UV map, else the previous run's.
  const uint32_t uvType = kMapTypeUv;
  // Only the UV type is queried; a null answer leaves the name from the previous run.
  if (const char* current = stateQuery->currentMap(1, &uvType)) copyText(options.uvMapName, current);

  ItemList uvMaps = mapNames(sceneObjects, kMapTypeUv);
  uvMaps.finish();
  ItemList boundarySets = mapNames(sceneObjects, kMapTypePick);
  // With (none) at index 0, popup index i is PICK set i - 1, and index 0 means no boundary set.
  boundarySets.names.insert(boundarySets.names.begin(), "(none)");
  boundarySets.finish();

  PanelControl* uvMap = addControl(panels, panel, "EditControl", describeText(55), "UV Map");
  setText(uvMap, options.uvMapName);

  PopDownData popDownData;
  popDownData.uvMapControl = uvMap;
  // The names belong to uvMaps, which lives until this function returns, so they outlast the open
  // panel.
  popDownData.names = &uvMaps.names;
  PanelControl* selectUvMap = addControl(panels, panel, "PopDownControl", describeList(uvMaps), "Select UV Map");
  // The pop-down starts at its first item; the offered name comes from the edit control, not from
  // this index.
  setIntegerValue(selectUvMap, kControlValue, 0);
  setPointerValue(selectUvMap, kControlUserData, &popDownData);
  setPointerValue(selectUvMap, kControlEvent, reinterpret_cast<void*>(&popDownEvent));
  // Placed by the edit control's width and on the same row as it.
  setIntegerValue(selectUvMap, kControlX, 2 * integerValue(uvMap, kControlWidth) - 300);
  setIntegerValue(selectUvMap, kControlY, integerValue(uvMap, kControlY));

  PanelControl* makeFast = addBool(panels, panel, "Make Fast", options.makeFast);
  PanelControl* divideBySurface = addBool(panels, panel, "Divide by Surface", options.divideBySurface);
  PanelControl* separateEdge = addBool(panels, panel, "Separate Edge", options.separateEdge);

  // Only the module's first run fills the default; later runs show the path last read back.
  fillDefaultEdgeDataPath(options);
  PanelControl* edgeData = addControl(panels, panel, "LoadControl", describeText(80), "Edge Data");
  setText(edgeData, options.edgeDataPath);

  PanelControl* remake = addBool(panels, panel, "Remake Existing UV", options.remakeExistingUv);

  ControlDescription range = describe(kControlRange);
  range.range.minimum = 0;
  range.range.maximum = 100;
  PanelControl* approximation = addControl(panels, panel, "PercentControl", range, "Approximation");
  host::setFloatValue(approximation, options.approximationPercent);

  PanelControl* weight =
      addControl(panels, panel, "FloatControl", describe(kControlFloat), "Boundary Preservation Weight");
  host::setFloatValue(weight, options.boundaryPreservationWeight);

  PanelControl* iterations = addControl(panels, panel, "NumControl", describe(kControlInteger), "Relaxation Iteration");
  setIntegerValue(iterations, kControlValue, options.relaxationIteration);

  PanelControl* boundary = addControl(panels, panel, "PopupControl", describeList(boundarySets), "Specify Boundary");
  // Stays 0, that is (none), when no PICK set after (none) carries the saved name; the search
  // starts at 1 to skip (none).
  int32_t boundaryIndex = 0;
  for (size_t i = 1; i < boundarySets.names.size(); ++i) {
    if (boundarySets.names[i] == options.boundarySetName) {
      boundaryIndex = int32_t(i);
      break;
    }
  }
  setIntegerValue(boundary, kControlValue, boundaryIndex);

  PanelControl* fillHole = addBool(panels, panel, "Fill Hole", options.fillHole);

  PanelControl* about = addControl(panels, panel, "ButtonControl", describe(kControlInteger), "About Plugin");
  setPointerValue(about, kControlUserData, nullptr);
  setPointerValue(about, kControlEvent, reinterpret_cast<void*>(&aboutEvent));

  // A zero return counts as cancel and leaves options untouched.
  if (panels->open(panel, kPanelOpenFlags) == 0) return PanelOutcome::Cancelled;

  // Every control is read back before the panel result is fetched.
  options.makeFast = integerValue(makeFast, kControlValue);
  getText(uvMap, options.uvMapName);
  options.divideBySurface = integerValue(divideBySurface, kControlValue);
  options.separateEdge = integerValue(separateEdge, kControlValue);
  getText(edgeData, options.edgeDataPath);
  options.remakeExistingUv = integerValue(remake, kControlValue);
  options.approximationPercent = host::floatValue(approximation);
  options.boundaryPreservationWeight = host::floatValue(weight);
  options.relaxationIteration = integerValue(iterations, kControlValue);
  const int32_t chosenSet = integerValue(boundary, kControlValue);
  // Index 0, that is (none), or an index out of range gives the empty name, meaning no boundary
  // set.
  options.boundarySetName =
      chosenSet > 0 && size_t(chosenSet) < boundarySets.names.size() ? boundarySets.names[size_t(chosenSet)] : "";
  options.fillHole = integerValue(fillHole, kControlValue);

  int32_t confirmed = 0;
  // Options are already overwritten here, whatever the result turns out to be.
  panels->get(panel, kPanelResult, &confirmed);
  return confirmed != 0 ? PanelOutcome::Confirmed : PanelOutcome::Cancelled;
}

}  // namespace unfolder
