/*
 * Turns command-line tool steps into ToolStep values and runs them on a ToolSession.
 * isToolStepOption recognises the step options, and parseToolStep fills a fresh ToolStep from one
 * option and its value. For --click, --drag and --handle, the value is split into words: targets,
 * flags and a view direction. runToolStep hands the step to the matching session method, applying
 * the step's own view only for that call. Every failure is reported through the error string
 * rather than thrown.
 */
#include "modeler/tool_steps.h"

#include <cmath>

#include "modeler/text_fields.h"

namespace modeler {

namespace {

// Appended to word and target errors, so a mistyped step shows the accepted forms.
const char* kWordsHelp = "targets point:I, edge:I-J, at:X,Y,Z; words alt, constrain, view:X,Y,Z";

// "X,Y,Z" -> three finite numbers.
bool parseTriple(const std::string& text, double out[3]) {
  // Exactly two commas are required: items 0 and 1 must end at a comma and item 2 must run to the
  // end. "1,2,3" parses, while "1,2" and "1,2,3,4" fail. After the last item, start wraps past
  // npos but is never read again.
  size_t start = 0;
  for (int k = 0; k < 3; ++k) {
    const size_t comma = text.find(',', start);
    if ((k < 2) != (comma != std::string::npos)) return false;
    const std::string item = text.substr(start, k < 2 ? comma - start : std::string::npos);
    if (!parseNumber(item, &out[k]) || !std::isfinite(out[k])) return false;
    start = comma + 1;
  }
  return true;
}

bool parseDirection(const std::string& text, double out[3], std::string* error) {
  if (!parseTriple(text, out)) {
    *error = "malformed view direction \"" + text + "\": it needs three finite numbers X,Y,Z";
    return false;
  }
  // Finiteness was already checked by parseTriple; only the all-zero vector is left to refuse
  // here, since setView could not normalise it.
  if (out[0] == 0 && out[1] == 0 && out[2] == 0) {
    *error = "malformed view direction \"" + text + "\": it is zero";
    return false;
  }
  return true;
}

// Goes through a signed 32-bit parse, so indices above the int32 maximum and any negative number
// are rejected.
bool parseIndex(const std::string& text, uint32_t* index) {
  int32_t number = 0;
  if (!parseInteger32(text, &number) || number < 0) return false;
  *index = uint32_t(number);
  return true;
}

// One word of a click, drag or handle step.
bool parseWord(const std::string& word, ToolStep* step, std::string* error) {
  // With no colon, head is the whole word and tail is empty. The colon tests keep a bare "view" or
  // "point" from matching and send it to the unknown-word branch. Target words are refused for
  // --handle steps, so a handle step can carry only flags and a view. Flags are OR'ed in, so a
  // repeated "alt" is harmless.
  const size_t colon = word.find(':');
  const std::string head = word.substr(0, colon), tail = colon == std::string::npos ? "" : word.substr(colon + 1);
  if (word == "alt") {
    step->flags |= kToolEventAlternate;
  } else if (word == "constrain") {
    step->flags |= kToolEventConstrain;
  } else if (head == "view" && colon != std::string::npos) {
    step->hasView = true;
    // hasView is set before parsing, but a failed parse returns false, so the step is discarded
    // anyway.
    return parseDirection(tail, step->view, error);
  } else if (head == "at" && colon != std::string::npos && step->kind != ToolStep::Handle) {
    double p[3];
    if (!parseTriple(tail, p)) {
      *error = "malformed position \"" + word + "\": it needs three finite numbers at:X,Y,Z";
      return false;
    }
    step->targets.push_back(ToolTarget::at(p[0], p[1], p[2]));
  } else if (head == "point" && colon != std::string::npos && step->kind != ToolStep::Handle) {
    uint32_t index;
    if (!parseIndex(tail, &index)) {
      *error = "malformed point \"" + word + "\": it needs a point index point:I";
      return false;
    }
    step->targets.push_back(ToolTarget::point(index));
  } else if (head == "edge" && colon != std::string::npos && step->kind != ToolStep::Handle) {
    // Splits at the first dash: "edge:3-7" gives a = 3 and b = 7.
    const size_t dash = tail.find('-');
    uint32_t a, b;
    if (dash == std::string::npos || !parseIndex(tail.substr(0, dash), &a) || !parseIndex(tail.substr(dash + 1), &b)) {
      *error = "malformed edge \"" + word + "\": it needs two point indices edge:I-J";
      return false;
    }
    step->targets.push_back(ToolTarget::edge(a, b));
  } else {
    *error = "unknown word \"" + word + "\" (" + kWordsHelp + ")";
    return false;
  }
  return true;
}

}  // namespace

// Only the names listed here are treated as steps; parseToolStep still reports an unknown option
// itself.
bool isToolStepOption(const std::string& option) {
  for (const char* name : {"--set", "--press", "--view", "--click", "--drag", "--handle", "--event", "--window"})
    if (option == name) return true;
  return false;
}

bool parseToolStep(const std::string& option, const std::string& value, ToolStep* step, std::string* error) {
  *step = ToolStep();
  step->text = option + " " + value;
  if (option == "--set") {
    step->kind = ToolStep::Set;
    // Splits at the first '=', so "Label=a=b" sets Label to "a=b" and an empty value is allowed;
    // only an empty label is refused.
    const size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
      *error = "--set needs \"Label=value\", not \"" + value + "\"";
      return false;
    }
    step->label = value.substr(0, equals);
    step->value = value.substr(equals + 1);
    return true;
  }
  if (option == "--press") {
    step->kind = ToolStep::Press;
    step->label = value;
    if (value.empty()) *error = "--press needs a button's label";
    return !value.empty();
  }
  if (option == "--view") {
    step->kind = ToolStep::View;
    step->hasView = true;
    return parseDirection(value, step->view, error);
  }
  if (option == "--event") {
    step->kind = ToolStep::Event;
    const char* names[] = {"drop", "reset", "activate"};
    const int32_t codes[] = {kToolHostEventDrop, kToolHostEventReset, kToolHostEventActivate};
    // A name is tried first, then any 32-bit integer, so codes without a name can still be sent.
    for (int i = 0; i < 3; ++i)
      if (value == names[i]) {
        step->number = codes[i];
        return true;
      }
    if (parseInteger32(value, &step->number)) return true;
    *error = "--event needs drop, reset, activate or a number, not \"" + value + "\"";
    return false;
  }
  if (option == "--window") {
    step->kind = ToolStep::Window;
    if (parseInteger32(value, &step->number)) return true;
    *error = "--window needs a window number, not \"" + value + "\"";
    return false;
  }
  if (option != "--click" && option != "--drag" && option != "--handle") {
    *error = "unknown step " + option;
    return false;
  }
  // A handle step takes its number as the first word; a negative number parses here and is refused
  // later by adjustHandle.
  step->kind = option == "--click" ? ToolStep::Click : option == "--drag" ? ToolStep::Drag : ToolStep::Handle;
  std::vector<std::string> words;
  splitWords(value, &words);
  size_t first = 0;
  if (step->kind == ToolStep::Handle) {
    if (words.empty() || !parseInteger32(words[0], &step->number)) {
      *error = "--handle needs a handle number first, not \"" + value + "\"";
      return false;
    }
    first = 1;
  }
  for (size_t i = first; i < words.size(); ++i)
    if (!parseWord(words[i], step, error)) return false;
  // A click needs exactly one target and a drag at least two; handle steps skip this check because
  // parseWord already refuses their target words.
  const size_t wanted = step->kind == ToolStep::Click ? 1 : 2;
  if (step->kind != ToolStep::Handle &&
      (step->targets.size() < wanted || (step->kind == ToolStep::Click && step->targets.size() > 1))) {
    *error = option + (step->kind == ToolStep::Click ? " needs one target" : " needs two or more targets") + " (" +
             kWordsHelp + "), not \"" + value + "\"";
    return false;
  }
  return true;
}

