// Sessions of the seam tool in the stand-in host, and what the tests read back from them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"
#include "modeler/tool_session.h"
#include "plugins/seamtool/seam_tool_instance.h"

namespace seamtool_test {

using Pair = std::pair<uint32_t, uint32_t>;   // scene point indices, smaller first
using Pairs = std::vector<Pair>;

// A host over a scene with the seam tool running in window 1 (its module loaded for the test).
class ToolFixture {
 public:
  explicit ToolFixture(modeler::Scene scene);
  modeler::Host host;
  std::unique_ptr<modeler::Module> module;
  std::unique_ptr<modeler::ToolSession> tool;

  // The running window's instance (the module's own state).
  seamtool::SeamToolInstance& state() const;
  // The selected edges as sorted scene point pairs.
  Pairs selected() const;
  // Alternate-button click (with the constrain flag when asked) on the edge between scene points.
  bool clickEdge(uint32_t a, uint32_t b, bool constrain = false);
  // The index of the tool's handle at a position (an edge's midpoint or a point), or -1.
  int32_t handleAt(double x, double y, double z);
  // The last message, as "kind: text | second line".
  std::string lastMessage() const;
};

// The seam tool module from the build's module folder; fails the test when it cannot be loaded.
std::unique_ptr<modeler::Module> loadSeamTool();

// Sorted scene point pairs.
Pairs pairs(std::vector<Pair> list);

// Point index of grid point (i, j) of seams_test::makeGrid(n).
inline uint32_t gridPoint(int n, int i, int j) { return uint32_t(j * (n + 1) + i); }

// The grid edges from (i0, j) to (i1, j) along a row.
Pairs rowEdges(int n, int j, int i0, int i1);

// Writes bytes to a file.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> readBytes(const std::string& path);

}  // namespace seamtool_test
