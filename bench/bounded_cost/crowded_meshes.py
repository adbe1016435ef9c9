#!/usr/bin/python3
"""Writes the crafted OFF files of the bounded-cost benchmark.

crowded_meshes.py KIND N OUT.off
  copies  N copies of one triangle (every edge shared by N polygons)
  fan     N triangles on one edge, their third corners around it
  polygon one polygon of N corners on a circle (cocircular: the flip pass sees only rounding)
  star    one star-shaped polygon of N corners, every second one pulled in
"""
import math
import sys


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("copies", "fan", "polygon", "star"):
        sys.exit(__doc__)
    kind, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if n < 3:
        sys.exit("N must be at least 3")
    with open(path, "w") as f:
        if kind == "copies":
            f.write("OFF\n3 %d 0\n0 0 0\n1 0 0\n0 1 0\n" % n)
            f.write("3 0 1 2\n" * n)
        elif kind == "fan":
            f.write("OFF\n%d %d 0\n0 0 0\n0 0 1\n" % (n + 2, n))
            for i in range(n):
                a = 2 * math.pi * i / n
                f.write("%.12f %.12f 0.5\n" % (math.cos(a), math.sin(a)))
            for i in range(n):
                f.write("3 0 1 %d\n" % (i + 2))
        else:
            f.write("OFF\n%d 1 0\n" % n)
            for i in range(n):
                a = 2 * math.pi * i / n
                r = 0.7 if kind == "star" and i % 2 else 1.0
                f.write("%.12f %.12f 0\n" % (r * math.cos(a), r * math.sin(a)))
            f.write("%d %s\n" % (n, " ".join(str(i) for i in range(n))))


if __name__ == "__main__":
    main()
