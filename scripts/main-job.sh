#!/usr/bin/env bash
# Sets up, builds the Release configuration and runs the main job: a whole UV atlas of a closed mesh.
# The seam tool proposes seams on a torus the project makes itself ("Make Atlas") and unfolds the charts
# they cut ("Make UV"); the OBJ written holds the atlas, and islandtiler repacks its charts tighter.
# A second run shows `unfolder` on an open mesh that needs no seams (a plane with two holes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
out=build/release/main-job
mkdir -p "$out"
modeler=build/release/modeler/modeler
"$modeler" sample torus -o "$out/torus.obj"
"$modeler" tool seamtool "$out/torus.obj" --press "Make Atlas" --press "Make UV" -o "$out/torus-uv.obj" --seed 1
# The atlas's own packing places each chart's box; islandtiler packs the charts' outlines tighter.
"$modeler" run islandtiler "$out/torus-uv.obj" --select polygons:all -o "$out/torus-packed.obj"
"$modeler" sample plane-with-holes -o "$out/plane-with-holes.obj"
"$modeler" run unfolder "$out/plane-with-holes.obj" -o "$out/plane-with-holes-uv.obj" --seed 1
echo "main job: UV atlases written to $out/torus-uv.obj (closed mesh; repacked: torus-packed.obj) and $out/plane-with-holes-uv.obj"
