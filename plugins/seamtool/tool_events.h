// The tool callbacks the host calls between builds: handles, mouse, host events and the wire
// drawing. They record what is wanted as a pending action and ask for a build; only the build
// touches the mesh.
#pragma once

#include <cstdint>

#include "host/host_api.h"
#include "plugins/seamtool/seam_tool_instance.h"

namespace seamtool {

// Handle count: marks a handle gesture, records the event; the number of point handles in Select
// "Point", of edge handles in "Edge".
int32_t handleCount(void* instance, ToolEvent* event);
// Handle position: the point's position or the edge's midpoint; index + 1, or 0 (nothing written)
// for an index outside the handles.
int32_t handlePosition(void* instance, ToolEvent* event, int32_t index, double out[3]);
// Adjust: the handle's toggle or path action (constrain flag); returns the index.
int32_t adjustHandle(void* instance, ToolEvent* event, int32_t index);
// Mouse down: records the event; with the alternate button, the paint or path action in "Edge",
// the point or path action in "Point". 1 when an action was set.
int32_t mouseDown(void* instance, ToolEvent* event);
// Mouse move: in "Edge", while a drag that began with the alternate button is over a polygon,
// paints the edge under the cursor (1); 0 in "Edge" otherwise; 1 without effect in "Point".
int32_t mouseMove(void* instance, ToolEvent* event);
// Host events: drop (0) and reset (1) clear the selection into the undo copy; drop asks for a
// build that ends the session, reset and activate (2) for a build.
void hostEvent(void* instance, int32_t code);
// Draws the edge handles (Select "Edge", handles shown), the current point's circle (Select
// "Point") and every selected edge; clears wireDirty.
void drawWire(void* instance, WireDraw* draw);

// The selection moves into the undo copy; current point and last edge are forgotten.
void clearSelectionWithUndo(SeamToolInstance& tool);

}  // namespace seamtool
