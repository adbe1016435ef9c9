#!/usr/bin/env bash
# The whole decimator command beside meshoptimizer's simplifier on large meshes without attributes:
# the shared fandisk split once and twice (51,784 and 207,136 triangles) and the elephant split four
# times (1,422,848), each to 10 % of its triangles (RATIOS="0.1 0.01" for more). Every case runs
# RUNS times (default 3), ours and the peer one after the other, and prints the medians of the
# whole process's CPU time (user + system) and peak resident memory, and our figure over the peer's.
# Ours reads the OFF file, the peer the same mesh as OBJ, each to the triangle count our run reached.
#
#   bench/decimator/run_peer_bench.sh [BUILD_DIR]      (Release build: modeler and the decimator)
#   PEER=/work/peers/meshopt_simplify MESHES=../shared/meshes ...
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
modeler="$build/modeler/modeler"
peer=${PEER:-/work/peers/meshopt_simplify}
meshes=${MESHES:-../shared/meshes}
runs=${RUNS:-3}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

make() {  # make NAME SOURCE LEVELS
  /usr/bin/python3 bench/decimator/subdivide.py "$meshes/$2.off" "$out/$1.off" "$3" "$out/$1.obj"
}
make fandisk52k fandisk 1
make fandisk207k fandisk 2
make elephant1m4 elephant 4

# run FILE COMMAND...: appends "cpu_s peak_mb" of one whole run to FILE.
run() {
  local file=$1
  shift
  /usr/bin/time -o "$out/time" -f "%U %S %M" "$@" >"$out/stdout" 2>/dev/null
  awk '{ printf "%.3f %.1f\n", $1 + $2, $3 / 1024 }' "$out/time" >>"$file"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| mesh | triangles | goal | result | ours cpu s | peer cpu s | cpu ratio | ours peak MB | peer peak MB | peak ratio |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for name in fandisk52k fandisk207k elephant1m4; do
  faces=$(sed -n 2p "$out/$name.off" | awk '{ print $2 }')
  for ratio in ${RATIOS:-0.1}; do
    rm -f "$out/ours" "$out/peer"
    for ((i = 0; i < runs; ++i)); do
      run "$out/ours" "$modeler" run decimator "$out/$name.off" --set "Goal=$ratio" -o "$out/result.obj"
      result=$(grep -c '^f ' "$out/result.obj")
      run "$out/peer" "$peer" "$out/$name.obj" "$out/peer.obj" "$result"
    done
    oc=$(cut -d' ' -f1 "$out/ours" | median); pc=$(cut -d' ' -f1 "$out/peer" | median)
    om=$(cut -d' ' -f2 "$out/ours" | median); pm=$(cut -d' ' -f2 "$out/peer" | median)
    awk -v n="$name" -v f="$faces" -v g="$ratio" -v r="$result" -v oc="$oc" -v pc="$pc" -v om="$om" -v pm="$pm" \
      'BEGIN { printf "| %s | %d | %s | %d | %.2f | %.2f | %.2f | %.0f | %.0f | %.2f |\n", n, f, g, r, oc, pc, oc / pc, om, pm, om / pm }'
  done
done
