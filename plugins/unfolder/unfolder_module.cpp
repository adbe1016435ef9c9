// The module record of `unfolder`: one "CommandSequence" server.
#include "host/host_api.h"
#include "plugins/unfolder/unfolder_command.h"

namespace {

void* startUnfolderModule() { return HOST_MODULE_STARTUP_VALUE; }

void shutDownUnfolderModule(void*) {}

ServerEntry unfolderServers[] = {
    {kClassCommandSequence, "unfolder", &unfolder::activateUnfolder, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

HOST_EXPORT_MODULE ModuleInfo _mod_descrip = {
    kModuleSyncWord, kModuleRecordVersion, kModuleMachineCode, &startUnfolderModule, &shutDownUnfolderModule,
    unfolderServers,
};
