#!/bin/bash
# Whole-process time and peak memory of every module on inputs that used to make the cost explode:
# copies of one triangle, a fan of triangles on one edge, one polygon of many corners; each at
# doubling sizes, with the growth exponent between neighbouring sizes (1 is linear, 2 quadratic).
# Run from the checkout's top folder after a release build:
#   bench/bounded_cost/run_bounded_cost_bench.sh [MODELER] [SIZES...]
# Default sizes: 2000 4000 8000 16000 for the crowded edges, and those times 6.25 (up to 100k) for
# the polygons (POLYGON_SCALE=1 keeps them at the given sizes). KINDS and MODULES choose the rows:
# KINDS="copies fan" MODULES="unfolder rimpicker" ...
set -u
modeler=${1:-build/release/modeler/modeler}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(2000 4000 8000 16000)
here=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# measure LABEL COMMAND...: prints "seconds megabytes exit" of one whole run.
measure() {
  /usr/bin/time -o "$out/time" -f "%e %M" timeout 600 "$@" >/dev/null 2>"$out/err"
  local rc=$?
  # time puts "Command exited with non-zero status N" first when the run fails (3: changed nothing).
  read -r seconds kb < <(tail -n 1 "$out/time" 2>/dev/null) || { seconds=NA; kb=0; }
  echo "$seconds $((kb / 1024)) $rc"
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

printf "%-8s %7s %-14s %8s %6s %5s %6s %6s\n" input size module seconds MB exit t-grow m-grow
for kind in ${KINDS:-copies fan polygon star}; do
  declare -A last=()
  for n in "${sizes[@]}"; do
    [[ $kind == polygon || $kind == star ]] && n=$(awk -v n="$n" -v s="${POLYGON_SCALE:-6.25}" 'BEGIN { printf "%d", n * s }')
    f=$out/$kind-$n.off
    /usr/bin/python3 "$here/crowded_meshes.py" "$kind" "$n" "$f" || exit 2
    for name in "${modules[@]}"; do
      read -r seconds mb rc < <(run "$name" "$f")
      growth="- -"
      if [[ -n ${last[$name]:-} && $seconds != NA ]]; then
        read -r lastN lastSeconds lastMb <<<"${last[$name]}"
        # Exponents over the part above a baseline: 0.05 s and 8 MB are the process's own start.
        growth=$(awk -v a="$lastSeconds" -v b="$seconds" -v c="$lastMb" -v d="$mb" -v m="$lastN" -v n="$n" \
          'function g(x, y, base) { return (x > 2 * base && y > base) ? sprintf("%.2f", log((y - base) / (x - base)) / log(n / m)) : "-" }
           BEGIN { print g(a, b, 0.05), g(c, d, 8) }')
      fi
      last[$name]="$n $seconds $mb"
      printf "%-8s %7d %-14s %8s %6s %5s %6s %6s\n" "$kind" "$n" "$name" "$seconds" "$mb" "$rc" $growth
    done
  done
  unset last
done
