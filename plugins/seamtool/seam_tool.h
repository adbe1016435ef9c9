// The seam tool's activation: the "MeshEditTool" server of the module. Each activation hands the
// host the instance of its window and the tool's callbacks, and asks for a build that rebuilds the
// pick data.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace seamtool {

// The host's activation (interface version, global lookup, ToolLocal*, server data not read).
// Returns 0, 1 for an interface version other than 4, or 2 when "Info Messages 2", "LWXPanel",
// "Scene Objects 4", "LWM: State Query 3" or "LWM: Dynamic Monitor" is missing (no instance is
// touched then). The window's instance keeps its options; its selection starts empty.
int32_t activateSeamTool(int32_t version, GlobalLookup global, void* local, void* serverData);

// The window handle of "Host Display Info" (its second word), or 0 without that service.
int32_t hostWindowHandle(GlobalLookup global);

}  // namespace seamtool
