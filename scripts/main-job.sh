#!/usr/bin/env bash
# Sets up, builds the Release configuration and runs the main job: `unfolder` builds a UV atlas for a
# sample mesh the project makes itself (a plane with holes: one chart, no seams needed) and writes it
# as an OBJ with the new UVs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
out=build/release/main-job
mkdir -p "$out"
modeler=build/release/modeler/modeler
"$modeler" sample plane-with-holes -o "$out/plane-with-holes.obj"
"$modeler" run unfolder "$out/plane-with-holes.obj" -o "$out/plane-with-holes-uv.obj" --seed 1
echo "main job: UV atlas written to $out/plane-with-holes-uv.obj"
