#!/bin/bash
# "Make Atlas" then "Make UV" (whole process, --seed 1) on closed meshes of many handles beside
# blender's Smart UV Project + angle-based unwrap + pack (its own internal time), medians of RUNS
# runs, on all threads and on one (MESHTOOLS_THREADS=1): the tube lattices and the holed plate of
# make_meshes.py, and MESH.off files given after the runs. Run from the checkout's top folder after
# a release build:
#   bench/seams/genus_bench.sh [BUILD_DIR] [RUNS] [MESH.off...]
set -euo pipefail
build=${1:-build/release}
runs=${2:-3}
shift 2 || shift $#
peer=${PEER:-/work/peers/blender_uv.py}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
/usr/bin/python3 "$(dirname "$0")/make_meshes.py" "$out" >/dev/null
inputs=("$out/tube_lattice_g105.off" "$out/tube_lattice_g33.off" "$out/holed_plate.off" "$@")

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Genus and triangle count of a closed, connected triangle mesh (OFF), and the mesh as OBJ for the peer.
describe() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
words = open(sys.argv[1]).read().split()
nv, nf = int(words[1]), int(words[2])
at = 4 + 3 * nv
faces = []
for _ in range(nf):
    n = int(words[at]); faces.append([int(w) for w in words[at + 1:at + 1 + n]]); at += 1 + n
edges = {tuple(sorted((f[k], f[(k + 1) % len(f)]))) for f in faces for k in range(len(f))}
with open(sys.argv[2], 'w') as obj:
    for i in range(nv):
        obj.write('v %s %s %s\n' % tuple(words[4 + 3 * i:7 + 3 * i]))
    for f in faces:
        obj.write('f %s\n' % ' '.join(str(v + 1) for v in f))
print((2 - (nv - len(edges) + nf)) // 2, sum(len(f) - 2 for f in faces))
PY
}

printf "%-20s %6s %9s %9s %9s %8s %9s %9s %8s %7s\n" mesh genus triangles "wall s" "cpu s" "MB" "1-thr s" "peer s" "ratio" "1-thr x"
for input in "${inputs[@]}"; do
  name=$(basename "${input%.*}")
  read -r genus triangles < <(describe "$input" "$out/$name.obj")
  wall=() cpu=() mem=() one=() theirs=()
  for ((r = 0; r < runs; ++r)); do
    run=("$build/modeler/modeler" tool seamtool "$input" --seed 1 --press "Make Atlas" --press "Make UV" -o "$out/ours.obj")
    /usr/bin/time -f "%e %U %S %M" -o "$out/time" "${run[@]}" >/dev/null 2>&1 || true
    read -r s u k kb <"$out/time"
    wall+=("$s"); cpu+=("$(echo "$u + $k" | bc -l)"); mem+=("$((kb / 1024))")
    /usr/bin/time -f "%e" -o "$out/time" env MESHTOOLS_THREADS=1 "${run[@]}" >/dev/null 2>&1 || true
    one+=("$(cat "$out/time")")
    t=$(blender -b --factory-startup --python "$peer" -- "$out/$name.obj" "$out/peer.obj" abf 2>/dev/null |
        grep '^{' | sed -E 's/.*"total": ([0-9.]+).*/\1/')
    theirs+=("${t:-nan}")
  done
  w=$(printf "%s\n" "${wall[@]}" | median); c=$(printf "%s\n" "${cpu[@]}" | median)
  m=$(printf "%s\n" "${mem[@]}" | median); o=$(printf "%s\n" "${one[@]}" | median)
  p=$(printf "%s\n" "${theirs[@]}" | median)
  printf "%-20s %6s %9s %9s %9.2f %8s %9s %9s %8.1f %7.1f\n" "$name" "$genus" "$triangles" "$w" "$c" "$m" "$o" "$p" \
    "$(echo "$w / $p" | bc -l 2>/dev/null || echo 0)" "$(echo "$o / $p" | bc -l 2>/dev/null || echo 0)"
done
