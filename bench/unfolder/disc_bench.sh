#!/bin/bash
# One disc chart through `unfolder` (whole process, --seed 1) beside blender's angle-based unwrap
# of the whole disc (its own internal time), medians of RUNS runs, on the discs make_discs.py writes
# and on the shared discs. Run from the checkout's top folder after a release build:
#   bench/unfolder/disc_bench.sh [BUILD_DIR] [RUNS]         (BIG=1 adds the 1M-triangle height field)
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
meshes=${MESHES:-../shared/meshes}
peer=${PEER:-/work/peers/blender_uv.py}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 "$(dirname "$0")/make_discs.py" "$out" >/dev/null
inputs=("$out/disc-5k.obj" "$out/disc-17k.obj" "$out/disc-7holes.obj" "$meshes/mannequin-devil.off" "$meshes/nefertiti.off")
[[ ${BIG:-0} == 1 ]] && inputs+=("$out/heightfield-1m.obj")

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf "%-22s %10s %10s %10s %8s\n" mesh "ours s" "ours MB" "peer s" "ratio"
for input in "${inputs[@]}"; do
  name=$(basename "${input%.*}")
  obj=$input
  if [[ $input == *.off ]]; then  # the peer reads OBJ: the mesh as our run writes it
    obj="$out/$name.obj"
    "$build/modeler/modeler" run unfolder "$input" --seed 1 -o "$obj" >/dev/null 2>&1 || true
  fi
  ours=() mem=() theirs=()
  for ((r = 0; r < runs; ++r)); do
    /usr/bin/time -f "%e %M" -o "$out/time" "$build/modeler/modeler" run unfolder "$input" --seed 1 -o "$out/ours.obj" >/dev/null 2>&1 || true
    read -r s kb <"$out/time"
    ours+=("$s"); mem+=("$((kb / 1024))")
    t=$(blender -b --factory-startup --python "$peer" -- "$obj" "$out/peer.obj" abf1 2>/dev/null |
        grep '^{' | sed -E 's/.*"total": ([0-9.]+).*/\1/')
    theirs+=("${t:-nan}")
  done
  o=$(printf "%s\n" "${ours[@]}" | median); m=$(printf "%s\n" "${mem[@]}" | median)
  p=$(printf "%s\n" "${theirs[@]}" | median)
  printf "%-22s %10s %10s %10s %8.2f\n" "$name" "$o" "$m" "$p" "$(echo "$o / $p" | bc -l 2>/dev/null || echo 0)"
done
