#!/usr/bin/env python3
"""A flat machined part as a CAD export tessellates it: a plate of 129 x 64 x 4 units with a raised
boss and a square hole through it, every flat face cut into unit squares (two triangles each), a
closed two-manifold OFF mesh of about 40k triangles. Decimated, its faces become a few large flat
triangles, the case where an envelope test costs most per contraction.

    make_cad_part.py OUT.off [CELL]     # CELL: edge of the squares (default 1; 0.5 gives 4x the triangles)
"""
import sys


def solid(x, y, z):
    """Whether the unit cell (x, y, z) (in cells of the part's grid) is material."""
    if not (0 <= x < nx and 0 <= y < ny and 0 <= z < nz):
        return False
    if z < plate and not (hole[0] <= x < hole[1] and hole[2] <= y < hole[3]):
        return True
    return boss[0] <= x < boss[1] and boss[2] <= y < boss[3] and z < plate + bossHeight


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    cell = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    global nx, ny, nz, plate, bossHeight, hole, boss
    scale = int(round(1.0 / cell))
    nx, ny = 129 * scale, 64 * scale
    plate, bossHeight = 4 * scale, 4 * scale
    nz = plate + bossHeight
    hole = (90 * scale, 106 * scale, 24 * scale, 40 * scale)
    boss = (16 * scale, 56 * scale, 16 * scale, 46 * scale)
    points, index, faces = [], {}, []

    def point(i, j, k):
        key = (i, j, k)
        if key not in index:
            index[key] = len(points)
            points.append((i * cell, j * cell, k * cell))
        return index[key]

    # One square per face between a solid cell and an empty one, turned to face the empty side.
    for z in range(nz):
        for y in range(ny):
            for x in range(nx):
                if not solid(x, y, z):
                    continue
                for axis in range(3):
                    for side in (0, 1):
                        step = [0, 0, 0]
                        step[axis] = 1 if side else -1
                        if solid(x + step[0], y + step[1], z + step[2]):
                            continue
                        base = [x, y, z]
                        base[axis] += side
                        u, v = (axis + 1) % 3, (axis + 2) % 3
                        corners = []
                        for du, dv in ((0, 0), (1, 0), (1, 1), (0, 1)):
                            c = list(base)
                            c[u] += du
                            c[v] += dv
                            corners.append(point(*c))
                        if not side:
                            corners.reverse()
                        faces.append((corners[0], corners[1], corners[2]))
                        faces.append((corners[0], corners[2], corners[3]))
    with open(sys.argv[1], "w") as out:
        out.write("OFF\n%d %d 0\n" % (len(points), len(faces)))
        for p in points:
            out.write("%g %g %g\n" % p)
        for f in faces:
            out.write("3 %d %d %d\n" % f)


if __name__ == "__main__":
    main()
