# Sourced by the benchmark scripts that run on the shared meshes (from the checkout's top folder):
# where the meshes and the distance script are, a scratch folder removed on exit, and readers of the
# benchmarks' one-line JSON records. DISTANCES=0 skips the distance measurement (slow on large
# meshes and on very coarse results).
meshes=${MESHES:-../shared/meshes}
meshdist=${MESHDIST:-../shared/tools/meshdist.py}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# A field of a one-line JSON record: field NAME "$line".
field() { sed -E "s/.*\"$1\": \"?([^,\"}]*).*/\1/" <<<"$2"; }

# "HAUSDORFF RMS" of RESULT to INPUT over the input's bounding-box diagonal (sampled), or "- -".
distances() {
  if [[ ${DISTANCES:-1} != 0 && -x /usr/bin/python3 && -f $meshdist ]]; then
    local d
    d=$(/usr/bin/python3 "$meshdist" "$1" "$2")
    echo "$(field hausdorff_rel "$d") $(field rms_rel "$d")"
  else
    echo "- -"
  fi
}

# The largest extent of an OFF mesh's points.
extent() {
  awk 'NF == 0 || /^#/ { next }
       !h { h = 1; next }
       !n { n = $1; next }
       seen < n { for (k = 1; k <= 3; ++k) { if (!seen || $k < lo[k]) lo[k] = $k; if (!seen || $k > hi[k]) hi[k] = $k }
                  ++seen }
       END { e = 0; for (k = 1; k <= 3; ++k) if (hi[k] - lo[k] > e) e = hi[k] - lo[k]; printf "%.9g", e }' "$1"
}

# The benchmark's inputs: two shared meshes and a generated surface of about a million triangles.
sources=("$meshes/elephant.off" "$meshes/mannequin-devil.off" terrain:707)

# The OFF file of a source: a shared mesh as it is; "terrain:N" is written once into the scratch
# folder by the loop benchmark: inputOf SOURCE SIMPLIFY_BENCH [its options].
inputOf() {
  if [[ $1 != terrain:* ]]; then
    echo "$1"
    return
  fi
  [[ -f $out/terrain.off ]] || "$2" "$1" 1.0 --input-out "$out/terrain.off" "${@:3}" >/dev/null
  echo "$out/terrain.off"
}
