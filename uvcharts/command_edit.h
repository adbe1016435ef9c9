// The mesh edits of the small UV commands: one edit begun, run and ended exactly once.
#pragma once

#include <cstdint>
#include <vector>

#include "host/edit_guard.h"
#include "host/host_api.h"

namespace uvcharts {

// Begins a mesh edit (0, 0, scope) and runs work(edit, editError), which returns the command's
// result and sets editError (0 at the start) to what the edit must end with, e.g. a scan's error.
// The edit ends exactly once, with editError; an exception leaving `work` ends it with an error, so
// it changes nothing, and gives 3. No edit: 3.
template <typename Work>
int32_t runInEdit(CommandLocal* command, int32_t scope, Work work) {
  EditOperation* edit = command->beginEdit(0, 0, scope);
  if (edit == nullptr) return kActivateFailed;
  int32_t editError = 0;
  host::EditOperationGuard guard(edit, &editError, 0);
  try {
    const int32_t result = work(edit, editError);
    guard.finish();
    return result;
  } catch (...) {
    // Nothing may unwind into the host.
    if (editError == 0) editError = kEditFailed;
    guard.finish();
    return kActivateFailed;
  }
}

// Scans the points, then the polygons, of the edit's primary layer; the first non-zero scan result.
int32_t scanPrimaryLayer(EditOperation* edit, std::vector<PointId>& points, std::vector<PolygonId>& polygons);

}  // namespace uvcharts
