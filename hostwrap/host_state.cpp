/*
 * Keeps the module's single HostState and fills it from the host's global lookup.
 * acquireHostGlobals stores the lookup, decodes the product word, reads the system and locale IDs
 * and fetches the eight service records. initHostState runs it first, then stores the command
 * local and zeroes the result and flags.
 */
#include "hostwrap/host_state.h"

namespace hostwrap {

HostState* hostState() {
  static HostState state;
  return &state;
}

namespace {

// The product word: code in bits 0-3, build 4-15, minor version 16-19, major version 20-23.
void decodeProductWord(HostState& state, uintptr_t word) {
  // For example 0x520A37 gives code 7, build 0x0A3 = 163, minor 2 and major 5, so hostVersion 5.2.
  state.productCode = static_cast<int32_t>(word & 0xF);
  state.hostBuild = static_cast<int32_t>((word >> 4) & 0xFFF);
  const double minor = static_cast<double>((word >> 16) & 0xF);
  const double major = static_cast<double>((word >> 20) & 0xF);
  state.hostVersion = static_cast<float>(major + minor / 10.0);
}

template <typename Record>
Record* lookup(GlobalLookup global, const char* name) {
  // The record is cast from whatever the lookup returns, unchecked; a null answer stays null and
  // is tested by the caller.
  return static_cast<Record*>(global(name, 0));
}

}  // namespace

bool acquireHostGlobals(GlobalLookup global) {
  HostState& state = *hostState();
  state.globalLookup = global;
  if (global == nullptr) return false;
  // Here the returned pointer value is itself the data: its bits are decoded, never dereferenced.
  const uintptr_t product = reinterpret_cast<uintptr_t>(global(kServiceProductInfo, 0));
  if (product == 0) return false;
  decodeProductWord(state, product);
  state.systemId = static_cast<int32_t>(reinterpret_cast<uintptr_t>(global(kServiceSystemId, 0)) & 0x0FFFFFFF);
  state.localeId = static_cast<int32_t>(reinterpret_cast<uintptr_t>(global(kServiceLocaleInfo, 0)) & 0xFFFFFFFF);
  state.monitorFunctions = lookup<MonitorService>(global, kServiceMonitor);
  state.stateQuery = lookup<StateQueryService>(global, kServiceStateQuery);
  state.surfaceFunctions = lookup<SurfaceService>(global, kServiceSurfaces);
  state.fontList = lookup<FontListService>(global, kServiceFontList);
  state.displayInfo = lookup<HostDisplayInfo>(global, kServiceDisplayInfo);
  state.fileRequest = lookup<FileRequestService>(global, kServiceFileRequest);
  state.messages = lookup<MessageService>(global, kServiceMessages);
  state.directoryInfo = lookup<DirectoryService>(global, kServiceDirectoryInfo);
  // Fields filled before a false return keep their values.
  return state.monitorFunctions && state.stateQuery && state.surfaceFunctions && state.fontList &&
         state.displayInfo && state.fileRequest && state.messages && state.directoryInfo;
}

HostState* initHostState(GlobalLookup global, CommandLocal* local) {
  // On failure the command local, result and flags keep whatever they held before.
  if (!acquireHostGlobals(global)) return nullptr;
  HostState& state = *hostState();
  state.commandLocal = local;
  state.lastResult = 0;
  state.executeFlags = 0;
  return &state;
}

void finishHostState() {}

}  // namespace hostwrap
