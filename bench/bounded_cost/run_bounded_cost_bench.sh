#!/bin/bash
# Whole-process time and peak memory of every module on inputs that used to make the cost explode:
# copies of one triangle, a fan of triangles on one edge, one polygon of many corners (on a circle,
# and a star); each at doubling sizes, with the growth exponent of the time and of the memory
# between neighbouring sizes (1 is linear, 1.1 about n log n at these sizes, 2 quadratic).
# Run from the checkout's top folder after a release build:
#   bench/bounded_cost/run_bounded_cost_bench.sh [MODELER] [SIZES...]
# Default sizes: 4000 8000 16000 for the copies and the fan, 4000 8000 16000 32000 64000 100000
# corners for the polygons (POLYGON_SIZES="..." chooses others). KINDS and MODULES choose the rows:
# KINDS="copies fan" MODULES="unfolder rimpicker" ...
# Seconds are wall time; cpu is user + system time, the steadier figure on a busy machine (the atlas
# driver lays charts out on every core, so it can exceed the wall time).
set -u
modeler=${1:-build/release/modeler/modeler}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(4000 8000 16000)
read -r -a polygonSizes <<<"${POLYGON_SIZES:-4000 8000 16000 32000 64000 100000}"
here=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# measure COMMAND...: prints "seconds cpu megabytes exit" of one whole run.
measure() {
  /usr/bin/time -o "$out/time" -f "%e %U %S %M" timeout 600 "$@" >/dev/null 2>"$out/err"
  local rc=$?
  # time puts "Command exited with non-zero status N" first when the run fails (3: changed nothing).
  read -r seconds user system kb < <(tail -n 1 "$out/time" 2>/dev/null) || { seconds=NA; user=0; system=0; kb=0; }
  echo "$seconds $(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }') $((kb / 1024)) $rc"
}

modules=(${MODULES:-unfolder make-atlas make-atlas+uv decimator rimpicker islandtiler seamsplitter islandturner pathleveler})

# run MODULE INPUT: the module as a user starts it; the UV commands work on unfolder's result.
run() {
  local uv=$out/uv.obj
  case $1 in
    unfolder) measure "$modeler" run unfolder "$2" --seed 1 -o "$uv" ;;
    make-atlas) measure "$modeler" tool seamtool "$2" --seed 1 --press "Make Atlas" ;;
    make-atlas+uv) measure "$modeler" tool seamtool "$2" --seed 1 --press "Make Atlas" --press "Make UV" ;;
    decimator) measure "$modeler" run decimator "$2" --set Goal=0.5 ;;
    rimpicker) measure "$modeler" run rimpicker "$2" ;;
    islandtiler) measure "$modeler" run islandtiler "$uv" --select polygons:all --args '"UV Texture" 0 128 1 1' ;;
    *) measure "$modeler" run "$1" "$uv" --select polygons:all ;;
  esac
}

printf "%-8s %7s %-14s %8s %6s %6s %5s %6s %6s\n" input size module seconds cpu MB exit t-grow m-grow
for kind in ${KINDS:-copies fan polygon star}; do
  declare -A last=()
  runSizes=("${sizes[@]}")
  [[ $kind == polygon || $kind == star ]] && runSizes=("${polygonSizes[@]}")
  for n in "${runSizes[@]}"; do
    f=$out/$kind-$n.off
    /usr/bin/python3 "$here/crowded_meshes.py" "$kind" "$n" "$f" || exit 2
    for name in "${modules[@]}"; do
      read -r seconds cpu mb rc < <(run "$name" "$f")
      growth="- -"
      if [[ -n ${last[$name]:-} && $seconds != NA ]]; then
        read -r lastN lastCpu lastMb <<<"${last[$name]}"
        # Exponents of cpu time and memory over the part above a baseline: 0.05 s and 8 MB are the
        # process's own start.
        growth=$(awk -v a="$lastCpu" -v b="$cpu" -v c="$lastMb" -v d="$mb" -v m="$lastN" -v n="$n" \
          'function g(x, y, base) { return (x > 2 * base && y > base) ? sprintf("%.2f", log((y - base) / (x - base)) / log(n / m)) : "-" }
           BEGIN { print g(a, b, 0.05), g(c, d, 8) }')
      fi
      last[$name]="$n $cpu $mb"
      printf "%-8s %7d %-14s %8s %6s %6s %5s %6s %6s\n" "$kind" "$n" "$name" "$seconds" "$cpu" "$mb" "$rc" $growth
    done
  done
  unset last
done
