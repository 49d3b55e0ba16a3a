#!/usr/bin/env python3
"""Writes a one-page XPS package of a seeded map of small polygons for the render benchmark.

    make_vector_page.py OUT.xps [--polygons N] [--seed S]

The page is Letter (816 x 1056 at 96 per inch), tiled like a map: each polygon
is one region of 3 to 12 vertices at random angles around a point of a
jittered grid, so nearly every edge is sloped and most pixels an edge passes
are partly covered. A fifth of the regions are stroked (thin borders, like a
map's), the rest filled under the non-zero or the even-odd rule, all with
opaque or translucent solid colours. No curves, images or text. The same
seed writes the same bytes.
"""
import argparse
import math
import random

from make_path_page import NS, PAGE_H, PAGE_W, num, path_element, write_package


def region(rng, cx, cy, radius):
    corners = rng.randint(3, 12)
    angles = sorted(rng.uniform(0, 2 * math.pi) for _ in range(corners))
    points = []
    for angle in angles:
        r = radius * rng.uniform(0.45, 1.0)
        x = min(max(cx + r * math.cos(angle), 0), PAGE_W)
        y = min(max(cy + r * math.sin(angle), 0), PAGE_H)
        points.append("%s,%s" % (num(x), num(y)))
    return "M %s L %s Z" % (points[0], " ".join(points[1:]))


def page(rng, polygons):
    out = ['<FixedPage xmlns="%s" Width="%d" Height="%d" xml:lang="en-US">' % (NS, PAGE_W, PAGE_H)]
    # A grid of about `polygons` cells of the page's proportions.
    columns = max(1, round(math.sqrt(polygons * PAGE_W / PAGE_H)))
    rows = -(-polygons // columns)
    cell_w, cell_h = PAGE_W / columns, PAGE_H / rows
    for i in range(polygons):
        cx = (i % columns + rng.uniform(0.1, 0.9)) * cell_w
        cy = (i // columns + rng.uniform(0.1, 0.9)) * cell_h
        data = region(rng, cx, cy, rng.uniform(0.6, 1.4) * max(cell_w, cell_h))
        out.append(path_element(rng, data, i % 5 == 0, (0.3, 1.5)))
    out.append("</FixedPage>")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--polygons", type=int, default=20000)
    parser.add_argument("--seed", type=int, default=2047)
    args = parser.parse_args()
    write_package(args.out, page(random.Random(args.seed), args.polygons))


if __name__ == "__main__":
    main()
