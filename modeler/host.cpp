// The stand-in host: activation, global lookup, messages, mesh edit bookkeeping and scene services.
#include "modeler/host.h"

#include <cstdio>

#include "modeler/edit.h"
#include "modeler/ids.h"
#include "modeler/module.h"
#include "modeler/monitor.h"
#include "modeler/panel.h"
#include "modeler/xpanel.h"

namespace modeler {

namespace {

// The host that service calls reach; each thread has its own, and a Host::Scope sets and restores
// it.
thread_local Host* activeHost = nullptr;

Host& host() { return *activeHost; }   // service calls only arrive while a host is active

// ---- "Info Messages 2"
void messageInfo(const char* t, const char* s) { host().recordMessage(MessageRecord::Info, t, s); }
void messageError(const char* t, const char* s) { host().recordMessage(MessageRecord::Error, t, s); }
void messageWarning(const char* t, const char* s) { host().recordMessage(MessageRecord::Warning, t, s); }
// The table holds the info, error and warning functions in that order, each storing a
// MessageRecord of its kind.
MessageService messageService = {messageInfo, messageError, messageWarning};

// ---- "Scene Objects 4"
const VertexMap* mapOfType(uint32_t type, int32_t index) {
  // The index counts only maps of `type` (type 0 counts every map): with maps [uv A, weight B, uv
  // C], type uv and index 1 give C.
  if (index < 0) return nullptr;
  for (const VertexMap& map : host().visibleScene().maps)
    if (type == 0 || map.type == type) {
      if (index == 0) return &map;
      --index;
    }
  return nullptr;
}
int32_t sceneMapCount(uint32_t type) {
  int32_t count = 0;
  // Uses the same filter as mapOfType, so any index below this count finds a map.
  for (const VertexMap& map : host().visibleScene().maps) count += (type == 0 || map.type == type) ? 1 : 0;
  return count;
}
const char* sceneMapName(uint32_t type, int32_t index) {
  const VertexMap* map = mapOfType(type, index);
  // The name is interned by keepText, so the pointer stays valid after the call returns.
  return map == nullptr ? nullptr : host().keepText(map->name);
}
int32_t sceneMapDimension(uint32_t type, int32_t index) {
  const VertexMap* map = mapOfType(type, index);
  return map == nullptr ? 0 : map->dimension;
}
uint32_t sceneMapType(int32_t index) {
  // Here the index runs over all maps whatever their type.
  const VertexMap* map = mapOfType(0, index);
  return map == nullptr ? 0 : map->type;
}
SceneObjectsService sceneObjectsService = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           sceneMapCount, sceneMapName, sceneMapDimension, sceneMapType};

// ---- "LWM: State Query 3"
std::string layerText(const std::vector<int32_t>& layers) {
  std::string text;
  // Layer numbers are joined with single blanks: {1, 3} gives "1 3", and no layers give "".
  for (int32_t layer : layers) text += (text.empty() ? "" : " ") + std::to_string(layer);
  return text;
}
const char* queryObjectName() {   // an object never saved has no name
  const std::string& name = host().visibleScene().name;
  return name.empty() ? nullptr : host().keepText(name);
}
const char* queryLayerList(int32_t kind, const char* /*objectName*/) {
  const Scene& scene = host().visibleScene();
  if (kind == kLayersForeground) return host().keepText(layerText(scene.foregroundLayers));
  if (kind == kLayersBackground) return host().keepText(layerText(scene.backgroundLayers));
  if (kind == kLayersEmpty) {
    // Slot 0 is unused so that layer numbers index the vector directly; items in layers outside
    // 1..layerCount are ignored.
    std::vector<bool> used(size_t(scene.layerCount) + 1, false);
    for (const ScenePoint& p : scene.points)
      if (p.layer >= 1 && p.layer <= scene.layerCount) used[size_t(p.layer)] = true;
    for (const ScenePolygon& p : scene.polygons)
      if (p.layer >= 1 && p.layer <= scene.layerCount) used[size_t(p.layer)] = true;
    std::vector<int32_t> empty;
    // With layerCount 3 and items only in layer 2, the answer is "1 3".
    for (int32_t layer = 1; layer <= scene.layerCount; ++layer)
      if (!used[size_t(layer)]) empty.push_back(layer);
    return host().keepText(layerText(empty));
  }
  // Any other kind of layer list gets null.
  return nullptr;
}
const char* queryCurrentMap(int32_t /*which*/, const uint32_t* type) {
  if (type == nullptr) return nullptr;
  const Scene& scene = host().visibleScene();
  auto found = scene.currentMaps.find(*type);
  // A current map is reported only while a map of that type and name still exists in the visible
  // scene.
  if (found == scene.currentMaps.end() || scene.findMap(*type, found->second) == nullptr) return nullptr;
  return host().keepText(found->second);
}
StateQueryService stateQueryService = {queryObjectName, queryLayerList, nullptr, nullptr, nullptr,
                                       nullptr,         nullptr,        queryCurrentMap};

// ---- "LWM: Dynamic Monitor"
ProgressMonitor* monitorCreate(const char* title, const char* caption) { return host().createMonitor(title, caption); }
void monitorDestroy(ProgressMonitor* monitor) { host().destroyMonitor(monitor); }
MonitorService monitorService = {monitorCreate, monitorDestroy};

// ---- "Surface Functions 2" and "Texture Functions 3"
constexpr uint32_t kChannelSlots = 64;
constexpr uint32_t kLayerSlots = 1024;

const Surface* surfaceOf(SurfaceId id, uint32_t* index) {
  const Scene& scene = host().visibleScene();
  // A handle of the wrong tag, or an index past the surfaces, yields null.
  if (!handleToIndex(kSurfaceTag, id, index) || *index >= scene.surfaces.size()) return nullptr;
  return &scene.surfaces[*index];
}
SurfaceId surfaceFirst() {
  return host().visibleScene().surfaces.empty() ? nullptr : idToHandle<SurfaceId>(kSurfaceTag, 0);
}
SurfaceId surfaceNext(SurfaceId id) {
  uint32_t index;
  // The last surface has no next, so the walk ends with null.
  if (surfaceOf(id, &index) == nullptr || index + 1 >= host().visibleScene().surfaces.size()) return nullptr;
  return idToHandle<SurfaceId>(kSurfaceTag, index + 1);
}
// Both slots are shared by every call, so each lookup overwrites the list the previous one
// returned; slot 1 stays null and ends the list.
SurfaceId surfaceList[2];
const SurfaceId* surfaceByName(const char* name, const char* /*objectName*/) {
  surfaceList[0] = surfaceList[1] = nullptr;
  // A null name gets the empty list, not null.
  if (name == nullptr) return surfaceList;
  const Scene& scene = host().visibleScene();
  for (size_t i = 0; i < scene.surfaces.size(); ++i)
    if (scene.surfaces[i].name == name) {
      surfaceList[0] = idToHandle<SurfaceId>(kSurfaceTag, uint32_t(i));
      break;
    }
  return surfaceList;
}
const char* surfaceName(SurfaceId id) {
  uint32_t index;
  const Surface* surface = surfaceOf(id, &index);
  return surface == nullptr ? nullptr : host().keepText(surface->name);
}
TextureId surfaceTexture(SurfaceId id, const char* channel) {
  uint32_t index;
  const Surface* surface = surfaceOf(id, &index);
  if (surface == nullptr || channel == nullptr) return nullptr;
  uint32_t position = 0;
  for (const auto& entry : surface->textures) {
    if (entry.first == channel) {
      // A channel with no layers, or one past the 64 slots a surface has, gets no texture handle.
      if (entry.second.empty() || position >= kChannelSlots) return nullptr;
      return idToHandle<TextureId>(kTextureTag, index * kChannelSlots + position);
    }
    ++position;
  }
  return nullptr;
}
const char* surfaceColourMap(SurfaceId id) {
  uint32_t index;
  const Surface* surface = surfaceOf(id, &index);
  if (surface == nullptr || surface->colourMap.empty()) return nullptr;
  return host().keepText(surface->colourMap);
}
SurfaceService surfaceService = {surfaceFirst, surfaceNext, surfaceByName, surfaceName, surfaceTexture,
                                 surfaceColourMap};

const std::vector<TextureLayer>* textureLayers(uint32_t textureIndex) {
  const Scene& scene = host().visibleScene();
  // Decodes what surfaceTexture packed: 131 gives surface 2 and channel position 3.
  uint32_t surface = textureIndex / kChannelSlots, channel = textureIndex % kChannelSlots;
  if (surface >= scene.surfaces.size()) return nullptr;
  auto entry = scene.surfaces[surface].textures.begin();
  // Counts entries in the same order surfaceTexture did, so the position leads back to the same
  // channel.
  for (uint32_t i = 0; i < channel && entry != scene.surfaces[surface].textures.end(); ++i) ++entry;
  return entry == scene.surfaces[surface].textures.end() ? nullptr : &entry->second;
}
const TextureLayer* layerOf(TextureLayerId id) {
  uint32_t index;
  if (!handleToIndex(kTextureLayerTag, id, &index)) return nullptr;
  const std::vector<TextureLayer>* layers = textureLayers(index / kLayerSlots);
  if (layers == nullptr || index % kLayerSlots >= layers->size()) return nullptr;
  return &(*layers)[index % kLayerSlots];
}
TextureLayerId textureFirstLayer(TextureId id) {
  uint32_t index;
  if (!handleToIndex(kTextureTag, id, &index)) return nullptr;
  const std::vector<TextureLayer>* layers = textureLayers(index);
  if (layers == nullptr || layers->empty()) return nullptr;
  return idToHandle<TextureLayerId>(kTextureLayerTag, index * kLayerSlots);
}
TextureLayerId textureNextLayer(TextureId /*texture*/, TextureLayerId layer) {
  uint32_t index;
  // layerOf has already validated the handle, so the layers it found are not null on the next
  // line.
  if (layerOf(layer) == nullptr || !handleToIndex(kTextureLayerTag, layer, &index)) return nullptr;
  const std::vector<TextureLayer>* layers = textureLayers(index / kLayerSlots);
  // The walk stops at the last layer and also at the slot limit, so index + 1 never runs into the
  // next texture's range.
  if (index % kLayerSlots + 1 >= layers->size() || index % kLayerSlots + 1 >= kLayerSlots) return nullptr;
  return idToHandle<TextureLayerId>(kTextureLayerTag, index + 1);
}
int32_t textureLayerType(TextureLayerId layer) {
  const TextureLayer* found = layerOf(layer);
  // -1 stands for an unknown layer.
  return found == nullptr ? -1 : found->type;
}
int32_t textureParameter(TextureLayerId layer, int32_t tag, void* out) {
  const TextureLayer* found = layerOf(layer);
  // Each known tag writes its value to `out` and returns 1; a missing layer, a null `out` or an
  // unknown tag returns 0 and writes nothing.
  if (found == nullptr || out == nullptr) return 0;
  if (tag == kTextureProjection) {
    *static_cast<int32_t*>(out) = found->projection;
    return 1;
  }
  if (tag == kTextureVertexMap) {   // the same handle the edit's map selection gives
    int32_t map = host().visibleScene().mapIndex(kMapTypeUv, found->uvMap);
    *static_cast<VertexMapId*>(out) = map < 0 ? nullptr : idToHandle<VertexMapId>(kMapTag, uint32_t(map));
    return 1;
  }
  return 0;
}
TextureService textureService = {textureFirstLayer, textureNextLayer, textureLayerType, textureParameter};

// ---- Small services
int32_t fontCount() { return 1; }
// Only index 0 names a font, matching fontCount's answer of 1.
const char* fontName(int32_t index) { return index == 0 ? "Sans" : nullptr; }
FontListService fontListService = {fontCount, fontName};
int32_t fileRequest(const char*, char*, char*, char*, int32_t) { return 0; }   // headless: cancel
FileRequestService fileRequestService = {fileRequest};
// Every kind of folder is the current folder.
const char* directoryFolder(const char* /*kind*/) { return "."; }
DirectoryService directoryService = {directoryFolder};

// Product word: major 11, minor 6, build 2000, product 1.
constexpr uintptr_t kProductWord = (uintptr_t(11) << 20) | (uintptr_t(6) << 16) | (uintptr_t(2000) << 4) | 1;
constexpr uintptr_t kSystemId = 0x0345678;
constexpr uintptr_t kLocaleId = 0x0409;

// The mode is ignored; without an active host every lookup fails.
void* lookupTrampoline(const char* name, int32_t /*mode*/) {
  return activeHost == nullptr || name == nullptr ? nullptr : activeHost->lookupService(name);
}

// ---- Command local
int32_t localLookup(void* data, const char* name) { return static_cast<Host*>(data)->lookupCommandCode(name); }
int32_t localExecute(void* data, int32_t code, int32_t argc, const CommandValue* argv, int32_t, CommandValue* result) {
  return static_cast<Host*>(data)->executeCommand(code, argc, argv, result);
}
// The open goes to the active host, not to one taken from the call's arguments.
EditOperation* localBeginEdit(int32_t, int32_t, int32_t scope) {
  return activeHost == nullptr ? nullptr : activeHost->beginEdit(scope);
}
int32_t localEvaluate(void* data, const char* text) { return static_cast<Host*>(data)->evaluateCommand(text); }

}  // namespace

