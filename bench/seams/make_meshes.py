#!/usr/bin/python3
"""Writes the two made meshes of the atlas quality runs as OFF files (triangles, closed, manifold):

  holed_plate.off  a thick plate pierced by a 6 x 6 grid of square holes (genus 36)
  narrow_tube.off  a tube 20 long whose radius falls from 1 to 0.08, closed at both ends
  bumpy_torus.off  a torus of 100,000 triangles with bumps over its surface (closed, genus 1)

usage: make_meshes.py OUT_FOLDER
"""
import math
import os
import sys


def write_off(path, points, triangles):
    with open(path, 'w') as f:
        f.write('OFF\n%d %d 0\n' % (len(points), len(triangles)))
        for p in points:
            f.write('%.9g %.9g %.9g\n' % p)
        for t in triangles:
            f.write('3 %d %d %d\n' % t)


class Builder:
    """Points welded by integer lattice keys; quads split into two triangles."""

    def __init__(self, position):
        self.position, self.index, self.points, self.triangles = position, {}, [], []

    def point(self, key):
        if key not in self.index:
            self.index[key] = len(self.points)
            self.points.append(self.position(key))
        return self.index[key]

    def quad(self, a, b, c, d):  # counter-clockwise seen from outside
        a, b, c, d = (self.point(k) for k in (a, b, c, d))
        self.triangles += [(a, b, c), (a, c, d)]


def holed_plate(cells=13, k=3, thickness=1):
    # Cells of the plate in a cells x cells grid; a cell at odd (i, j) is a hole. Every cell and the
    # thickness are divided into k steps; lattice keys are (x, y, z) in steps.
    solid = lambda i, j: 0 <= i < cells and 0 <= j < cells and not (i % 2 == 1 and j % 2 == 1)
    b = Builder(lambda key: (key[0] / k, key[1] / k, key[2] / k * thickness))
    top = k
    for i in range(cells):
        for j in range(cells):
            if not solid(i, j):
                continue
            for u in range(k):
                for v in range(k):
                    x, y = i * k + u, j * k + v
                    b.quad((x, y, top), (x + 1, y, top), (x + 1, y + 1, top), (x, y + 1, top))
                    b.quad((x, y, 0), (x, y + 1, 0), (x + 1, y + 1, 0), (x + 1, y, 0))
            # Walls where the neighbour is not solid, facing it.
            for (di, dj) in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                if solid(i + di, j + dj):
                    continue
                for s in range(k):
                    for h in range(k):
                        if di == 1:
                            x = (i + 1) * k
                            b.quad((x, j * k + s, h), (x, j * k + s + 1, h), (x, j * k + s + 1, h + 1), (x, j * k + s, h + 1))
                        elif di == -1:
                            x = i * k
                            b.quad((x, j * k + s, h), (x, j * k + s, h + 1), (x, j * k + s + 1, h + 1), (x, j * k + s + 1, h))
                        elif dj == 1:
                            y = (j + 1) * k
                            b.quad((i * k + s, y, h), (i * k + s, y, h + 1), (i * k + s + 1, y, h + 1), (i * k + s + 1, y, h))
                        else:
                            y = j * k
                            b.quad((i * k + s, y, h), (i * k + s + 1, y, h), (i * k + s + 1, y, h + 1), (i * k + s, y, h + 1))
    return b.points, b.triangles


def narrow_tube(segments=32, rings=240, length=20.0, r0=1.0, r1=0.08):
    radius = lambda z: r0 * (r1 / r0) ** (z / length)  # falls geometrically along the tube
    points, triangles = [(0.0, 0.0, 0.0)], []
    for j in range(rings + 1):
        z = length * j / rings
        for i in range(segments):
            a = 2 * math.pi * i / segments
            points.append((radius(z) * math.cos(a), radius(z) * math.sin(a), z))
    points.append((0.0, 0.0, length))
    at = lambda j, i: 1 + j * segments + i % segments
    for i in range(segments):
        triangles.append((0, at(0, i + 1), at(0, i)))
    for j in range(rings):
        for i in range(segments):
            triangles += [(at(j, i), at(j, i + 1), at(j + 1, i + 1)), (at(j, i), at(j + 1, i + 1), at(j + 1, i))]
    top = len(points) - 1
    for i in range(segments):
        triangles.append((top, at(rings, i), at(rings, i + 1)))
    return points, triangles


def bumpy_torus(around=250, across=200, R=3.0, r=1.0):
    # Bumps of two frequencies keep the surface from being developable in large pieces.
    at = lambda i, j: (i % around) * across + j % across
    points, triangles = [], []
    for i in range(around):
        for j in range(across):
            a, b = 2 * math.pi * i / around, 2 * math.pi * j / across
            rr = r * (1 + 0.08 * math.sin(7 * a) * math.sin(5 * b) + 0.03 * math.sin(23 * a + 11 * b))
            points.append(((R + rr * math.cos(b)) * math.cos(a), (R + rr * math.cos(b)) * math.sin(a), rr * math.sin(b)))
    for i in range(around):
        for j in range(across):
            triangles += [(at(i, j), at(i + 1, j), at(i + 1, j + 1)), (at(i, j), at(i + 1, j + 1), at(i, j + 1))]
    return points, triangles


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    write_off(os.path.join(sys.argv[1], 'holed_plate.off'), *holed_plate())
    write_off(os.path.join(sys.argv[1], 'narrow_tube.off'), *narrow_tube())
    write_off(os.path.join(sys.argv[1], 'bumpy_torus.off'), *bumpy_torus())
