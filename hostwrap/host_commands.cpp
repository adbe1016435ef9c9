/*
 * Wraps each named host command in a function that builds its typed arguments and runs it through
 * one shared path. runCommand takes the command local from hostState and finds the command's code
 * in the module-wide cache. It asks the host's lookup, by the command's name, only while the
 * cached code is 0, then executes with the argument array, the shared execute flags and the shared
 * result value. The host's answer is left in HostState::lastResult, so initHostState must have
 * stored a command local before any of these run.
 */
#include "hostwrap/host_commands.h"

#include <initializer_list>

#include "hostwrap/host_state.h"

namespace hostwrap {

// A function-local static, built on first use with every code 0 and shared by all commands for the
// life of the module.
CommandCodeCache& commandCodeCache() {
  static CommandCodeCache cache;
  return cache;
}

namespace {

// The names are indexed by the enum's value, so their order must follow HostCommand; the
// static_assert checks only the count, so a reordering still compiles and sends another command's
// name.
const char* commandName(HostCommand command) {
  static const char* const names[] = {"NEW",  "UNDO",   "REDO",      "DELETE",    "CUT",       "COPY",    "PASTE",
                                      "LOAD", "SAVE",   "SETLAYER",  "SETBLAYER", "CMDSEQ",    "PLUGIN",  "CLOSE",
                                      "UNWELD", "SETOBJECT", "SEL_POINT", "SELECTVMAP", "Surf_SetSurf"};
  static_assert(sizeof(names) / sizeof(names[0]) == static_cast<int>(HostCommand::Count), "one name per command");
  return names[static_cast<int>(command)];
}

// Only the pointer is stored in the value, so the text must outlive the execute call.
CommandValue textValue(const char* text) {
  CommandValue value{};
  value.type = kValueText;
  value.text = text;
  value.textLength = 0;
  return value;
}

CommandValue optionalTextValue(const char* text) {
  if (text != nullptr) return textValue(text);
  CommandValue none{};
  none.type = kValueNone;
  return none;
}

// The default is set to the same number as the value.
CommandValue integerValue(int32_t v) {
  CommandValue value{};
  value.type = kValueInteger;
  value.intValue = v;
  value.intDefault = v;
  return value;
}

// Looks the code up when the cache holds 0 (whatever the host answers is kept), then executes.
bool runCommand(HostCommand command, std::initializer_list<CommandValue> arguments) {
  HostState& state = *hostState();
  CommandLocal* local = state.commandLocal;
  if (local == nullptr) return false;
  // Held by reference so a looked-up code is written back into the cache; a lookup that answers 0
  // leaves 0, and the next call asks again.
  int32_t& code = commandCodeCache().codes[static_cast<int>(command)];
  if (code == 0) code = local->lookup(local->data, commandName(command));
  // An empty list is passed as a null pointer with count 0; resultValue and lastResult are
  // overwritten on every call, so a caller must read them before the next command.
  state.lastResult = local->execute(local->data, code, static_cast<int32_t>(arguments.size()),
                                    arguments.size() ? arguments.begin() : nullptr, state.executeFlags,
                                    &state.resultValue);
  return state.lastResult == 0;
}

}  // namespace

bool runNewCommand(int32_t mode) { return runCommand(HostCommand::New, {integerValue(mode)}); }
bool runUndoCommand() { return runCommand(HostCommand::Undo, {}); }
bool runRedoCommand() { return runCommand(HostCommand::Redo, {}); }
bool runDeleteCommand() { return runCommand(HostCommand::Delete, {}); }
bool runCutCommand() { return runCommand(HostCommand::Cut, {}); }
bool runCopyCommand() { return runCommand(HostCommand::Copy, {}); }
bool runPasteCommand() { return runCommand(HostCommand::Paste, {}); }
bool runLoadCommand(const char* fileName) { return runCommand(HostCommand::Load, {textValue(fileName)}); }
bool runSaveCommand(const char* fileName) { return runCommand(HostCommand::Save, {textValue(fileName)}); }
bool runSetLayerCommand(const char* layers) { return runCommand(HostCommand::SetLayer, {textValue(layers)}); }
bool runSetBLayerCommand(const char* layers) { return runCommand(HostCommand::SetBLayer, {textValue(layers)}); }
bool runCmdSeqCommand(const char* name, const char* second) {
  return runCommand(HostCommand::CmdSeq, {textValue(name), optionalTextValue(second)});
}
// The count is always four: trailing null texts still travel, as values of type none.
bool runPluginCommand(const char* name, const char* second, const char* third, const char* fourth) {
  return runCommand(HostCommand::Plugin,
                    {textValue(name), optionalTextValue(second), optionalTextValue(third), optionalTextValue(fourth)});
}
bool runCloseCommand() { return runCommand(HostCommand::Close, {}); }
bool runUnweldCommand() { return runCommand(HostCommand::Unweld, {}); }
bool runSetObjectCommand(const char* name, int32_t index) {
  CommandValue second{};
  second.type = kValueNone;
  // Index 0 is sent as an integer; only negative indices become the none value.
  if (index >= 0) second = integerValue(index);
  return runCommand(HostCommand::SetObject, {textValue(name), second});
}
bool runSelPointCommand(const char* mode) { return runCommand(HostCommand::SelPoint, {textValue(mode)}); }
bool runSelectVMapCommand(const char* mapType, const char* mapName) {
  return runCommand(HostCommand::SelectVMap, {textValue(mapType), textValue(mapName)});
}
bool runSurfSetSurfCommand(const char* surface, const char* second) {
  return runCommand(HostCommand::SurfSetSurf, {textValue(surface), textValue(second)});
}

}  // namespace hostwrap
