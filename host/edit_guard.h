// Ends one mesh edit exactly once, on every way out of a command.
#pragma once

#include <cstdint>

#include "host/host_api.h"

namespace host {

// Holds an open mesh edit from the moment the host opened it. `finish` ends it with the current
// value of the command's edit result (read through `error`) and the selection mode; the destructor
// runs `finish` again, which is a no-op once the edit is ended. So an early return or an exception
// leaving the command ends the edit exactly once, with the error value standing at that moment.
class EditOperationGuard {
 public:
  // operation: the open edit, or null (then nothing is ever ended). error: the command's own edit
  // result, set from its scan results; it must outlive the guard.
  EditOperationGuard(EditOperation* operation, const int32_t* error, int32_t selectionMode = 0)
      : operation(operation), error(error), selectionMode(selectionMode) {}
  ~EditOperationGuard() { finish(); }
  EditOperationGuard(const EditOperationGuard&) = delete;
  EditOperationGuard& operator=(const EditOperationGuard&) = delete;

  // Ends the edit (slot 0) with *error and selectionMode when it is still open; then forgets it.
  void finish();

  EditOperation* operation;   // null once ended
  const int32_t* error;
  int32_t selectionMode;
};

}  // namespace host
