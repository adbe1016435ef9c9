#include "uvcore/mesh/progress_context.h"

namespace uvcore {

int32_t ProgressContext::step(int32_t n) {
  done += n;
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
