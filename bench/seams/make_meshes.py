#!/usr/bin/python3
"""Writes the made meshes of the atlas quality runs as OFF files (triangles, closed, manifold):

  holed_plate.off  a thick plate pierced by a 6 x 6 grid of square holes (genus 36)
  narrow_tube.off  a tube 20 long whose radius falls from 1 to 0.08, closed at both ends
  bumpy_torus.off  a torus of 100,000 triangles with bumps over its surface (closed, genus 1)
  tube_lattice_g105.off  smooth tubes joining a 4 x 4 x 5 grid of joints, 18k triangles (genus 105)
  tube_lattice_g33.off   smooth tubes joining a 2 x 4 x 4 grid of joints, 20k triangles (genus 33)

and, given sizes, the growth bench's meshes of about N triangles each:

  bumpy_torus_N.off  a torus with ridges, dents and a little noise, so its charts are not one ring
  blob_N.off         a closed lumpy ball like a scan (a cube's grid pushed onto a wavy sphere, with noise)
  heightfield_N.off  one disc chart: a wavy height field over a square grid (the unfolder's large chart)

usage: make_meshes.py OUT_FOLDER [N...]
"""
import math
import os
import random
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


def bumpy_torus_100k(around=250, across=200, R=3.0, r=1.0):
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


def bumpy_torus(triangles, major=3.0, minor=1.0, seed=1):
    # A grid of around x tube quads with around = 2 tube; the tube radius carries ridges along both
    # directions, a few dents and noise of a hundredth of the grid step.
    tube = max(3, int(round(math.sqrt(triangles / 4.0))))
    around = 2 * tube
    rng = random.Random(seed)
    dents = [(rng.uniform(0, 2 * math.pi), rng.uniform(0, 2 * math.pi), rng.uniform(0.1, 0.3)) for _ in range(12)]
    step = 2 * math.pi * minor / tube
    points = []
    for j in range(tube):
        v = 2 * math.pi * j / tube
        for i in range(around):
            u = 2 * math.pi * i / around
            r = minor * (1 + 0.08 * math.sin(7 * u) * math.cos(3 * v) + 0.05 * abs(math.sin(5 * v)))
            for (du, dv, depth) in dents:
                d2 = (math.remainder(u - du, 2 * math.pi) * major) ** 2 + (math.remainder(v - dv, 2 * math.pi) * minor) ** 2
                r -= depth * minor * math.exp(-d2 / 0.15)
            r += rng.uniform(-0.01, 0.01) * step
            ring = major + r * math.cos(v)
            points.append((ring * math.cos(u), ring * math.sin(u), r * math.sin(v)))
    at = lambda i, j: (j % tube) * around + i % around
    tris = []
    for j in range(tube):
        for i in range(around):
            a, b, c, d = at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)
            tris += [(a, b, c), (a, c, d)]
    return points, tris


def blob(triangles, seed=1):
    # A cube's six faces of k x k quads (12 k^2 triangles) pushed onto a sphere whose radius waves
    # with a few low harmonics, plus noise of a hundredth of the grid step: closed, genus 0, no poles.
    k = max(2, int(round(math.sqrt(triangles / 12.0))))
    rng = random.Random(seed)
    waves = [(rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(-1, 1), rng.uniform(2, 6), rng.uniform(0.03, 0.12))
             for _ in range(8)]

    def position(key):
        x, y, z = (2.0 * c / k - 1 for c in key)
        n = math.sqrt(x * x + y * y + z * z)
        x, y, z = x / n, y / n, z / n
        r = 1.0
        for (a, b, c, f, amp) in waves:
            r += amp * math.sin(f * (a * x + b * y + c * z))
        r += rng.uniform(-0.01, 0.01) * 2.0 / k
        return (r * x, r * y, r * z)

    b = Builder(position)
    for axis in range(3):
        for side in (0, k):
            for s in range(k):
                for t in range(k):
                    corners = [(s, t), (s + 1, t), (s + 1, t + 1), (s, t + 1)]
                    keys = []
                    for (p, q) in corners:
                        key = [0, 0, 0]
                        key[axis], key[(axis + 1) % 3], key[(axis + 2) % 3] = side, p, q
                        keys.append(tuple(key))
                    if side == 0:
                        keys.reverse()  # facing outwards on the low side too
                    b.quad(*keys)
    return b.points, b.triangles


def height_field(triangles):
    # The unfolder benchmark's height field (bench/unfolder/make_discs.py) at about N triangles.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'unfolder'))
    import make_discs
    verts, faces = make_discs.grid(max(2, int(round(math.sqrt(triangles / 2.0)))))
    return verts, faces


