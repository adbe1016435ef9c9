// The module record of `decimator`: one "CommandSequence" server.
#include "host/host_api.h"
#include "plugins/decimator/decimator_command.h"

namespace {

// Startup returns the host's startup value, and shutdown has nothing to release.
void* startDecimatorModule() { return HOST_MODULE_STARTUP_VALUE; }

void shutDownDecimatorModule(void*) {}

// One command server runs activateDecimator under kServerName; the all-null row closes the table.
ServerEntry decimatorServers[] = {
    {kClassCommandSequence, decimator::kServerName, &decimator::activateDecimator, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

HOST_MODULE_RECORD = {
    kModuleSyncWord, kModuleRecordVersion, kModuleMachineCode, &startDecimatorModule, &shutDownDecimatorModule,
    decimatorServers,
};