// ---------------------------------------------------------------- Host

Host::Host(Scene scene) : scene_(std::move(scene)) {}

Host::~Host() = default;

Host* Host::active() { return activeHost; }

// The previous active host is saved and restored by the destructor, so scopes nest.
Host::Scope::Scope(Host& host) : previous_(activeHost) { activeHost = &host; }
Host::Scope::~Scope() { activeHost = previous_; }

GlobalLookup Host::globalLookup() { return lookupTrampoline; }

// Elements of a std::set never move, so each c_str stays valid; equal texts share one entry.
const char* Host::keepText(const std::string& text) { return keptTexts_.insert(text).first->c_str(); }

// While an edit is open, services see its view: the host's scene until its first change, then its
// working copy.
const Scene& Host::visibleScene() const { return edit_ ? edit_->view() : scene_; }

void* Host::lookupService(const char* name) {
  std::string key(name);
  // The withheld list is checked first, so any service, panels included, can be made to fail.
  if (withheld_.count(key)) return nullptr;
  if (key == kServiceMessages) return &messageService;
  if (key == kServiceSceneObjects) return &sceneObjectsService;
  if (key == kServiceStateQuery) return &stateQueryService;
  if (key == kServiceMonitor) return &monitorService;
  if (key == kServicePanels) return panelService();
  if (key == kServiceXPanel) return xpanelService();
  if (key == kServiceSurfaces) return &surfaceService;
  if (key == kServiceTextures) return &textureService;
  if (key == kServiceFontList) return &fontListService;
  if (key == kServiceFileRequest) return &fileRequestService;
  if (key == kServiceDirectoryInfo) return &directoryService;
  if (key == kServiceDisplayInfo) {
    // The record is filled at each lookup, so a change of displayWindow shows in the next one.
    displayInfo_.instance = 0;
    displayInfo_.window = displayWindow;
    displayInfo_.display = nullptr;
    return &displayInfo_;
  }
  // These three services answer with the value itself carried in the pointer, not with a pointer
  // to data.
  if (key == kServiceProductInfo) return reinterpret_cast<void*>(kProductWord);
  if (key == kServiceSystemId) return reinterpret_cast<void*>(kSystemId);
  if (key == kServiceLocaleInfo) return reinterpret_cast<void*>(kLocaleId);
  return nullptr;
}

