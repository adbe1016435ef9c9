#pragma once
// The module's one record of the host: the global services of the running activation, its command
// context, and the outcome of the last host command.
#include <cstdint>

#include "host/host_api.h"

namespace hostwrap {

struct HostState {
  GlobalLookup globalLookup = nullptr;
  CommandLocal* commandLocal = nullptr;   // null until the first successful initialisation
  EditOperation* editSession = nullptr;   // no member that our modules call opens one
  CommandValue resultValue{};             // filled by the host on every command execute
  int32_t lastResult = 0;                 // error code of the last execute, 0 = success
  int32_t executeFlags = 0;               // handed to every execute unchanged
  float hostVersion = 0.0f;               // major + minor / 10 of the product word
  int32_t hostBuild = 0;
  int32_t productCode = 0;
  int32_t systemId = 0;                   // low 28 bits
  int32_t localeId = 0;
  MonitorService* monitorFunctions = nullptr;
  ProgressMonitor* progressMonitor = nullptr;   // no member that our modules call opens one
  StateQueryService* stateQuery = nullptr;
  SurfaceService* surfaceFunctions = nullptr;
  FontListService* fontList = nullptr;
  HostDisplayInfo* displayInfo = nullptr;
  MessageService* messages = nullptr;
  FileRequestService* fileRequest = nullptr;
  DirectoryService* directoryInfo = nullptr;
};

// The module-wide state; zero at load, alive as long as the module.
HostState* hostState();

// Stores the lookup and asks it for "Product Info" (false at once when the host answers 0), then
// "System ID", "Locale Info" and the eight services. True only when all eight services are there;
// a zero "System ID" or "Locale Info" does not count.
bool acquireHostGlobals(GlobalLookup global);

// Initialises the state for one activation: null when `acquireHostGlobals` fails (the caller then
// issues no host command); otherwise stores the command local, zeroes the result and flags.
HostState* initHostState(GlobalLookup global, CommandLocal* local);

// Counterpart of initHostState at the end of a command; the state keeps its values.
void finishHostState();

}  // namespace hostwrap
