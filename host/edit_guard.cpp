#include "host/edit_guard.h"

namespace host {

void EditOperationGuard::finish() {
  if (operation == nullptr) return;
  EditOperation* ending = operation;
  operation = nullptr;   // forget first: an end that throws must not be retried by the destructor
  ending->end(ending->state, error != nullptr ? *error : 0, selectionMode);
}

}  // namespace host
