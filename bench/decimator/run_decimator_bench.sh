#!/usr/bin/env bash
# The whole decimator command as a user runs it (modeler run decimator MESH --set Goal=R -o OUT.obj:
# reading the file, the stand-in host, the command, writing the result) on the shared real meshes and
# a generated million-triangle surface, to 10 % and 1 % of their triangles. One process per case:
# wall time, CPU time (user + system) and peak resident memory of the whole process, the decimation
# loop alone on the same input for comparison (simplify_bench), and the sampled symmetric Hausdorff
# and RMS distance of the result to the input over the bounding-box diagonal.
#
#   bench/decimator/run_decimator_bench.sh [BUILD_DIR]
#   ENVELOPE=0.005 bench/decimator/run_decimator_bench.sh    # with "Use Envelope", outer = inner =
#                                                            # that fraction of the largest extent
#   PRECISION=3 ...                                          # its "Error Check Precision" (default 3)
#   SOURCES="a.off b.off" ...                               # other meshes than the default three
#   PEERS=/work/peers ...                                    # also the peers' simplifiers on the same
#                                                            # input and triangle count, one row each
#                                                            # (meshopt_simplify, cgal_simplify gh)
#
# Needs the Release build (cmake --preset release; cmake --build --preset release --target modeler
# decimator simplify_bench) and, for the distances, /usr/bin/python3 with numpy and scipy and the
# measuring script of the shared tools folder (DISTANCES=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}
modeler="$build/modeler/modeler"
loop="$build/bench/simplify/simplify_bench"
source bench/mesh_bench_common.sh
if [[ -n ${SOURCES:-} ]]; then read -ra sources <<<"$SOURCES"; fi

echo "| mesh | faces | ratio | result | command s | cpu s | peak MB | loop alone s | loop peak MB | Hausdorff/diag | RMS/diag |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for source in "${sources[@]}"; do
  input=$(inputOf "$source" "$loop")
  options=()
  if [[ -n ${ENVELOPE:-} ]]; then
    distance=$(awk -v e="$(extent "$input")" -v f="$ENVELOPE" 'BEGIN { printf "%.9g", e * f }')
    options=(--set "Use Envelope=1" --set "Outer Envelope=$distance" --set "Inner Envelope=$distance"
             --set "Error Check Precision=${PRECISION:-3}")
  fi
  for ratio in 0.1 0.01; do
    /usr/bin/time -o "$out/time" -f "%e %M %U %S" "$modeler" run decimator "$input" --set "Goal=$ratio" "${options[@]}" \
      -o "$out/result.obj" >"$out/summary" 2>/dev/null
    read -r seconds peakKb user system <"$out/time"
    result=$(sed -E 's/.*\(([0-9]+) points, ([0-9]+) polygons\); foreground.*/\2/' "$out/summary")
    line=$("$loop" "$source" "$ratio")
    read -r hausdorff rms <<<"$(distances "$input" "$out/result.obj")"
    printf "| %s | %s | %s | %s | %s | %s | %.0f | %s | %s | %s | %s |\n" "$(basename "$source")" "$(field faces "$line")" \
      "$ratio" "$result" "$seconds" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
      "$(awk -v k="$peakKb" 'BEGIN { print k / 1024 }')" "$(field total_s "$line")" "$(field peak_mb "$line")" \
      "$hausdorff" "$rms"
    if [[ -n ${PEERS:-} && -z ${ENVELOPE:-} ]]; then
      # The peers read triangulated OBJ; the count is the one our run reached.
      [[ -f $out/$(basename "$input").obj ]] || /usr/bin/python3 "$(dirname "$meshdist")/meshio_min.py" "$input" \
        "$out/$(basename "$input").obj" --tri
      for peer in "meshopt_simplify" "cgal_simplify gh"; do
        read -r tool mode <<<"$peer"
        /usr/bin/time -o "$out/time" -f "%e %M %U %S" "$PEERS/$tool" "$out/$(basename "$input").obj" "$out/peer.obj" \
          "$result" $mode >/dev/null 2>&1
        read -r seconds peakKb user system <"$out/time"
        read -r hausdorff rms <<<"$(distances "$input" "$out/peer.obj")"
        printf "| %s (%s) | | %s | %s | %s | %s | %.0f | | | %s | %s |\n" "$(basename "$source")" "$peer" "$ratio" "$result" \
          "$seconds" "$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" \
          "$(awk -v k="$peakKb" 'BEGIN { print k / 1024 }')" "$hausdorff" "$rms"
      done
    fi
  done
done
