// The `decimator` command: options, the mesh with its attributes, the simplification to every goal
// and one new result layer per goal.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace decimator {

// The server's name; also the panel's and the progress monitor's title.
constexpr const char* kServerName = "decimator";

// The host's activation of the command (interface version, global lookup, CommandLocal*, server
// data not read). Returns 0 when done, cancelled or ended by a condition it reported, 1 for a wrong
// interface version, 2 when a required global service is missing, 3 when there is no panel, the
// argument text is too short or the counting mesh edit cannot begin, and the mesh reader's own
// non-zero result unchanged. The primary layer is never changed; each goal's result goes into a
// new layer. No exception leaves it.
int32_t activateDecimator(int32_t version, GlobalLookup global, void* local, void* serverData);

}  // namespace decimator
