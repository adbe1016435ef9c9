// The steps of `modeler tool`, parsed from the command line and run in a ToolSession.
//
//   --set "Label=value"     a panel value (on/off, an item's text or index, a number; an "angle"
//                           in degrees, a "percent" in percent: "10" or "10%" is 0.1)
//   --press "Label"         a panel button (its callback runs)
//   --view X,Y,Z            the view direction of later clicks, drags and handles (default 0,0,-1)
//   --click "AT [WORDS]"    a click; AT is point:I, edge:I-J (points I and J) or at:X,Y,Z
//   --drag "AT AT... [WORDS]"  a drag through two or more targets
//   --handle "N [WORDS]"    drags handle N of the tool
//   --event NAME            a host event: drop, reset, activate, or its number
//   --window N              the tool in host window N (1 to the host's window count)
// WORDS: alt (the alternate mouse button), constrain, view:X,Y,Z (this step's view only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modeler/tool_session.h"

namespace modeler {

struct ToolStep {
  enum Kind { Set, Press, View, Click, Drag, Handle, Event, Window };
  Kind kind = Set;
  std::string text;                  // the step as given ("--click edge:3-7 alt"), for messages
  std::string label, value;          // Set, Press
  std::vector<ToolTarget> targets;   // Click, Drag
  bool hasView = false;              // View, or a view word of Click, Drag, Handle
  double view[3] = {0, 0, -1};
  int32_t flags = 0;                 // kToolEvent... bits
  int32_t number = 0;                // Handle index, Event code, Window
};

// Whether the option starts a step (--set, --press, --view, --click, --drag, --handle, --event,
// --window).
bool isToolStepOption(const std::string& option);

// Parses a step from its option and value; false with *error for a malformed value (an unknown
// word, a position or direction that is not three finite numbers, a zero direction, ...).
bool parseToolStep(const std::string& option, const std::string& value, ToolStep* step, std::string* error);

// Whether the step is a gesture in the view (a click, a drag or a handle): its only effect is on
// what the tool draws, so a gesture after which the drawing is unchanged changed nothing.
inline bool isViewGesture(const ToolStep& step) {
  return step.kind == ToolStep::Click || step.kind == ToolStep::Drag || step.kind == ToolStep::Handle;
}
// Whether the step presses a button that makes a UV map ("Make UV", "Make UV Fast").
inline bool pressesUvMaking(const ToolStep& step) {
  return step.kind == ToolStep::Press && (step.label == "Make UV" || step.label == "Make UV Fast");
}

// Runs the step in the session (which pumps after it); false with *error when the step cannot be
// made or the tool refuses it.
bool runToolStep(ToolSession& session, const ToolStep& step, std::string* error);

}  // namespace modeler
