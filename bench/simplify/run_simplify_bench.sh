#!/usr/bin/env bash
# The decimation loop on the shared real meshes and a generated million-triangle surface, to 10 %
# and 1 % of their triangles: one process per case (so that its peak memory is its own), then the
# sampled symmetric Hausdorff and RMS distance to the input over the bounding-box diagonal.
#
#   bench/simplify/run_simplify_bench.sh [BUILD_DIR] [extra simplify_bench options, e.g. --uv]
#
# Needs the Release build (cmake --preset release; cmake --build --preset release --target
# simplify_bench) and, for the distances, /usr/bin/python3 with numpy and scipy and the
# measuring script of the shared tools folder.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
shift || true
bench="$build/bench/simplify/simplify_bench"
meshes=${MESHES:-../shared/meshes}
meshdist=${MESHDIST:-../shared/tools/meshdist.py}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

field() { sed -E "s/.*\"$1\": \"?([^,\"}]*).*/\1/" <<<"$2"; }

echo "| mesh | faces | ratio | result | set-up s | loop s | total s | cpu s | peak MB | Hausdorff/diag | RMS/diag |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for source in "$meshes/elephant.off" "$meshes/mannequin-devil.off" terrain:707; do
  input=$source
  if [[ $source == terrain:* ]]; then
    input="$out/terrain.off"
    "$bench" "$source" 1.0 --input-out "$input" "$@" >/dev/null
  fi
  for ratio in 0.1 0.01; do
    line=$("$bench" "$source" "$ratio" --out "$out/result.off" "$@")
    distance="- -"
    if [[ -x /usr/bin/python3 && -f $meshdist ]]; then
      d=$(/usr/bin/python3 "$meshdist" "$input" "$out/result.off")
      distance="$(field hausdorff_rel "$d") $(field rms_rel "$d")"
    fi
    read -r hausdorff rms <<<"$distance"
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n" "$(basename "$source")" \
      "$(field faces "$line")" "$ratio" "$(field result "$line")" "$(field setup_s "$line")" \
      "$(field loop_s "$line")" "$(field total_s "$line")" "$(field cpu_s "$line")" "$(field peak_mb "$line")" \
      "$hausdorff" "$rms"
  done
done
