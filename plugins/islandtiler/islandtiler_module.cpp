// The module record of `islandtiler`: one "CommandSequence" server.
#include "host/host_api.h"
#include "plugins/islandtiler/islandtiler_command.h"

namespace {

// Startup needs no state of its own and returns the host's startup value.
void* startIslandTilerModule() { return HOST_MODULE_STARTUP_VALUE; }

void shutDownIslandTilerModule(void*) {}

// The entry of all null members ends the server table.
ServerEntry islandTilerServers[] = {
    {kClassCommandSequence, "islandtiler", &islandtiler::activateIslandTiler, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

// The record gives the host the startup and shutdown hooks and the server table.
HOST_MODULE_RECORD = {
    kModuleSyncWord, kModuleRecordVersion, kModuleMachineCode, &startIslandTilerModule, &shutDownIslandTilerModule,
    islandTilerServers,
};
