#include "uvcore/mesh/progress_context.h"

#include <cstdint>

namespace uvcore {

int32_t ProgressContext::step(int32_t n) {
  // The count saturates: a run planned near the int32 limit may report a few steps past it.
  done = n > 0 && done > INT32_MAX - n ? INT32_MAX : done + n;
  if (!monitor || !monitor->step) return 0;
  return monitor->step(monitor->data, uint32_t(n));
}

void ProgressContext::finish() {
  if (monitor) {
    if (monitor->done) monitor->done(monitor->data);
    if (monitorFuncs && monitorFuncs->destroy) monitorFuncs->destroy(monitor);
  }
  monitor = nullptr;
}

}  // namespace uvcore