// A --view step changes the session's view for all later steps.
bool runToolStep(ToolSession& session, const ToolStep& step, std::string* error) {
  if (step.kind == ToolStep::View) {
    const bool set = session.setView(step.view[0], step.view[1], step.view[2]);
    if (!set) *error = session.lastError();
    return set;
  }
  // A view word holds for its own step only.
  const ToolSession::View saved = session.view();
  if (step.hasView && !session.setView(step.view[0], step.view[1], step.view[2])) {
    *error = session.lastError();
    return false;
  }
  bool done = false;
  switch (step.kind) {
    case ToolStep::Set: done = session.set(step.label, step.value); break;
    case ToolStep::Press: done = session.press(step.label); break;
    case ToolStep::Click: done = session.click(step.targets.front(), step.flags); break;
    case ToolStep::Drag: done = session.drag(step.targets, step.flags); break;
    case ToolStep::Handle: done = session.adjustHandle(step.number, step.flags); break;
    case ToolStep::Event: done = session.hostEvent(step.number); break;
    case ToolStep::Window: done = session.switchWindow(step.number); break;
    case ToolStep::View: break;
  }
  if (step.hasView) session.setView(saved[0], saved[1], saved[2]);
  // The session's lastError() is only read when the step failed; a successful step can leave an
  // older message there.
  if (!done) *error = session.lastError();
  return done;
}

}  // namespace modeler
