#!/bin/bash
# Whole-process time and peak memory of "Make Atlas" then "Make UV" on closed meshes from about 10k
# to 1M triangles (make_meshes.py: a torus with ridges and dents, and a lumpy ball like a scan), and of
# unfolder on one height-field chart of the same sizes, with the growth exponent between neighbouring
# sizes (1 is linear, 2 quadratic; n log n from 100k to 300k reads about 1.1), taken on processor
# time, which a loaded machine disturbs less than wall time. Run from the checkout's top folder after
# a release build:
#   bench/seams/run_growth_bench.sh [MODELER] [SIZES...]
# Default sizes: 10000 30000 100000 300000 1000000. MESHES="blob" keeps one kind (bumpy_torus, blob,
# heightfield); LIMIT (seconds, 1200) stops a run that takes longer.
set -u
modeler=${1:-build/release/modeler/modeler}
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(10000 30000 100000 300000 1000000)
here=$(dirname "$0")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

/usr/bin/python3 "$here/make_meshes.py" "$out" "${sizes[@]}" || exit 2

printf "%-12s %8s %9s %9s %8s %7s %5s %6s %6s\n" mesh triangles seconds cpu-s MB charts exit t-grow m-grow
for kind in ${MESHES:-bumpy_torus blob heightfield}; do
  last=""
  for n in "${sizes[@]}"; do
    f=$out/${kind}_$n.off
    triangles=$(sed -n 2p "$f" | awk '{ print $2 }')
    run=(tool seamtool "$f" --seed 1 --press "Make Atlas" --press "Make UV")
    [[ $kind == heightfield ]] && run=(run unfolder "$f" --seed 1)
    /usr/bin/time -o "$out/time" -f "%e %U %S %M" timeout "${LIMIT:-1200}" "$modeler" "${run[@]}" \
      -o "$out/uv.obj" >/dev/null 2>"$out/err"
    rc=$?
    read -r seconds user system kb < <(tail -n 1 "$out/time" 2>/dev/null) || { seconds=NA; kb=0; }
    cpu=$(awk -v u="${user:-0}" -v s="${system:-0}" 'BEGIN { printf "%.2f", u + s }')
    mb=$((kb / 1024))
    # Islands of the written map: its UV corners joined by the polygons that use them.
    charts=$([[ $rc == 0 ]] && /usr/bin/python3 - "$out/uv.obj" <<'EOF'
import sys
parent = {}
def find(x):
    while parent.setdefault(x, x) != x:
        parent[x] = parent[parent[x]]
        x = parent[x]
    return x
for line in open(sys.argv[1]):
    if line.startswith('f '):
        uv = [c.split('/')[1] for c in line.split()[1:]]
        for t in uv[1:]:
            parent[find(t)] = find(uv[0])
print(len({find(x) for x in list(parent)}))
EOF
)
    growth="- -"
    if [[ -n $last && $seconds != NA ]]; then
      read -r lastN lastCpu lastMb <<<"$last"
      # Exponents over the part above the process's own start (0.05 s, 8 MB).
      growth=$(awk -v a="$lastCpu" -v b="$cpu" -v c="$lastMb" -v d="$mb" -v m="$lastN" -v n="$triangles" \
        'function g(x, y, base) { return (x > 2 * base && y > base) ? sprintf("%.2f", log((y - base) / (x - base)) / log(n / m)) : "-" }
         BEGIN { print g(a, b, 0.05), g(c, d, 8) }')
    fi
    [[ $seconds != NA ]] && last="$triangles $cpu $mb"
    printf "%-12s %8d %9s %9s %8s %7s %5s %6s %6s\n" "$kind" "$triangles" "$seconds" "$cpu" "$mb" "${charts:--}" "$rc" $growth
  done
done
