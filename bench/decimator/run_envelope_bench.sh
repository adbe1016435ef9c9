#!/usr/bin/env bash
# What "Use Envelope" costs on the whole decimator command: each shared mesh and a generated flat
# CAD-like part (make_cad_part.py) decimated to GOAL (default 0.1) without the envelope, then with
# outer = inner = 0.5 % and 0.05 % of the mesh's largest extent at "Error Check Precision" 3. One
# process per run: CPU time (user + system), peak resident memory, result polygons, and the time
# against the run without the envelope; for an envelope run, the share of its triangle tests that
# were answered without reading the grid (asked before, over a flat patch, or settled by the input's
# triangles) and the grid blocks built on demand (the decimator's line under --verbose). A run
# whose grids would pass the builder's memory limit is refused ("Memory exhausted") and shows as
# "refused".
#
#   bench/decimator/run_envelope_bench.sh [BUILD_DIR]
#   FRACTIONS="0.005" GOAL=0.25 LIMIT=600 bench/decimator/run_envelope_bench.sh   # LIMIT: seconds per run
#   GOALS="fandisk=0.5 cad-part=0.5" ...   # a goal of its own for the meshes named (default these two)
#   KEEP=DIR ...   # keeps every result OBJ in DIR (to compare two builds' outputs byte for byte)
#
# Needs the Release build (cmake --preset release; cmake --build --preset release --target modeler
# decimator) and /usr/bin/python3 for the generated part.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/../.."
build=${1:-build/release}
modeler="$build/modeler/modeler"
defaultGoal=${GOAL:-0.1}
goals=${GOALS-fandisk=0.5 cad-part=0.5}
fractions=${FRACTIONS:-0.005 0.0005}
limit=${LIMIT:-3600}
source bench/mesh_bench_common.sh
[[ -n ${KEEP:-} ]] && mkdir -p "$KEEP"

/usr/bin/python3 "$here/make_cad_part.py" "$out/cad-part.off"
inputs=("$meshes"/*.off "$out/cad-part.off")

# run NAME MESH [options...]: prints "cpuSeconds peakMB polygons cheap blocks" (cheap: the
# percentage of envelope tests answered without the grid, "-" without the envelope); a run past
# LIMIT gives "over-LIMITs - - - -", one that the envelope builder refuses as too precise
# "refused - - - -".
run() {
  local name=$1 mesh=$2
  shift 2
  local result="$out/result.obj"
  [[ -n ${KEEP:-} ]] && result="$KEEP/$name.obj"
  local status=0
  timeout "$limit" /usr/bin/time -o "$out/time" -f "%U %S %M" "$modeler" run decimator "$mesh" --set "Goal=$goal" \
    "$@" -o "$result" --verbose >"$out/summary" 2>"$out/messages" || status=$?
  if [[ $status == 124 ]]; then
    echo "over-${limit}s - - - -"
    return
  fi
  if grep -q "Memory exhausted" "$out/messages"; then
    echo "refused - - - -"
    return
  fi
  local cheap=- blocks=-
  local tests=$(grep -m1 "^envelope tests" "$out/messages" || true)
  if [[ -n $tests ]]; then
    read -r cheap blocks < <(sed -E 's/^envelope tests ([0-9]+): answered again ([0-9]+), over a flat patch ([0-9]+), settled without the grid ([0-9]+), by the grid ([0-9]+); blocks built on demand ([0-9]+)/\1 \2 \3 \4 \6/' <<<"$tests" |
      awk '{ if ($1 > 0) printf "%.0f %s\n", 100 * ($2 + $3 + $4) / $1, $5; else print "- " $5 }')
  fi
  local user system peakKb
  read -r user system peakKb < <(tail -n 1 "$out/time")
  printf "%.2f %.0f %s\n" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
    "$(awk -v k="$peakKb" 'BEGIN { print k / 1024 }')" \
    "$(sed -E 's/.*\(([0-9]+) points, ([0-9]+) polygons\); foreground.*/\2/' "$out/summary") $cheap $blocks"
}

echo "| mesh | goal | envelope | CPU s | peak MB | polygons | x without | tests without grid % | blocks built |"
echo "|---|---|---|---|---|---|---|---|---|"
for mesh in "${inputs[@]}"; do
  base=$(basename "$mesh" .off)
  goal=$defaultGoal
  for named in $goals; do
    [[ ${named%%=*} == "$base" ]] && goal=${named#*=}
  done
  read -r plainSeconds plainMb plainPolygons _ _ <<<"$(run "$base-plain" "$mesh")"
  echo "| $base | $goal | off | $plainSeconds | $plainMb | $plainPolygons | 1 | - | - |"
  e=$(extent "$mesh")
  for fraction in $fractions; do
    distance=$(awk -v e="$e" -v f="$fraction" 'BEGIN { printf "%.9g", e * f }')
    read -r seconds mb polygons cheap blocks <<<"$(run "$base-$fraction" "$mesh" --set "Use Envelope=on" \
      --set "Outer Envelope=$distance" --set "Inner Envelope=$distance" --set "Error Check Precision=3")"
    ratio=$(awk -v a="$seconds" -v b="$plainSeconds" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.1f", a / b; else print "-" }')
    echo "| $base | $goal | $(awk -v f="$fraction" 'BEGIN { print f * 100 }') % | $seconds | $mb | $polygons | $ratio | $cheap | $blocks |"
  done
done
