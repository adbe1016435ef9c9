// A live progress monitor of the stand-in host. Internal to modeler_core.
#pragma once

#include <cstdint>
#include <string>

#include "modeler/host.h"

namespace modeler {

struct Host::Monitor {
  ProgressMonitor record{};
  Host* host = nullptr;
  std::string title;
  uint64_t total = 0;
  uint64_t done = 0;
  int lastPercent = -1;
  bool bar = false;   // drawn on stderr: asked for and a terminal (looked up once, not per step)
};

}  // namespace modeler
