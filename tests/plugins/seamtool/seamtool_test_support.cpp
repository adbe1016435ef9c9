/*
 * Shared helpers for the seam tool tests load the built plugin and wrap a host plus a tool session
 * in ToolFixture. They also turn selections and handles into comparable values and read and write
 * raw files. Edge pairs are normalized by pairs() so that comparisons ignore direction and order.
 */
#include "seamtool_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "tests/seams/seams_test_support.h"

namespace seamtool_test {

// The module directory comes from the build. EXPECT_NE rather than ASSERT records the failure and
// still returns null to the caller.
std::unique_ptr<modeler::Module> loadSeamTool() {
  std::string error;
  auto module = modeler::Module::load(std::string(MESHTOOLS_MODULE_DIR) + "/seamtool.so", &error);
  EXPECT_NE(module, nullptr) << error;
  return module;
}

ToolFixture::ToolFixture(modeler::Scene scene) : host(std::move(scene)), module(loadSeamTool()) {
  if (module != nullptr) tool = std::make_unique<modeler::ToolSession>(host, *module);
}

// The session holds the instance as an untyped pointer; casting it lets tests reach fields such as
// pick and boundaryIndex.
seamtool::SeamToolInstance& ToolFixture::state() const {
  return *static_cast<seamtool::SeamToolInstance*>(tool->instance());
}

Pairs ToolFixture::selected() const { return seams_test::selectedScenePairs(host, state().selectedEdges); }

// Every click is an Alternate event. constrain adds Constrain, which the tests use to extend a
// path to the clicked edge.
bool ToolFixture::clickEdge(uint32_t a, uint32_t b, bool constrain) {
  return tool->click(modeler::ToolTarget::edge(a, b), kToolEventAlternate | (constrain ? kToolEventConstrain : 0));
}

// The first handle within 1e-6 on every axis wins; -1 means no handle is there.
int32_t ToolFixture::handleAt(double x, double y, double z) {
  const auto handles = tool->handles();
  for (size_t i = 0; i < handles.size(); ++i)
    if (std::fabs(handles[i][0] - x) < 1e-6 && std::fabs(handles[i][1] - y) < 1e-6 && std::fabs(handles[i][2] - z) < 1e-6)
      return int32_t(i);
  return -1;
}

std::string ToolFixture::lastMessage() const {
  if (host.messages.empty()) return "";
  const modeler::MessageRecord& m = host.messages.back();
  // Any kind other than Info or Error is reported as a warning.
  const char* kind = m.kind == modeler::MessageRecord::Info ? "info" : m.kind == modeler::MessageRecord::Error ? "error" : "warning";
  return std::string(kind) + ": " + m.text + " | " + m.secondText;
}

// Each pair is put smaller-first and then sorted, so {5,2},{1,3} becomes {1,3},{2,5}.
Pairs pairs(std::vector<Pair> list) {
  for (Pair& p : list)
    if (p.first > p.second) std::swap(p.first, p.second);
  std::sort(list.begin(), list.end());
  return list;
}

Pairs rowEdges(int n, int j, int i0, int i1) {
  Pairs list;
  // The bounds may come in either order; n=6, j=0, i0=0 and i1=4 give the four edges along row 0
  // up to point (4,0).
  for (int i = std::min(i0, i1); i < std::max(i0, i1); ++i) list.emplace_back(gridPoint(n, i, j), gridPoint(n, i + 1, j));
  return pairs(list);
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened yields an empty vector.
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace seamtool_test
