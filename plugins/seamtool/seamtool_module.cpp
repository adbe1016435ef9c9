// The module record of `seamtool`: one "MeshEditTool" server.
#include "host/host_api.h"
#include "plugins/seamtool/seam_tool.h"

namespace {

void* startSeamToolModule() { return HOST_MODULE_STARTUP_VALUE; }

void shutDownSeamToolModule(void*) {}

ServerEntry seamToolServers[] = {
    {kClassMeshEditTool, "seamtool", &seamtool::activateSeamTool, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

HOST_MODULE_RECORD = {
    kModuleSyncWord, kModuleRecordVersion, kModuleMachineCode, &startSeamToolModule, &shutDownSeamToolModule,
    seamToolServers,
};