void Host::recordMessage(MessageRecord::Kind kind, const char* text, const char* secondText) {
  MessageRecord record;
  record.kind = kind;
  record.text = text != nullptr ? text : "";
  // A null second text is told apart from an empty one, and only the first gets ": " when echoed.
  record.hasSecondText = secondText != nullptr;
  record.secondText = secondText != nullptr ? secondText : "";
  if (echoMessages) {
    const char* label = kind == MessageRecord::Error ? "error" : kind == MessageRecord::Warning ? "warning" : "info";
    std::fprintf(stderr, "%s: %s%s%s\n", label, record.text.c_str(), record.hasSecondText ? ": " : "",
                 record.secondText.c_str());
  }
  messages.push_back(std::move(record));
}

CommandLocal* Host::commandLocal(const std::string& argument) {
  // The argument is copied into the host so the text the local points to outlives the caller's
  // string.
  commandArgument_ = argument;
  commandLocal_.data = this;
  commandLocal_.argument = commandArgument_.c_str();
  commandLocal_.lookup = localLookup;
  commandLocal_.execute = localExecute;
  commandLocal_.beginEdit = localBeginEdit;
  commandLocal_.evaluate = localEvaluate;
  return &commandLocal_;
}

int32_t Host::activate(const Module& module, const std::string& argument) {
  const ServerEntry* server = module.findServer(kClassCommandSequence);
  // A module with no command server is refused with -1 before anything is activated.
  if (server == nullptr) {
    hostErrors.push_back("the module has no \"CommandSequence\" server");
    return -1;
  }
  return activateServer(*server, kCommandInterfaceVersion, commandLocal(argument));
}