def tube_lattice(nodes, cells_per_bar, radius=0.3, blend=0.15):
    # A closed, smooth lattice of tubes meeting at a nodes[0] x nodes[1] x nodes[2] grid of joints, one unit
    # apart: genus = bars - joints + 1. The surface is the zero set of a smooth union of the tubes,
    # triangulated by marching tetrahedra over a grid of cells_per_bar cells a unit, so it is watertight.
    import numpy as np
    h = 1.0 / cells_per_bar
    margin = radius + 2 * h
    axes = [np.arange(-margin, n - 1 + margin + h / 2, h) for n in nodes]
    x, y, z = np.meshgrid(*axes, indexing='ij')

    def bar_distance(a, b, c, na, nb, nc):
        # Distance to the nearest bar along the first axis: bars lie on integer (b, c) within the lattice
        # and end at its first and last joints.
        qb = np.clip(np.round(b), 0, nb - 1)
        qc = np.clip(np.round(c), 0, nc - 1)
        qa = np.clip(a, 0, na - 1)
        return np.sqrt((a - qa) ** 2 + (b - qb) ** 2 + (c - qc) ** 2)

    d = [bar_distance(x, y, z, *nodes), bar_distance(y, z, x, nodes[1], nodes[2], nodes[0]),
         bar_distance(z, x, y, nodes[2], nodes[0], nodes[1])]

    def smooth_min(p, q):
        k = np.clip(0.5 + 0.5 * (q - p) / blend, 0, 1)
        return q * (1 - k) + p * k - blend * k * (1 - k)

    f = smooth_min(smooth_min(d[0], d[1]), d[2]) - radius
    # Keep the grid's values off zero so no surface point falls on a grid point.
    f = np.where(np.abs(f) < 1e-3 * h, np.where(f < 0, -1e-3 * h, 1e-3 * h), f)
    return marching_tetrahedra(f, [a[0] for a in axes], h)


def marching_tetrahedra(f, origin, h):
    # Triangles of the surface f = 0 (f < 0 inside) over a regular grid, each cube cut into six
    # tetrahedra about its main diagonal; surface points are welded by the grid edge they lie on and
    # each triangle faces from the inside to the outside.
    import numpy as np
    shape = np.array(f.shape)
    flat = f.ravel()
    strides = np.array([shape[1] * shape[2], shape[2], 1])
    i, j, k = np.meshgrid(*[np.arange(s - 1) for s in shape], indexing='ij')
    base = (i * strides[0] + j * strides[1] + k * strides[2]).ravel()
    corner = lambda c: base + int(np.dot(c, strides))
    paths = [(0, 1, 2), (0, 2, 1), (1, 0, 2), (1, 2, 0), (2, 0, 1), (2, 1, 0)]
    tets = []
    for path in paths:
        c, step = [0, 0, 0], [corner((0, 0, 0))]
        for a in path:
            c[a] = 1
            step.append(corner(tuple(c)))
        tets.append(np.stack(step, axis=1))
    tets = np.concatenate(tets)
    inside = flat[tets] < 0
    count = inside.sum(axis=1)
    cut = (count > 0) & (count < 4)
    tets, inside, count = tets[cut], inside[cut], count[cut]
    # Order each tetrahedron's corners inside first (stable), so every case reads the same way.
    order = np.argsort(~inside, axis=1, kind='stable')
    t = np.take_along_axis(tets, order, axis=1)
    one, two, three = t[count == 1], t[count == 2], t[count == 3]
    tri = []  # triangles as triples of (inside corner, outside corner) grid edges
    tri.append(np.stack([one[:, [0, 1]], one[:, [0, 2]], one[:, [0, 3]]], axis=1))
    tri.append(np.stack([three[:, [0, 3]], three[:, [1, 3]], three[:, [2, 3]]], axis=1))
    tri.append(np.stack([two[:, [0, 2]], two[:, [0, 3]], two[:, [1, 3]]], axis=1))
    tri.append(np.stack([two[:, [0, 2]], two[:, [1, 3]], two[:, [1, 2]]], axis=1))
    tri = np.concatenate(tri)  # (T, 3, 2)
    codes = np.minimum(tri[..., 0], tri[..., 1]) * flat.size + np.maximum(tri[..., 0], tri[..., 1])
    unique, index = np.unique(codes.ravel(), return_inverse=True)
    ea, eb = unique // flat.size, unique % flat.size
    grid = lambda n: np.stack(np.unravel_index(n, f.shape), axis=1) * h + np.array(origin)
    fa, fb = flat[ea], flat[eb]
    s = (fa / (fa - fb))[:, None]
    points = grid(ea) * (1 - s) + grid(eb) * s
    faces = index.reshape(-1, 3)
    # Face outwards: the normal points from the first triple's inside corner to its outside corner.
    p = points[faces]
    normal = np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0])
    outward = grid(tri[:, 0, 1]) - grid(tri[:, 0, 0])
    flip = (normal * outward).sum(axis=1) < 0
    faces[flip] = faces[flip][:, ::-1]
    return [tuple(q) for q in points.tolist()], [tuple(q) for q in faces.tolist()]


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    if len(sys.argv) == 2:
        write_off(os.path.join(sys.argv[1], 'holed_plate.off'), *holed_plate())
        write_off(os.path.join(sys.argv[1], 'narrow_tube.off'), *narrow_tube())
        write_off(os.path.join(sys.argv[1], 'bumpy_torus.off'), *bumpy_torus_100k())
        write_off(os.path.join(sys.argv[1], 'tube_lattice_g105.off'), *tube_lattice((4, 4, 5), 3.4, 0.28))
        write_off(os.path.join(sys.argv[1], 'tube_lattice_g33.off'), *tube_lattice((2, 4, 4), 5.6, 0.3))
    for n in sys.argv[2:]:
        write_off(os.path.join(sys.argv[1], 'bumpy_torus_%s.off' % n), *bumpy_torus(int(n)))
        write_off(os.path.join(sys.argv[1], 'blob_%s.off' % n), *blob(int(n)))
        write_off(os.path.join(sys.argv[1], 'heightfield_%s.off' % n), *height_field(int(n)))
