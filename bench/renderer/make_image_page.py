#!/usr/bin/env python3
"""Writes a one-page XPS package of image brushes for the render benchmark.

    make_image_page.py OUT.xps [--seed S]

The page is 960 x 720. Its background is a 6,000 x 1 RGB strip stretched over
the whole page, as office programs write gradients; a 1 x 6,000 strip fills a
panel down the left side; a 2,400 x 1,800 RGB photo (smooth seeded noise) is
drawn reduced 5 x; four 64 x 64 tiles repeat over panels in the tile modes
Tile, FlipX, FlipY and FlipXY. The strips' viewboxes end half a pixel short of
the image, as the viewboxes of images whose resolution is not 96 dpi do. The
images are PNG files written here with zlib. The same seed writes the same
bytes.
"""
import argparse
import math
import random
import struct
import zipfile
import zlib

from make_path_page import DOCUMENT, NS, RELS, SEQUENCE, content_types

PAGE_W, PAGE_H = 960, 720

CONTENT_TYPES = content_types(("png", "image/png"))
RESOURCE = "http://schemas.microsoft.com/xps/2005/06/required-resource"


def encode_png(width, height, rows):
    """An 8-bit RGB PNG of filtered rows (each a 0 then its pixels)."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6)) +
            chunk(b"IEND", b""))


def png(width, height, pixel):
    """An 8-bit RGB PNG of pixel(x, y) -> (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    return encode_png(width, height, bytes(rows))


def byte(v):
    return max(0, min(255, int(v)))


def strip(rng, length, wide):
    phase = [rng.uniform(0, 6.28) for _ in range(3)]

    def pixel(x, y):
        t = (x if wide else y) / length
        return bytes(byte(128 + 110 * math.sin(6.28 * t * (c + 1) + phase[c]) + rng.randrange(3)) for c in range(3))

    return png(length if wide else 1, 1 if wide else length, pixel)


def photo(rng, width, height):
    """Seeded colour values every 40 pixels, bilinear between them, with a fine
    texture; rows are built a cell span at a time."""
    cell = 40
    lw, lh = width // cell + 2, height // cell + 2
    lattice = [[[rng.randrange(30, 226) for _ in range(3)] for _ in range(lw)] for _ in range(lh)]
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        gy, fy = y // cell, (y % cell) / cell
        line = bytearray()
        for gx in range(width // cell):
            a, b = lattice[gy][gx], lattice[gy][gx + 1]
            c, d = lattice[gy + 1][gx], lattice[gy + 1][gx + 1]
            left = [a[k] * (1 - fy) + c[k] * fy for k in range(3)]
            right = [b[k] * (1 - fy) + d[k] * fy for k in range(3)]
            for i in range(cell):
                fx = i / cell
                grain = (gx * cell + i) * 7 + y * 13
                line.extend(byte(left[k] + (right[k] - left[k]) * fx + grain % (5 + k)) for k in range(3))
        rows.extend(line)
    return encode_png(width, height, bytes(rows))


def tile(rng):
    base = [rng.randrange(256) for _ in range(3)]

    def pixel(x, y):
        ring = (x - 20) ** 2 + (y - 28) ** 2 < 260
        return bytes(byte((base[c] + 4 * x + 2 * y * c) % 256 if not ring else 255 - base[c]) for c in range(3))

    return png(64, 64, pixel)


def brush(image, viewbox, viewport, mode="None"):
    return ('<ImageBrush ImageSource="%s" TileMode="%s" ViewboxUnits="Absolute" ViewportUnits="Absolute" '
            'Viewbox="%s" Viewport="%s"/>' % (image, mode, viewbox, viewport))


def rect(x, y, w, h, fill):
    return ('<Path Data="M %d,%d L %d,%d %d,%d %d,%d Z"><Path.Fill>%s</Path.Fill></Path>' %
            (x, y, x + w, y, x + w, y + h, x, y + h, fill))


def page():
    out = ['<FixedPage xmlns="%s" Width="%d" Height="%d" xml:lang="en-US">' % (NS, PAGE_W, PAGE_H)]
    out.append(rect(0, 0, PAGE_W, PAGE_H, brush("/Resources/wide.png", "0,0,5999.5,1",
                                                 "0,0,%d,%d" % (PAGE_W, PAGE_H))))
    out.append(rect(0, 0, 200, PAGE_H, brush("/Resources/tall.png", "0,0,1,5999.5", "0,0,200,%d" % PAGE_H)))
    out.append(rect(240, 40, 480, 360, brush("/Resources/photo.png", "0,0,2400,1800", "240,40,480,360")))
    for i, mode in enumerate(("Tile", "FlipX", "FlipY", "FlipXY")):
        x, y = 240 + (i % 2) * 240, 420 + (i // 2) * 150
        out.append(rect(x, y, 220, 140, brush("/Resources/tile%d.png" % i, "0,0,64,64",
                                              "%d,%d,48,48" % (x + 5, y + 7), mode)))
    out.append("</FixedPage>")
    return "\n".join(out)


def page_rels():
    names = ["wide", "tall", "photo"] + ["tile%d" % i for i in range(4)]
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            "".join('<Relationship Id="I%d" Type="%s" Target="/Resources/%s.png"/>' % (i, RESOURCE, n)
                    for i, n in enumerate(names)) +
            "</Relationships>")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=2046)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    entries = [("[Content_Types].xml", CONTENT_TYPES.encode()), ("_rels/.rels", RELS.encode()),
               ("FixedDocumentSequence.fdseq", SEQUENCE.encode()),
               ("Documents/1/FixedDocument.fdoc", DOCUMENT.encode()),
               ("Documents/1/Pages/1.fpage", page().encode()),
               ("Documents/1/Pages/_rels/1.fpage.rels", page_rels().encode()),
               ("Resources/wide.png", strip(rng, 6000, True)), ("Resources/tall.png", strip(rng, 6000, False)),
               ("Resources/photo.png", photo(rng, 2400, 1800))]
    entries += [("Resources/tile%d.png" % i, tile(rng)) for i in range(4)]
    with zipfile.ZipFile(args.out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, data)


if __name__ == "__main__":
    main()
