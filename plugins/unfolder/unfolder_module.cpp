// The module record of `unfolder`: one "CommandSequence" server.
#include "host/host_api.h"
#include "plugins/unfolder/unfolder_command.h"

namespace {

// Startup does nothing but return the value the host macro defines.
void* startUnfolderModule() { return HOST_MODULE_STARTUP_VALUE; }

// Nothing is released at shutdown.
void shutDownUnfolderModule(void*) {}

// The all-null entry ends the server list.
ServerEntry unfolderServers[] = {
    {kClassCommandSequence, "unfolder", &unfolder::activateUnfolder, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

HOST_MODULE_RECORD = {
    kModuleSyncWord, kModuleRecordVersion, kModuleMachineCode, &startUnfolderModule, &shutDownUnfolderModule,
    unfolderServers,
};
