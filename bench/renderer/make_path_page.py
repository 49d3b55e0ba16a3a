#!/usr/bin/env python3
"""Writes a one-page XPS package of many seeded paths for the render benchmark.

    make_path_page.py OUT.xps [--paths N] [--seed S]

The page is Letter (816 x 1056 at 96 per inch). Each path is one figure in the
abbreviated geometry syntax mixing lines (L), quadratic (Q) and cubic (C)
Bezier curves and elliptical arcs (A); a fifth of the paths are stroked, the
rest filled, all with opaque or translucent solid colours. No images, no text.
The same seed writes the same bytes.
"""
import argparse
import random
import zipfile

NS = "http://schemas.microsoft.com/xps/2005/06"
PAGE_W, PAGE_H = 816, 1056

def content_types(*extra):
    """The package's content types: the fixed-document parts, then extra
    Default elements (a part's own extension and type)."""
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>'
            '<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>'
            '<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>' +
            "".join('<Default Extension="%s" ContentType="%s"/>' % pair for pair in extra) + "</Types>")


CONTENT_TYPES = content_types()

RELS = (
    '<?xml version="1.0" encoding="utf-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="R0" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" '
    'Target="/FixedDocumentSequence.fdseq"/>'
    "</Relationships>")
SEQUENCE = ('<FixedDocumentSequence xmlns="%s">'
            '<DocumentReference Source="/Documents/1/FixedDocument.fdoc"/>'
            "</FixedDocumentSequence>" % NS)
DOCUMENT = ('<FixedDocument xmlns="%s"><PageContent Source="Pages/1.fpage"/></FixedDocument>' % NS)


def num(value):
    return ("%.2f" % value).rstrip("0").rstrip(".")


def point(rng, cx, cy, spread):
    x = min(max(cx + rng.uniform(-spread, spread), 0), PAGE_W)
    y = min(max(cy + rng.uniform(-spread, spread), 0), PAGE_H)
    return "%s,%s" % (num(x), num(y))


def figure(rng):
    cx, cy = rng.uniform(0, PAGE_W), rng.uniform(0, PAGE_H)
    spread = rng.choice((8, 20, 40, 90))
    parts = ["M " + point(rng, cx, cy, spread)]
    for _ in range(rng.randint(2, 6)):
        kind = rng.randrange(4)
        if kind == 0:
            parts.append("L " + point(rng, cx, cy, spread))
        elif kind == 1:
            parts.append("Q %s %s" % (point(rng, cx, cy, spread), point(rng, cx, cy, spread)))
        elif kind == 2:
            parts.append("C %s %s %s" % tuple(point(rng, cx, cy, spread) for _ in range(3)))
        else:
            rx, ry = rng.uniform(2, spread), rng.uniform(2, spread)
            parts.append("A %s,%s %s %d %d %s" % (num(rx), num(ry), num(rng.uniform(0, 360)),
                                                 rng.randrange(2), rng.randrange(2),
                                                 point(rng, cx, cy, spread)))
    if rng.random() < 0.7:
        parts.append("Z")
    return " ".join(parts)


def colour(rng):
    alpha = 0xFF if rng.random() < 0.75 else rng.randint(0x40, 0xE0)
    return "#%02X%02X%02X%02X" % (alpha, rng.randrange(256), rng.randrange(256), rng.randrange(256))


def path_element(rng, data, stroked, thickness):
    """A Path of the geometry data: stroked with a width in the range thickness,
    or filled under the non-zero or the even-odd rule."""
    if stroked:
        return '<Path Data="%s" Stroke="%s" StrokeThickness="%s" StrokeLineJoin="%s"/>' % (
            data, colour(rng), num(rng.uniform(*thickness)), rng.choice(("Miter", "Round", "Bevel")))
    rule = "EvenOdd" if rng.random() < 0.5 else "NonZero"
    return '<Path Data="F%d %s" Fill="%s"/>' % (1 if rule == "NonZero" else 0, data, colour(rng))


def page(rng, paths):
    out = ['<FixedPage xmlns="%s" Width="%d" Height="%d" xml:lang="en-US">' % (NS, PAGE_W, PAGE_H)]
    for i in range(paths):
        out.append(path_element(rng, figure(rng), i % 5 == 0, (0.5, 4)))
    out.append("</FixedPage>")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--paths", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    write_package(args.out, page(rng, args.paths))


def write_package(out, fixed_page):
    """Writes a one-page package around the markup of its fixed page."""
    entries = [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS),
               ("FixedDocumentSequence.fdseq", SEQUENCE), ("Documents/1/FixedDocument.fdoc", DOCUMENT),
               ("Documents/1/Pages/1.fpage", fixed_page)]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, text in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, text.encode("utf-8"))


if __name__ == "__main__":
    main()
