#!/usr/bin/env bash
# The decimation loop on the shared real meshes and a generated million-triangle surface, to 10 %
# and 1 % of their triangles: one process per case (so that its peak memory is its own), then the
# sampled symmetric Hausdorff and RMS distance to the input over the bounding-box diagonal.
#
#   bench/simplify/run_simplify_bench.sh [BUILD_DIR] [extra simplify_bench options, e.g. --uv]
#
# Needs the Release build (cmake --preset release; cmake --build --preset release --target
# simplify_bench) and, for the distances, /usr/bin/python3 with numpy and scipy and the
# measuring script of the shared tools folder (DISTANCES=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
shift || true
bench="$build/bench/simplify/simplify_bench"
source bench/mesh_bench_common.sh

echo "| mesh | faces | ratio | result | set-up s | loop s | total s | cpu s | peak MB | Hausdorff/diag | RMS/diag |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for source in "${sources[@]}"; do
  input=$(inputOf "$source" "$bench" "$@")
  for ratio in 0.1 0.01; do
    line=$("$bench" "$source" "$ratio" --out "$out/result.off" "$@")
    read -r hausdorff rms <<<"$(distances "$input" "$out/result.off")"
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n" "$(basename "$source")" \
      "$(field faces "$line")" "$ratio" "$(field result "$line")" "$(field setup_s "$line")" \
      "$(field loop_s "$line")" "$(field total_s "$line")" "$(field cpu_s "$line")" "$(field peak_mb "$line")" \
      "$hausdorff" "$rms"
  done
done
