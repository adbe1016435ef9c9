#pragma once
// Host commands by name. Each function looks its command's code up once through the command local,
// keeps it for the life of the module (a code of 0 is looked up again next time), executes the
// command with its arguments and returns true when the host answered 0. The answer stays in
// HostState::lastResult. Call initHostState first; without a command local every call is false.
#include <cstdint>

namespace hostwrap {

bool runNewCommand(int32_t mode);
bool runUndoCommand();
bool runRedoCommand();
bool runDeleteCommand();
bool runCutCommand();
bool runCopyCommand();
bool runPasteCommand();
bool runLoadCommand(const char* fileName);
bool runSaveCommand(const char* fileName);
// `layers`: a blank-separated list of layer numbers.
bool runSetLayerCommand(const char* layers);
bool runSetBLayerCommand(const char* layers);
// A null `second` is sent as an argument of type none.
bool runCmdSeqCommand(const char* name, const char* second);
// Null texts after the first are sent as arguments of type none.
bool runPluginCommand(const char* name, const char* second, const char* third, const char* fourth);
bool runCloseCommand();
bool runUnweldCommand();
// A negative index is sent as an argument of type none.
bool runSetObjectCommand(const char* name, int32_t index);
bool runSelPointCommand(const char* mode);
bool runSelectVMapCommand(const char* mapType, const char* mapName);
bool runSurfSetSurfCommand(const char* surface, const char* second);

// The module's cache of command codes: 0 = not looked up (or the host had no such command).
enum class HostCommand {
  New, Undo, Redo, Delete, Cut, Copy, Paste, Load, Save, SetLayer, SetBLayer, CmdSeq, Plugin,
  Close, Unweld, SetObject, SelPoint, SelectVMap, SurfSetSurf, Count
};
struct CommandCodeCache {
  int32_t codes[static_cast<int>(HostCommand::Count)] = {};
};
CommandCodeCache& commandCodeCache();

}  // namespace hostwrap
