#!/usr/bin/env bash
# Sets up, builds the release configuration and runs the main job on a sample mesh the project makes:
# a plane with two holes, whose rims `rimpicker` selects.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
out=build/release/main-job
mkdir -p "$out"
modeler=build/release/modeler/modeler
"$modeler" sample plane-with-holes -o "$out/plane-with-holes.json"
"$modeler" run rimpicker "$out/plane-with-holes.json" -o "$out/rims.json"
"$modeler" info "$out/rims.json" | head -n 5
