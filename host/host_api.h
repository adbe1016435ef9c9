// The modeler host's plug-in records: the module record a plug-in exports, the activation call,
// the global services looked up by name, the command context and the mesh edit.
//
// Every record here is a plain C-compatible struct of data and function pointers. The host fills
// them and a plug-in only calls through them; both sides address an operation by its position in
// the record, so the order of the fields is the interface. Each function pointer carries the slot
// number under which callers know it ("slot N" = the N-th operation of the record, counted from 0
// after the leading data fields).
//
// Reserved slots are operations of the host that no plug-in of ours calls; the stand-in host leaves
// them null.
#pragma once

#include <cstddef>
#include <cstdint>

// ----------------------------------------------------------------------------------------------
// Type codes: four characters packed big-endian into a uint32 ("TXUV" = 0x54585556).

// Packs the first four characters of `text` big-endian; `text` must hold at least four characters.
constexpr uint32_t makeTypeCode(const char* text) {
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
         (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

// Unpacks a type code into four characters and a terminating zero (out must hold 5 bytes).
inline void typeCodeText(uint32_t code, char out[5]) {
  out[0] = char((code >> 24) & 0xFF);
  out[1] = char((code >> 16) & 0xFF);
  out[2] = char((code >> 8) & 0xFF);
  out[3] = char(code & 0xFF);
  out[4] = 0;
}

// Vertex map types.
constexpr uint32_t kMapTypeUv = makeTypeCode("TXUV");           // texture UV, dimension 2
constexpr uint32_t kMapTypePick = makeTypeCode("PICK");         // point selection set, dimension 0
constexpr uint32_t kMapTypeRgb = makeTypeCode("RGB ");          // colour, dimension 3 (with a blank)
constexpr uint32_t kMapTypeRgba = makeTypeCode("RGBA");         // colour with alpha, dimension 4
constexpr uint32_t kMapTypeWeight = makeTypeCode("WGHT");       // weight, dimension 1
constexpr uint32_t kMapTypeMorph = makeTypeCode("MORF");        // relative morph, dimension 3
constexpr uint32_t kMapTypeSpot = makeTypeCode("SPOT");         // absolute morph, dimension 3
constexpr uint32_t kMapTypeSubpatch = makeTypeCode("MNVW");     // subpatch weight, dimension 1
// Polygon tag types.
constexpr uint32_t kTagSurface = makeTypeCode("SURF");
constexpr uint32_t kTagPart = makeTypeCode("PART");
constexpr uint32_t kTagColour = makeTypeCode("COLR");
// Polygon type of an ordinary face.
constexpr uint32_t kPolygonTypeFace = makeTypeCode("FACE");

// ----------------------------------------------------------------------------------------------
// Identifiers. Opaque pointer-size values; their order says nothing about scan order.

typedef struct HostPoint_* PointId;
typedef struct HostPolygon_* PolygonId;
typedef struct HostEditState_* EditState;     // first argument of every mesh edit operation
typedef struct HostVertexMap_* VertexMapId;   // handle of a vertex map selected for reading
typedef struct HostPanel_* PanelId;
typedef struct HostSurface_* SurfaceId;
typedef struct HostTexture_* TextureId;
typedef struct HostTextureLayer_* TextureLayerId;
typedef struct HostXPanel_* XPanelId;

// ----------------------------------------------------------------------------------------------
// Module record and activation.

constexpr uint32_t kModuleSyncWord = 0x04121994u;
constexpr uint32_t kModuleRecordVersion = 3u;
constexpr uint32_t kModuleMachineCode = 0x300u;
// The start-up function of every module returns this fixed non-null value.
#define HOST_MODULE_STARTUP_VALUE (reinterpret_cast<void*>(static_cast<uintptr_t>(4)))

constexpr const char* kClassCommandSequence = "CommandSequence";
constexpr const char* kClassMeshEditTool = "MeshEditTool";
constexpr int32_t kCommandInterfaceVersion = 3;   // "CommandSequence" activations
constexpr int32_t kToolInterfaceVersion = 4;      // "MeshEditTool" activations

// Activation results shared by the commands.
constexpr int32_t kActivateOk = 0;
constexpr int32_t kActivateBadVersion = 1;
constexpr int32_t kActivateMissingService = 2;
constexpr int32_t kActivateFailed = 3;   // no panel, no mesh edit, missing argument

// The host's lookup of global services: (name, mode 0) -> service record, or for "Product Info",
// "System ID" and "Locale Info" the value itself cast to a pointer, or null when missing.
typedef void* (*GlobalLookup)(const char* serviceName, int32_t mode);

// Activation: (interface version, global lookup, local record, server data) -> result.
// The local record is a CommandLocal* for "CommandSequence" servers.
typedef int32_t (*ActivateFunc)(int32_t version, GlobalLookup global, void* local, void* serverData);

struct ServerEntry {
  const char* className;    // "CommandSequence" or "MeshEditTool"
  const char* serverName;   // also the title of the server's panel
  ActivateFunc activate;
  const void* tags;         // always null here
};

struct ModuleInfo {
  uint32_t syncWord;        // kModuleSyncWord
  uint32_t version;         // kModuleRecordVersion
  uint32_t machine;         // kModuleMachineCode
  void* (*startup)(void);   // returns HOST_MODULE_STARTUP_VALUE
  void (*shutdown)(void* startupValue);
  ServerEntry* servers;     // rows ended by an all-zero row
};

// Name of the exported module record; the loader looks it up by this symbol.
constexpr const char* kModuleRecordSymbol = "_mod_descrip";
// Defines the exported module record in a plug-in's source:
//   HOST_MODULE_RECORD = {kModuleSyncWord, kModuleRecordVersion, kModuleMachineCode, startup, shutdown, servers};
#define HOST_EXPORT_MODULE extern "C" __attribute__((visibility("default")))
#define HOST_MODULE_RECORD           \
  HOST_EXPORT_MODULE ModuleInfo _mod_descrip; \
  ModuleInfo _mod_descrip

// ----------------------------------------------------------------------------------------------
// Value record of host commands and panel controls (40 bytes on 64-bit hosts).
//   offset 0  int32 type; 4 int32 value; 8 int32 default | text pointer | float64 | pointer;
//   offset 16 int32 text buffer length (0 when a text is passed in).

constexpr int32_t kValueNone = 0;
constexpr int32_t kValueText = 1;
constexpr int32_t kValueInteger = 2;
constexpr int32_t kValueFloat = 3;
constexpr int32_t kValuePointer = 4;   // panel control attributes that hold a function or user data

struct CommandValue {
  int32_t type;        // kValueNone, kValueText, kValueInteger, kValueFloat, kValuePointer
  int32_t intValue;    // integer form: the value
  union {
    int32_t intDefault;   // integer form: the default value (set equal to the value)
    const char* text;     // text form, passing a text in (zero-terminated)
    char* buffer;         // text form, asking for a text: the host copies into it (textLength bytes)
    double floatValue;    // floating form
    void* pointer;        // pointer form: event callback (attribute 14) or user data (attribute 16)
  };
  int32_t textLength;  // text form: the buffer length; 0 when a text is passed in
  int32_t reserved[5];
};
static_assert(sizeof(CommandValue) == 40, "host value record is 40 bytes");
static_assert(offsetof(CommandValue, intValue) == 4, "integer value at 4");
static_assert(offsetof(CommandValue, textLength) == 16, "text length at 16");

// ----------------------------------------------------------------------------------------------
// Mesh edit.

// Point information (slot 5). Valid until the next call into the host.
struct PointInfo {
  PointId id;
  void* userData;
  int32_t layer;        // layer number, 1-based
  int32_t flags;        // kInfoSelected, ...
  double position[3];
};

// Polygon information (slot 6). Valid until the next call into the host; `points` and `surface`
// point into host storage with the same lifetime.
struct PolygonInfo {
  PolygonId id;
  void* userData;
  int32_t layer;
  int32_t flags;
  int32_t pointCount;
  const PointId* points;   // corner point identifiers in host corner order
  const char* surface;     // surface name
  uint32_t type;           // polygon type, kPolygonTypeFace
};

constexpr int32_t kInfoSelected = 1;   // flags bit 0: selected
constexpr int32_t kInfoHidden = 2;     // flags bit 1: hidden (never set by the stand-in)

// Scan callbacks: (callback data, info) -> 0 to go on, non-zero to stop the scan with that code.
typedef int32_t (*PointScanFunc)(void* data, const PointInfo* info);
typedef int32_t (*PolygonScanFunc)(void* data, const PolygonInfo* info);

// Layer selectors of the scans and the polygon count.
constexpr int32_t kScanPrimaryLayer = 0;
constexpr int32_t kScanForegroundLayers = 1;

// Scopes of the command's begin-mesh-edit (third argument). The low bits say what the edit may
// touch; kEditScopeSelectionOnly marks an edit that only selects points.
constexpr int32_t kEditScopeNone = 0;
constexpr int32_t kEditScopeUser = 1;
constexpr int32_t kEditScopeAll = 2;
constexpr int32_t kEditScopeSelectionOnly = 0x8000;

// Error codes answered by mesh edit operations (0 = success).
constexpr int32_t kEditOk = 0;
constexpr int32_t kEditBadArgument = 1;
constexpr int32_t kEditFailed = 2;

struct EditOperation {
  EditState state;   // first argument of every operation
  int32_t layer;     // primary layer number of the edit
  // slot 0: end the edit with (error, selection mode). Error 0 keeps the edit's changes; any other
  // value discards them.
  void (*end)(EditState, int32_t error, int32_t selectionMode);
  void (*reserved1)(void);   // slot 1
  // slot 2: number of polygons (layer selector, mode 0 = all) in the layers the selector names.
  int32_t (*polygonCount)(EditState, int32_t layerSelector, int32_t mode);
  // slot 3: calls the callback for every point of the layers the selector names, in scan order;
  // returns 0, the callback's non-zero answer, or the host's error code.
  int32_t (*scanPoints)(EditState, PointScanFunc callback, void* data, int32_t layerSelector);
  // slot 4: the same for polygons.
  int32_t (*scanPolygons)(EditState, PolygonScanFunc callback, void* data, int32_t layerSelector);
  // slot 5: point information, or null for an unknown point.
  const PointInfo* (*pointInfo)(EditState, PointId);
  // slot 6: polygon information, or null for an unknown polygon.
  const PolygonInfo* (*polygonInfo)(EditState, PolygonId);
  // slot 7: unit normal of the polygon into out; returns 1, or 0 with a zero normal when the polygon
  // is degenerate or unknown.
  int32_t (*polygonNormal)(EditState, PolygonId, double out[3]);
  // slot 8: adds a point at the position to the edit's layer; returns its identifier or null.
  PointId (*addPoint)(EditState, const double position[3]);
  // slot 9: adds a face with the surface and corners; returns its identifier or null.
  PolygonId (*addPolygon)(EditState, const char* surface, int32_t pointCount, const PointId* points);
  void (*reserved10)(void);   // slot 10
  void (*reserved11)(void);   // slot 11
  void (*reserved12)(void);   // slot 12
  void (*reserved13)(void);   // slot 13
  void (*reserved14)(void);   // slot 14
  void (*reserved15)(void);   // slot 15
  void (*reserved16)(void);   // slot 16
  void (*reserved17)(void);   // slot 17
  // slot 18: replaces the polygon's corners; returns an error code.
  int32_t (*setPolygonPoints)(EditState, PolygonId, int32_t pointCount, const PointId* points);
  void (*reserved19)(void);   // slot 19
  // slot 20: sets the polygon's tag of a tag type ("SURF", "PART", "COLR") to the text; returns an
  // error code. A "SURF" tag is the polygon's surface.
  int32_t (*setPolygonTag)(EditState, PolygonId, uint32_t tagType, const char* text);
  // slot 21: sets the point's value in the map (type, name) with `dimension` floats, creating the
  // map when missing. Dimension 0 ("PICK") adds the point to the set; null values with a dimension
  // above 0 remove the point's value. Returns an error code (a dimension other than an existing
  // map's is refused).
  int32_t (*setPointValue)(EditState, PointId, uint32_t type, const char* name, int32_t dimension,
                           const float* values);
  void (*reserved22)(void);   // slot 22
  // slot 23: adds a point interpolated from `count` points with the weights (null = equal weights);
  // a null position takes the interpolated position. The new point takes the interpolated point
  // values of every map in which all the given points have one. Returns the new point or null.
  // Copying one point: (null, 1, &point, null).
  PointId (*addInterpolatedPoint)(EditState, const double* position, int32_t count, const PointId* points,
                                  const double* weights);
  void (*reserved24)(void);   // slot 24
  // slot 25: selects a vertex map for the reads of slots 26, 30 and 31: by (type, name) when the
  // handle is null, else by the handle (type 0 and name empty or null). Returns the map's handle, or
  // null when there is no such map (later reads then answer "no value").
  VertexMapId (*selectMap)(EditState, VertexMapId handle, uint32_t type, const char* name);
  // slot 26: the point's value in the selected map into out (dimension floats); non-zero when set.
  int32_t (*readPointValue)(EditState, PointId, float* out);
  // slot 27: the polygon's tag of a tag type, or null when it has none.
  const char* (*polygonTag)(EditState, PolygonId, uint32_t tagType);
  // slot 28: selects (mode 1) or deselects (mode 0) the point; returns an error code.
  int32_t (*selectPoint)(EditState, PointId, int32_t mode);
  void (*reserved29)(void);   // slot 29
  // slot 30: the polygon's own value at the point in the selected map; non-zero when set.
  int32_t (*readPolygonOwnValue)(EditState, PointId, PolygonId, float* out);
  // slot 31: the value seen from the polygon: its own value, else the point's value; non-zero when
  // either is set.
  int32_t (*readValueSeenFromPolygon)(EditState, PointId, PolygonId, float* out);
  // slot 32: sets the polygon's own value at the point in the map (type, name); null values remove
  // it. Returns an error code.
  int32_t (*setPolygonOwnValue)(EditState, PointId, PolygonId, uint32_t type, const char* name,
                                int32_t dimension, const float* values);
};

// ----------------------------------------------------------------------------------------------
// Command context of a "CommandSequence" activation.

struct CommandLocal {
  void* data;              // first argument of lookup, execute and evaluate
  const char* argument;    // argument text; empty for an interactive run
  // slot 0: code of the host command with this name; 0 when the host has none.
  int32_t (*lookup)(void* data, const char* commandName);
  // slot 1: runs the command with `argumentCount` records; the host fills `result`. Returns the
  // error code, 0 = success.
  int32_t (*execute)(void* data, int32_t code, int32_t argumentCount, const CommandValue* arguments,
                     int32_t flags, CommandValue* result);
  // slot 2: begins a mesh edit (0, 0, scope); null when no edit can be opened (one is already open).
  EditOperation* (*beginEdit)(int32_t reserved, int32_t reserved2, int32_t scope);
  // slot 3: evaluates a command text such as "SELECTVMAP TXUV \"name\""; returns an error code.
  int32_t (*evaluate)(void* data, const char* commandText);
};

// ----------------------------------------------------------------------------------------------
// Interactive tools ("MeshEditTool", interface version 4). The activation's local record is a
// ToolLocal*, which the tool fills; the host then calls the callbacks with the tool's instance.

// A mouse event in a viewport.
struct ToolEvent {
  double position[3];    // a point on the view line under the cursor
  double direction[3];   // direction of the view line (unit length)
  int32_t picked;        // the polygon the view line meets first, -1 for none
  int32_t flags;         // kToolEventConstrain, kToolEventAlternate
};
constexpr int32_t kToolEventConstrain = 1;    // bit 0
constexpr int32_t kToolEventAlternate = 8;    // bit 3: the alternate mouse button

// Codes of the host events a tool receives through its event callback.
constexpr int32_t kToolHostEventDrop = 0;       // the user drops the tool's work in progress
constexpr int32_t kToolHostEventReset = 1;      // the user resets the tool
constexpr int32_t kToolHostEventActivate = 2;   // the tool is chosen again

// The drawing record handed to a tool's draw callback.
struct WireDraw {
  void* data;   // first argument of every operation
  void (*moveTo)(void* data, const float position[3], int32_t lineType);
  void (*lineTo)(void* data, const float position[3], int32_t lineType);
  void (*circle)(void* data, double radius, int32_t lineType);   // around the last move-to position
};

// Bits of a tool's dirty answer.
constexpr int32_t kToolDirtyWire = 1;   // the drawing is out of date: the host calls draw
constexpr int32_t kToolDirtyHelp = 2;   // the help text is out of date: the host calls help

// The host's callback table of a tool; the tool fills the slots it serves and leaves the others as
// the host gave them (null).
struct ToolCallbacks {
  // slot 0: the tool is dropped; the host's last call.
  void (*close)(void* instance);
  // slot 1: draws the tool's wire overlay.
  void (*draw)(void* instance, WireDraw* draw);
  // slot 2: the text of the host's help line.
  const char* (*help)(void* instance, ToolEvent* event);
  // slot 3: kToolDirty... bits; asked after every host step.
  int32_t (*dirty)(void* instance);
  // slot 4: the number of handles; asked when a handle gesture begins.
  int32_t (*handleCount)(void* instance, ToolEvent* event);
  // slot 5: the handle's position into out; non-zero when it wrote one.
  int32_t (*handlePosition)(void* instance, ToolEvent* event, int32_t index, double out[3]);
  // slot 6: a click or drag begins at the event (called before mouse down).
  int32_t (*start)(void* instance, ToolEvent* event);
  // slot 7: the user moved the handle to the event; returns the handle's index.
  int32_t (*adjust)(void* instance, ToolEvent* event, int32_t index);
  // slot 8: mouse down; non-zero when the tool acted on it. The host delivers the whole gesture
  // (moves and the up) whatever the answers.
  int32_t (*mouseDown)(void* instance, ToolEvent* event);
  // slot 9: mouse move while the button is down; non-zero when the tool acted on it.
  int32_t (*mouseMove)(void* instance, ToolEvent* event);
  // slot 10: mouse up, at the last position of the gesture.
  void (*mouseUp)(void* instance, ToolEvent* event);
  // slot 11: a host event (kToolHostEvent...).
  void (*event)(void* instance, int32_t code);
  // slot 12: the tool's panel: an "LWXPanel" panel the host shows and destroys, or null.
  XPanelId (*panel)(void* instance);
};

// The test callback's answers.
constexpr int32_t kToolTestNothing = 0;       // nothing to do
constexpr int32_t kToolTestBuild = 1;         // a build is wanted
constexpr int32_t kToolTestBuildAndEnd = 3;   // build, then the host ends the tool's edit session

// The local record of a tool activation.
struct ToolLocal {
  void* instance;
  ToolCallbacks* callbacks;   // the host's table, filled by the tool
  // kToolTest...; the host asks after every step and again after every build until it answers 0.
  int32_t (*test)(void* instance);
  // Runs with an edit the host opened; the tool ends it itself, exactly once. Returns an error
  // text the host shows, or null.
  const char* (*build)(void* instance, EditOperation* edit);
  // Ends the tool's edit session; keep is 1 when the session's changes stay (the stand-in host
  // always keeps them: every build already committed its own edit).
  void (*end)(void* instance, int32_t keep);
};

// ----------------------------------------------------------------------------------------------
// Global services, by the names under which the host publishes them.

constexpr const char* kServiceMessages = "Info Messages 2";
constexpr const char* kServiceSceneObjects = "Scene Objects 4";
constexpr const char* kServiceStateQuery = "LWM: State Query 3";
constexpr const char* kServiceMonitor = "LWM: Dynamic Monitor";
constexpr const char* kServicePanels = "LWPanelServices";
constexpr const char* kServiceXPanel = "LWXPanel";
constexpr const char* kServiceSurfaces = "Surface Functions 2";
constexpr const char* kServiceTextures = "Texture Functions 3";
constexpr const char* kServiceDisplayInfo = "Host Display Info";
constexpr const char* kServiceProductInfo = "Product Info";   // a value, not a record
constexpr const char* kServiceSystemId = "System ID";         // a value, not a record
constexpr const char* kServiceLocaleInfo = "Locale Info";     // a value, not a record
constexpr const char* kServiceFontList = "LWM: Font List";
constexpr const char* kServiceFileRequest = "File Request";
constexpr const char* kServiceDirectoryInfo = "Directory Info";

// "Info Messages 2".
struct MessageService {
  void (*info)(const char* text, const char* secondText);    // slot 0; secondText may be null
  void (*error)(const char* text, const char* secondText);   // slot 1
  void (*warning)(const char* text, const char* secondText); // slot 2
};

// "Scene Objects 4": the vertex maps of the edited object. Type 0 stands for all types.
struct SceneObjectsService {
  void (*reserved0)(void);   // slot 0
  void (*reserved1)(void);   // slot 1
  void (*reserved2)(void);   // slot 2
  void (*reserved3)(void);   // slot 3
  void (*reserved4)(void);   // slot 4
  void (*reserved5)(void);   // slot 5
  int32_t (*mapCount)(uint32_t type);                          // slot 6
  const char* (*mapName)(uint32_t type, int32_t index);        // slot 7; null outside the range
  int32_t (*mapDimension)(uint32_t type, int32_t index);       // slot 8; 0 outside the range
  uint32_t (*mapType)(int32_t index);                          // slot 9; index among all maps
};

// Layer-list kinds of the state query.
constexpr int32_t kLayersForeground = 1;
constexpr int32_t kLayersBackground = 2;
constexpr int32_t kLayersEmpty = 5;

// "LWM: State Query 3".
struct StateQueryService {
  const char* (*objectName)(void);                                // slot 0; null when none
  const char* (*layerList)(int32_t kind, const char* objectName);  // slot 1; blank-separated numbers
  void (*reserved2)(void);   // slot 2
  void (*reserved3)(void);   // slot 3
  void (*reserved4)(void);   // slot 4
  void (*reserved5)(void);   // slot 5
  void (*reserved6)(void);   // slot 6
  // slot 7: (1, pointer to a type code) -> name of the current map of that type, or null.
  const char* (*currentMap)(int32_t which, const uint32_t* type);
};

// Progress monitor made by "LWM: Dynamic Monitor".
struct ProgressMonitor {
  void* data;
  void (*init)(void* data, uint32_t total);
  int32_t (*step)(void* data, uint32_t count);   // non-zero: the user asks to stop
  void (*done)(void* data);
};

// "LWM: Dynamic Monitor".
struct MonitorService {
  ProgressMonitor* (*create)(const char* title, const char* caption);   // slot 0; may be null
  void (*destroy)(ProgressMonitor*);                                     // slot 1
};

// ---- "LWPanelServices"

// Control description kinds.
constexpr int32_t kControlText = 1;      // text with a width
constexpr int32_t kControlInteger = 2;   // integer or button
constexpr int32_t kControlFloat = 3;
constexpr int32_t kControlDistance = 4;  // floating
constexpr int32_t kControlBoolean = 8;
constexpr int32_t kControlList = 9;      // null-ended item texts and a flag
constexpr int32_t kControlRange = 15;    // integer minimum and maximum
constexpr int32_t kControlBorder = 19;   // width and 0

struct ControlTextFields { int32_t width; };
struct ControlListFields { const char* const* items; int32_t flag; };   // flag 2 lists, 1 choices
struct ControlRangeFields { int32_t minimum; int32_t maximum; };
struct ControlBorderFields { int32_t width; int32_t zero; };

struct ControlDescription {
  int32_t type;   // kControl...
  union {
    ControlTextFields text;
    ControlListFields list;
    ControlRangeFields range;
    ControlBorderFields border;
  };
};

// Control attributes for get and set.
constexpr int32_t kControlX = 0;
constexpr int32_t kControlY = 1;
constexpr int32_t kControlWidth = 2;
constexpr int32_t kControlHeight = 3;
constexpr int32_t kControlValue = 4;
constexpr int32_t kControlEvent = 14;      // event callback, pointer form
constexpr int32_t kControlUserData = 16;   // user data handed to the event callback, pointer form

// Panel attributes for get.
constexpr int32_t kPanelWidth = 2;
constexpr int32_t kPanelResult = 19;   // after closing: non-zero = OK

constexpr int32_t kPanelOpenFlags = 7;   // blocking, with OK and cancel
constexpr int32_t kControlRedraw = 3;    // draw mode of a redraw

// A control added to a panel. The host's control object starts with these three slots.
struct PanelControl;
typedef void (*ControlEventFunc)(PanelControl* control, void* userData);
struct PanelControl {
  void (*draw)(PanelControl*, int32_t mode);                              // slot 0
  void (*get)(PanelControl*, int32_t attribute, CommandValue* value);     // slot 1
  void (*set)(PanelControl*, int32_t attribute, CommandValue* value);     // slot 2
};

struct PanelService {
  PanelId (*create)(const char* title, PanelService* self);   // slot 0; null when none
  void (*destroy)(PanelId);                                    // slot 1
  int32_t (*open)(PanelId, int32_t flags);                     // slot 2; non-zero = OK
  void (*reserved3)(void);                                     // slot 3
  void (*reserved4)(void);                                     // slot 4
  void (*reserved5)(void);                                     // slot 5
  void (*get)(PanelId, int32_t attribute, void* value);        // slot 6; int32 for width and result
  void (*set)(PanelId, int32_t attribute, void* value);        // slot 7
  // slot 8: adds a control of a kind ("EditControl", "BoolControl", ...) with its description and
  // label; returns the control or null for an unknown kind.
  PanelControl* (*addControl)(PanelId, const char* kind, const ControlDescription* description,
                              const char* label);
};

// ---- "LWXPanel": panels of controls whose values live in the plug-in, read and written through
// its get and set callbacks; buttons and pop-ups call back into the plug-in. The host shows the panel
// beside the viewport and destroys it.

// Panel types of create.
constexpr int32_t kXPanelTypeView = 1;   // values through the get and set callbacks

// One control of the control table; a row with identifier 0 ends the table. Identifiers are the
// plug-in's own (non-zero, unique in the panel). Kinds and the values they hold:
//   "string", "sPresetText" (text with a pop-up of presets), "sFileName"   char[512], zero-ended
//   "integer", "iBoolean" (0/1), "iChoice" (item index), "iPopChoice"      int32
//   "float", "distance"                                                     float64
//   "angle"                                                                 float64, radians
//   "percent"                                                               float64, 1.0 = 100 %
//   "vButton"                                                               no value
struct XPanelControl {
  uint32_t id;
  const char* label;
  const char* kind;
};

// One row of the data description; a row with identifier 0 ends it. `type` names the value type
// ("string", "integer", "float", "distance", "angle", "percent") or is null; the host takes the
// value's layout from the control's kind, so a null type still has a value (e.g. "iBoolean").
struct XPanelDataItem {
  uint32_t id;
  const char* name;   // always null
  const char* type;
};

// Get: a pointer to the control's value in the plug-in's storage, or null when it has none.
typedef void* (*XPanelGetFunc)(void* instance, uint32_t controlId);
// Set: stores the value (laid out as the control's kind says); 0 when the plug-in does not handle
// the control, else 1, or 2 to have the host read every value again.
typedef int32_t (*XPanelSetFunc)(void* instance, uint32_t controlId, const void* value);
// A button was pressed.
typedef void (*XPanelButtonFunc)(XPanelId panel, uint32_t controlId);
// Pop-up of a preset text: the number of presets and the i-th preset; userData is the control's.
typedef int32_t (*XPanelPopupCountFunc)(void* userData);
typedef const char* (*XPanelPopupNameFunc)(void* userData, int32_t index);

// A hint list is a flat array of pointer-size words: a tag, its arguments, the next tag, ...; a 0
// tag ends the list. Every tag has 0x3D in its high byte. The low byte says how the arguments run:
// without bit 7 it is their number; with bit 7 they are a list of control identifiers ended by 0.
typedef void* XPanelHint;
constexpr uint32_t kXPanelHintTitle = 0x3D000B03u;      // 0, the panel's title text, 0
constexpr uint32_t kXPanelHintPopup = 0x3D016203u;      // control, count callback, name callback
constexpr uint32_t kXPanelHintItems = 0x3D014503u;      // control, null-ended item texts, 0
constexpr uint32_t kXPanelHintButton = 0x3D015F02u;     // control, button callback
constexpr uint32_t kXPanelHintGroupEnd = 0x3D021481u;   // controls that end a group, then 0

// A word of a hint list from a number, a text or a function.
inline XPanelHint xpanelHintWord(uintptr_t value) { return reinterpret_cast<XPanelHint>(value); }
inline XPanelHint xpanelHintText(const char* text) { return const_cast<char*>(text); }
inline XPanelHint xpanelHintItems(const char* const* items) { return const_cast<char**>(items); }
template <typename Function>
XPanelHint xpanelHintFunction(Function function) { return reinterpret_cast<XPanelHint>(function); }

struct XPanelService {
  // slot 0: a panel of the type with the controls (copied); null for an unknown type or kind.
  XPanelId (*create)(int32_t type, const XPanelControl* controls);
  // slot 1: destroys a panel; the host destroys the panels it shows itself.
  void (*destroy)(XPanelId);
  // slot 2: the data description and the value callbacks; returns 1, or 0 when refused.
  int32_t (*describe)(XPanelId, const XPanelDataItem* data, XPanelGetFunc get, XPanelSetFunc set);
  // slot 3: applies a hint list (hints name their controls in their arguments); returns 1, or 0
  // when the list holds a word that is not a hint tag (the hints before it stay). Tags the host
  // does not know are skipped with their arguments.
  int32_t (*hint)(XPanelId, const XPanelHint* hints);
  // slot 4: the first argument of the get and set callbacks.
  void (*setInstance)(XPanelId, void* instance);
  // slot 5 and slot 6: a control's user data (handed to its pop-up callbacks), null when unset.
  void* (*getData)(XPanelId, uint32_t controlId);
  void (*setData)(XPanelId, uint32_t controlId, void* data);
};

// ---- Surfaces and textures

// Texture layer parameters.
constexpr int32_t kTextureProjection = 4;   // int32 out; kProjectionUv = through a UV map
constexpr int32_t kTextureVertexMap = 10;   // VertexMapId out: the layer's UV map handle
constexpr int32_t kProjectionUv = 5;
constexpr int32_t kTextureLayerImage = 0;   // layer type of an image layer

// "Surface Functions 2".
struct SurfaceService {
  SurfaceId (*first)(void);                                                // slot 0; null when none
  SurfaceId (*next)(SurfaceId);                                            // slot 1; null at the end
  const SurfaceId* (*byName)(const char* name, const char* objectName);    // slot 2; null-ended list
  const char* (*name)(SurfaceId);                                          // slot 3
  TextureId (*texture)(SurfaceId, const char* channel);                    // slot 4; null when none
  const char* (*colourMap)(SurfaceId);                                     // slot 5; colour map name or null
};

// "Texture Functions 3".
struct TextureService {
  TextureLayerId (*firstLayer)(TextureId);                                 // slot 0
  TextureLayerId (*nextLayer)(TextureId, TextureLayerId);                  // slot 1
  int32_t (*layerType)(TextureLayerId);                                    // slot 2
  int32_t (*parameter)(TextureLayerId, int32_t tag, void* out);            // slot 3; non-zero when known
};

// ---- Small services

// "Host Display Info": the second word is the host window handle.
struct HostDisplayInfo {
  int32_t instance;
  int32_t window;
  void* display;
};

// "LWM: Font List".
struct FontListService {
  int32_t (*count)(void);              // slot 0
  const char* (*name)(int32_t index);  // slot 1
};

// "File Request": a file dialog; fills the buffers and returns non-zero on OK.
struct FileRequestService {
  int32_t (*request)(const char* title, char* fileName, char* path, char* fullName, int32_t bufferLength);
};

// "Directory Info": the host's folder of a kind ("Content", "Plugins", ...) or null.
struct DirectoryService {
  const char* (*folder)(const char* kind);
};
