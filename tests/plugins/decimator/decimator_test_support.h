// Scenes and checks for the tests that run `decimator` through the stand-in host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modeler/host.h"
#include "modeler/module.h"
#include "modeler/scene.h"
#include "tests/simplify/fixtures.h"

namespace decimator_test {

// The attributes scene: a 4 x 3 grid of points in layer 1 with six cells on two surfaces. "Skin"
// (colour map "Paint", RGB; "Diffuse" UV layers "UV A" and "UV B") holds cell 0 as a quad, cell 1
// as two triangles and cell 3 as a quad; "Metal" (colour map "Tint", RGBA; "Diffuse" UV layer
// "UV A") holds cells 2, 4 and 5. "UV A" has a seam between the two surfaces (per-polygon values
// of the Metal polygons at points 2 and 6), "Paint" a per-polygon colour at point 5 in cell 3.
// Weight maps "Bone" and "Empty" (0 everywhere), morph "Smile", absolute morph "Pose", subpatch
// weight "Crease", selection sets "Rim" and "Top", "PART" tags on every polygon and a "COLR" tag on
// cell 2. Cell 4 (points 5, 6, 10, 9) is selected: with "Preserve Selected Point(Polygon)" it is
// kept as it stands.
modeler::Scene makeAttributesScene();
constexpr uint32_t kPreservedCell = 5;   // polygon index of the selected quad

// Two triangles sharing an edge, with one colour map, one UV map, weight, morph, absolute-morph and
// subpatch maps and tags: small enough to check the log byte for byte.
modeler::Scene makeTwoTriangleScene();

// The surface as a layer-1 scene of one surface "Default" (corners turned to the host's order).
modeler::Scene sceneOf(const simplify_test::Surface& surface);

// Loads decimator.so from the build's module folder; fails the test when it cannot.
std::unique_ptr<modeler::Module> loadDecimator();

// The argument text of a run: every option at its default but the goal, the preservation switch
// and the log path.
std::string argumentText(const std::string& goal, bool preserveSelected = false, const std::string& logPath = "");
// The same with `weight` as every attribute weight and every border weight.
std::string argumentTextWithWeights(const std::string& goal, const std::string& weight, bool preserveSelected);

// The value that `polygon` shows at `point` in the map: its own value, else the point's value.
bool valueSeen(const modeler::Scene& scene, uint32_t type, const std::string& map, uint32_t polygon, uint32_t point,
               std::vector<float>& out);

// Points and polygons of a layer.
std::vector<uint32_t> pointsOfLayer(const modeler::Scene& scene, int32_t layer);
std::vector<uint32_t> polygonsOfLayer(const modeler::Scene& scene, int32_t layer);

// Checks that the first `pointCount` points and `polygonCount` polygons of `after` are exactly
// those of `before`: positions, layers, corners, surfaces, tags and every map value.
void expectSourceUnchanged(const modeler::Scene& before, const modeler::Scene& after);

// A fresh folder under the system's temporary folder.
std::string makeTempFolder();
std::string readFile(const std::string& path);

}  // namespace decimator_test
