#!/usr/bin/python3
"""Writes the one-chart test meshes of the unfolder disc benchmark as OBJ files.

usage: make_discs.py OUT_DIR

  disc-5k.obj       a wavy disc of about 5,000 triangles (polar grid)
  disc-17k.obj      the same at about 17,000 triangles
  disc-7holes.obj   a wavy square of about 17,000 triangles with 7 round holes
  heightfield-1m.obj a 708 x 708 grid height field, about 1,000,000 triangles

Every mesh is one connected disc-like chart (the holed one has 8 boundary loops), so `unfolder`
flattens it as a single chart.
"""
import math
import os
import sys


def write_obj(path, verts, faces):
    with open(path, "w") as f:
        f.write("".join("v %.9g %.9g %.9g\n" % v for v in verts))
        f.write("".join("f %d %d %d\n" % (a + 1, b + 1, c + 1) for a, b, c in faces))


def height(x, y):
    return 0.15 * math.sin(3.1 * x) * math.cos(2.3 * y) + 0.05 * math.sin(7.0 * x * y)


def polar_disc(rings):
    """Centre vertex and `rings` rings of 6k vertices: about 6 rings^2 triangles."""
    verts = [(0.0, 0.0, height(0.0, 0.0))]
    start = [0]
    for r in range(1, rings + 1):
        start.append(len(verts))
        n = 6 * r
        for k in range(n):
            a = 2 * math.pi * k / n
            x, y = r / rings * math.cos(a), r / rings * math.sin(a)
            verts.append((x, y, height(x, y)))
    faces = []
    for k in range(6):
        faces.append((0, 1 + k, 1 + (k + 1) % 6))
    for r in range(1, rings):
        inner, outer = start[r], start[r + 1]
        ni, no = 6 * r, 6 * (r + 1)
        i = o = 0
        while i < ni or o < no:
            # advance along the ring whose next vertex has the smaller angle
            ai = (i + 1) / ni if i < ni else 2.0
            ao = (o + 1) / no if o < no else 2.0
            if ao <= ai:
                faces.append((inner + i % ni, outer + o, outer + (o + 1) % no))
                o += 1
            else:
                faces.append((inner + i % ni, outer + o % no, inner + (i + 1) % ni))
                i += 1
    return verts, faces


def grid(n, holes=()):
    """(n+1)^2 vertices over [-1,1]^2, two triangles per cell; cells whose centre lies in a hole
    (cx, cy, r) are left out, and vertices no triangle uses are dropped."""
    idx = lambda i, j: i * (n + 1) + j
    faces = []
    for i in range(n):
        for j in range(n):
            cx, cy = -1 + 2 * (i + 0.5) / n, -1 + 2 * (j + 0.5) / n
            if any((cx - hx) ** 2 + (cy - hy) ** 2 < hr * hr for hx, hy, hr in holes):
                continue
            a, b, c, d = idx(i, j), idx(i + 1, j), idx(i + 1, j + 1), idx(i, j + 1)
            faces += [(a, b, c), (a, c, d)] if (i + j) % 2 == 0 else [(a, b, d), (b, c, d)]
    used = sorted({v for f in faces for v in f})
    remap = {v: k for k, v in enumerate(used)}
    verts = []
    for v in used:
        i, j = divmod(v, n + 1)
        x, y = -1 + 2 * i / n, -1 + 2 * j / n
        verts.append((x, y, height(x, y)))
    return verts, [tuple(remap[v] for v in f) for f in faces]


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_obj(os.path.join(out, "disc-5k.obj"), *polar_disc(29))
    write_obj(os.path.join(out, "disc-17k.obj"), *polar_disc(53))
    holes = [(-0.5, -0.5, 0.15), (0.5, -0.5, 0.15), (-0.5, 0.5, 0.15), (0.5, 0.5, 0.15),
             (0.0, 0.0, 0.2), (0.0, -0.55, 0.1), (0.0, 0.55, 0.1)]
    write_obj(os.path.join(out, "disc-7holes.obj"), *grid(96, holes))
    write_obj(os.path.join(out, "heightfield-1m.obj"), *grid(708))


if __name__ == "__main__":
    main()
