#!/usr/bin/env bash
# Sets up, builds the release configuration and runs the main job on a sample mesh the project makes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
echo "main job: not wired yet"
