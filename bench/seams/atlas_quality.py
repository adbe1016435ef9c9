#!/usr/bin/python3
"""Atlas quality of "Make Atlas" + "Make UV" (seamtool), packed by islandtiler, on a set of meshes.

usage: atlas_quality.py MODELER OUT_FOLDER MESH.off [MESH.off ...]

Per mesh one JSON line: the measures of ../shared/tools/uvmetrics.py on the packed atlas, with
`small_charts` (charts of fewer than 10 triangles), `seconds` (the whole seamtool process) and
`pack_seconds` (the whole islandtiler process). MODELER is the modeler binary of a Release build.
"""
import json
import os
import subprocess
import sys
import time

TOOLS = os.environ.get('UVMETRICS_DIR', os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                   '..', '..', '..', 'shared', 'tools'))
sys.path.insert(0, TOOLS)
import numpy as np  # noqa: E402
import uvmetrics  # noqa: E402


def timed(command):
    start = time.monotonic()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def small_charts(path):
    V, UV, pid, uid, tp, tu, sides, nf, no_uv = uvmetrics.load(path)
    _, labels = uvmetrics.charts(pid[tp], uid[tu])
    counts = np.bincount(labels)
    return int((counts < 10).sum())


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    modeler, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    for mesh in sys.argv[3:]:
        name = os.path.splitext(os.path.basename(mesh))[0]
        atlas, packed = os.path.join(out, name + '.obj'), os.path.join(out, name + '-packed.obj')
        seconds = timed([modeler, 'tool', 'seamtool', mesh, '--seed', '1', '--press', 'Make Atlas', '--press',
                         'Make UV', '-o', atlas])
        pack = timed([modeler, 'run', 'islandtiler', atlas, '--select', 'polygons:all', '-o', packed])
        m = uvmetrics.metrics(packed)
        m.update(mesh=name, small_charts=small_charts(packed), seconds=round(seconds, 2), pack_seconds=round(pack, 2))
        print(json.dumps(m), flush=True)


if __name__ == '__main__':
    main()
