/*
 * Turns host gestures into a pending action on the instance. request stores the action, asks for a
 * test build and marks the wire dirty. The build then reads pendingAction, handleIndex, the
 * recorded event and handleEventPending. Handles are points or edges depending on selectMode, and
 * each action is a base code plus the constrain bit, so every base action's path variant is the
 * next value. drawWire reads only the instance and clears wireDirty.
 */
#include "plugins/seamtool/tool_events.h"

#include <utility>

namespace seamtool {

namespace {

SeamToolInstance& toolOf(void* instance) { return *static_cast<SeamToolInstance*>(instance); }

void recordEvent(SeamToolInstance& tool, const ToolEvent* event) {
  for (int k = 0; k < 3; ++k) {
    tool.eventPosition[k] = event->position[k];
    tool.eventAxis[k] = event->direction[k];
  }
}

void request(SeamToolInstance& tool, int32_t action) {
  tool.pendingAction = action;
  tool.buildRequest = kToolTestBuild;
  tool.wireDirty = 1;
}

int32_t constrainBit(const ToolEvent* event) { return (event->flags & kToolEventConstrain) != 0 ? 1 : 0; }

}  // namespace

// A handle gesture starts here; the flag lets the build's handle action run once.
int32_t handleCount(void* instance, ToolEvent* event) {
  SeamToolInstance& tool = toolOf(instance);
  tool.handleEventPending = 1;
  recordEvent(tool, event);
  // handlePosition must choose between the point and edge lists the same way, so that indices
  // agree.
  return int32_t(tool.selectMode == kSelectPoint ? tool.pick.pointHandles.size() : tool.pick.edgeHandles.size());
}

int32_t handlePosition(void* instance, ToolEvent*, int32_t index, double out[3]) {
  const SeamToolInstance& tool = toolOf(instance);
  if (index < 0) return 0;
  const float* position = nullptr;
  if (tool.selectMode == kSelectPoint) {
    if (size_t(index) < tool.pick.pointHandles.size()) position = tool.pick.pointHandles[size_t(index)].position;
  } else if (size_t(index) < tool.pick.edgeHandles.size()) {
    position = tool.pick.edgeHandles[size_t(index)].midpoint;
  }
  if (position == nullptr) return 0;
  for (int k = 0; k < 3; ++k) out[k] = position[k];
  // index + 1 is nonzero even for handle 0, so 0 only means no handle.
  return index + 1;
}

int32_t adjustHandle(void* instance, ToolEvent* event, int32_t index) {
  SeamToolInstance& tool = toolOf(instance);
  tool.handleIndex = index;
  // Example: in "Edge" with constrain held, kToggleHandleEdge + 1 asks for the path to the handle
  // edge.
  const int32_t first = tool.selectMode == kSelectPoint ? kSetCurrentPointFromHandle : kToggleHandleEdge;
  request(tool, first + constrainBit(event));
  return index;
}

int32_t mouseDown(void* instance, ToolEvent* event) {
  SeamToolInstance& tool = toolOf(instance);
  recordEvent(tool, event);
  const bool alternate = (event->flags & kToolEventAlternate) != 0;
  // Remembered for mouseMove, which paints only during a drag that began this way.
  tool.dragPaints = alternate && tool.selectMode == kSelectEdge ? 1 : 0;
  // Without the alternate button nothing is requested and 0 leaves the click to the host.
  if (!alternate) return 0;
  if (tool.selectMode == kSelectEdge) {
    // An undecided mode lets the stroke's first edge choose between adding and removing.
    tool.pickMode = kPickUndecided;
    request(tool, kPaintPickedEdge + constrainBit(event));
  } else {
    request(tool, kPickCurrentPoint + constrainBit(event));
  }
  return 1;
}

int32_t mouseMove(void* instance, ToolEvent* event) {
  SeamToolInstance& tool = toolOf(instance);
  if (tool.selectMode == kSelectPoint) return 1;
  // Only a drag begun with the alternate button paints; other drags belong to the view.
  if (event->picked == -1 || tool.dragPaints == 0) return 0;
  recordEvent(tool, event);
  // Moves always paint and never take the path action; the mode fixed by the first edge of the
  // stroke stays.
  request(tool, kPaintPickedEdge);
  return 1;
}

void hostEvent(void* instance, int32_t code) {
  SeamToolInstance& tool = toolOf(instance);
  switch (code) {
    case kToolHostEventDrop:
      // The cleared selection stays in the undo copy, so undo can bring it back after a drop or
      // reset.
      clearSelectionWithUndo(tool);
      tool.buildRequest = kToolTestBuildAndEnd;
      break;
    case kToolHostEventReset:
      clearSelectionWithUndo(tool);
      tool.buildRequest = kToolTestBuild;
      break;
    case kToolHostEventActivate:
      tool.buildRequest = kToolTestBuild;
      break;
    // Other codes neither request a build nor mark the wire.
    default:
      return;
  }
  tool.wireDirty = 1;
}

void drawWire(void* instance, WireDraw* draw) {
  SeamToolInstance& tool = toolOf(instance);
  const PickData& pick = tool.pick;
  if (tool.selectMode == kSelectEdge && tool.hideHandle == 0) {
    for (const EdgeHandle& handle : pick.edgeHandles) {
      draw->moveTo(draw->data, handle.midpoint, 0);
      draw->circle(draw->data, handle.radius, 0);
    }
  }
  if (tool.selectMode == kSelectPoint && tool.currentPoint.id != nullptr) {
    const int32_t index = pick.indexOf(tool.currentPoint.id);
    // Radius 0 when the current point is no longer in the pick data.
    const double radius = index >= 0 ? pick.pointHandleRadius[size_t(index)] : 0.0;
    draw->moveTo(draw->data, tool.currentPoint.position, 0);
    draw->circle(draw->data, radius, 0);
  }
  // Drawn from the float end positions kept in each entry, without touching the mesh.
  for (const auto& entry : tool.selectedEdges) {
    draw->moveTo(draw->data, entry.second.p0f, 0);
    draw->lineTo(draw->data, entry.second.p1f, 0);
  }
  tool.wireDirty = 0;
}

// The swap moves the old selection into undoEdges without copying it; the earlier undo edges end
// up in selectedEdges and are cleared.
void clearSelectionWithUndo(SeamToolInstance& tool) {
  std::swap(tool.undoEdges, tool.selectedEdges);
  tool.selectedEdges.clear();
  tool.undoCurrentPoint = tool.currentPoint;
  tool.undoLastEdge = tool.lastEdge;
  tool.currentPoint = PointHandle();
  tool.lastEdge = seams::PointPairKey();
}

}  // namespace seamtool