int32_t Host::activateServer(const ServerEntry& server, int32_t version, void* local) {
  // This host is active for the call; the previous active host returns when the function exits.
  Scope scope(*this);
  usedScriptLabels_.clear();
  // Lets scriptFailedAtPanel tell the script errors of this activation from earlier ones.
  scriptErrorsBefore_ = scriptErrors.size();
  int32_t result = -1;
  try {
    result = server.activate(version, globalLookup(), local, nullptr);
  } catch (...) {
    hostErrors.push_back("an exception left the activation of " + std::string(server.serverName));
  }
  // An edit still open after the module returns has its changes dropped.
  if (edit_) abandonEdit("the activation left its mesh edit open; its changes are dropped");
  if (!livePanels_.empty()) hostErrors.push_back("the activation left a panel undestroyed");
  // Each scripted label that no control used during this activation becomes a script error.
  for (const auto& answer : panelScript.answers)
    if (!usedScriptLabels_.count(answer.first)) noteScriptError("no panel control is labelled \"" + answer.first + "\"");
  return result;
}

EditOperation* Host::beginEdit(int32_t scope) {
  // Only one edit may be open at a time; a second begin gets null.
  if (edit_) {
    hostErrors.push_back("begin edit: an edit is already open");
    return nullptr;
  }
  EditRecord record;
  record.scope = scope;
  // The record is pushed before the Edit is built, so edits.size() - 1 is its index.
  edits.push_back(record);
  edit_ = std::make_unique<Edit>(*this, scene_, scope, edits.size() - 1);
  return edit_->operation();
}

void Host::abandonEdit(const std::string& why) {
  // Does nothing when no edit is open.
  if (!edit_) return;
  hostErrors.push_back(why);   // the real host would be stuck; drop the changes and say so
  edit_->finish(false);
  // The ended edit is kept alive, so a module that still holds its operation record calls into a
  // valid object.
  retiredEdits_.push_back(std::move(edit_));
}

void Host::endEdit(Edit* edit, int32_t error, int32_t selectionMode) {
  EditRecord& record = edits[edit->recordIndex()];
  // Counted before the checks, so a second end still shows in endCount.
  ++record.endCount;
  // An edit already ended, or one that is not the open edit, changes nothing more.
  if (edit->ended() || edit != edit_.get()) {
    hostErrors.push_back("end edit: the edit was already ended");
    return;
  }
  record.ended = true;
  record.error = error;
  record.selectionMode = selectionMode;
  // The edit's changes become the scene's; any other result discards them.
  edit->finish(error == 0);
  if (error == 0) record.committed = true;
  // Moving edit_ into the retired list both keeps the edit alive and lets the next beginEdit open
  // a new one.
  retiredEdits_.push_back(std::move(edit_));
}

}  // namespace modeler
