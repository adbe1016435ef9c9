#!/usr/bin/python3
"""Splits every triangle of an OFF mesh into four at its edge midpoints, LEVELS times (polygons are
fanned into triangles first), so that a small shared mesh gives a large one of the same shape:

  subdivide.py IN.off OUT.off LEVELS [OUT.obj]

fandisk once gives 51,784 triangles, twice 207,136; the elephant four times 1,422,848. The OBJ (the
same mesh) is what the peers' simplifiers read."""
import sys

import numpy as np


def read_off(path):
    words = [l for l in open(path).read().split("\n") if l.strip() and not l.startswith("#")]
    nv, nf = map(int, words[1].split()[:2])
    points = np.array([list(map(float, l.split()[:3])) for l in words[2:2 + nv]])
    faces = []
    for line in words[2 + nv:2 + nv + nf]:
        ints = list(map(int, line.split()))
        corners = ints[1:1 + ints[0]]
        faces += [[corners[0], corners[i], corners[i + 1]] for i in range(1, len(corners) - 1)]
    return points, np.array(faces)


def split(points, faces):
    sides = np.concatenate([faces[:, [0, 1]], faces[:, [1, 2]], faces[:, [2, 0]]])
    edges, inverse = np.unique(np.sort(sides, axis=1), axis=0, return_inverse=True)
    inverse = inverse.reshape(-1)
    n, m = len(points), len(faces)
    points = np.vstack([points, (points[edges[:, 0]] + points[edges[:, 1]]) / 2])
    a, b, c = faces[:, 0], faces[:, 1], faces[:, 2]
    ab, bc, ca = n + inverse[:m], n + inverse[m:2 * m], n + inverse[2 * m:]
    faces = np.vstack([np.stack([a, ab, ca], 1), np.stack([ab, b, bc], 1), np.stack([ca, bc, c], 1),
                       np.stack([ab, bc, ca], 1)])
    return points, faces


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    points, faces = read_off(sys.argv[1])
    for _ in range(int(sys.argv[3])):
        points, faces = split(points, faces)
    with open(sys.argv[2], "w") as f:
        f.write("OFF\n%d %d 0\n" % (len(points), len(faces)))
        np.savetxt(f, points, fmt="%.9g")
        np.savetxt(f, np.hstack([np.full((len(faces), 1), 3), faces]), fmt="%d")
    if len(sys.argv) == 5:
        with open(sys.argv[4], "w") as f:
            np.savetxt(f, points, fmt="v %.9g %.9g %.9g")
            np.savetxt(f, faces + 1, fmt="f %d %d %d")


if __name__ == "__main__":
    main()
