#!/usr/bin/env bash
# The whole decimator command beside meshoptimizer's simplifier (and CGAL's Garland-Heckbert edge
# collapse, and an older build of ours, when given) on large meshes without attributes: the shared
# fandisk split once and twice (51,784 and 207,136 triangles) and the elephant split four times
# (1,422,848), each to 10 % of its triangles (RATIOS="0.1 0.01" for more). Every case runs RUNS times
# (default 3), the tools one after the other in turn, and prints the medians of the whole process's
# CPU time (user + system) and peak resident memory, and ours over each peer's; with DISTANCES=1 also
# the sampled Hausdorff and RMS distance of each result to the input over its bounding-box diagonal.
# Ours reads the OFF file, the peers the same mesh as OBJ, each to the triangle count our run reached.
#
#   bench/decimator/run_peer_bench.sh [BUILD_DIR]      (Release build: modeler and the decimator)
#   PEER=/work/peers/meshopt_simplify CGAL=/work/peers/cgal_simplify BEFORE=OLD_BUILD_DIR DISTANCES=1 \
#     MESHES=../shared/meshes TOOLS=../shared/tools ...
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
modeler="$build/modeler/modeler"
peer=${PEER:-/work/peers/meshopt_simplify}
cgal=${CGAL:-}
before=${BEFORE:-}
meshes=${MESHES:-../shared/meshes}
tools=${TOOLS:-../shared/tools}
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
# figures TOOL: "cpu peak" medians of one tool's runs.
figures() { echo "$(cut -d' ' -f1 "$out/$1" | median) $(cut -d' ' -f2 "$out/$1" | median)"; }
# distance INPUT RESULT: "hausdorff_rel rms_rel", or "- -" without DISTANCES=1.
distance() {
  if [ "${DISTANCES:-0}" != 1 ]; then echo "- -"; return; fi
  /usr/bin/python3 "$tools/meshdist.py" "$1" "$2" --seed 1 |
    /usr/bin/python3 -c 'import json, sys; d = json.load(sys.stdin); print("%.3g %.3g" % (d["hausdorff_rel"], d["rms_rel"]))'
}

tools_list="ours"
[ -n "$before" ] && tools_list="$tools_list before"
tools_list="$tools_list meshopt"
[ -n "$cgal" ] && tools_list="$tools_list cgal"
echo "| mesh | triangles | goal | result | tool | cpu s | peak MB | ours / tool: cpu | ours / tool: peak | Hausdorff/diag | RMS/diag |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for name in fandisk52k fandisk207k elephant1m4; do
  faces=$(sed -n 2p "$out/$name.off" | awk '{ print $2 }')
  for ratio in ${RATIOS:-0.1}; do
    rm -f "$out/ours" "$out/before" "$out/meshopt" "$out/cgal"
    for ((i = 0; i < runs; ++i)); do
      run "$out/ours" "$modeler" run decimator "$out/$name.off" --set "Goal=$ratio" -o "$out/ours.obj"
      result=$(grep -c '^f ' "$out/ours.obj")
      [ -n "$before" ] &&
        run "$out/before" "$before/modeler/modeler" run decimator "$out/$name.off" --set "Goal=$ratio" -o "$out/before.obj"
      run "$out/meshopt" "$peer" "$out/$name.obj" "$out/meshopt.obj" "$result"
      [ -n "$cgal" ] && run "$out/cgal" "$cgal" "$out/$name.obj" "$out/cgal.obj" "$result" gh
    done
    read -r oc om <<<"$(figures ours)"
    for tool in $tools_list; do
      read -r c m <<<"$(figures "$tool")"
      read -r h r <<<"$(distance "$out/$name.obj" "$out/$tool.obj")"
      awk -v n="$name" -v f="$faces" -v g="$ratio" -v res="$result" -v t="$tool" -v c="$c" -v m="$m" -v oc="$oc" \
        -v om="$om" -v h="$h" -v r="$r" \
        'BEGIN { printf "| %s | %d | %s | %d | %s | %.2f | %.0f | %.2f | %.2f | %s | %s |\n", n, f, g, res, t, c, m, oc / c, om / m, h, r }'
    done
  done
done
