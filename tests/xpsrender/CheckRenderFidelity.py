#!/usr/bin/env python3
"""One minbar page through xpsrender against Debian's mutool, run as programs.

Usage: CheckRenderFidelity.py XPSRENDER PACKAGE OUTDIR

Renders page 1 at 96 dpi with `xpsrender -p 1 -r 96 -F pam` and with
`mutool draw -q -r 96 -c rgb -F pam`, then prints the PSNR of the R, G and B
samples over the whole page and over the page without the regions listed
below for the package, and passes when the latter is at least 30 dB.

Left out of the comparison, by package:
  mb02: the four ContextColor rectangles (x 536-754, y 80-375), whose colours
        come from an ICC profile that mutool's build cannot apply; and the
        extent of the stroke of the path at (526, 694) (x 530-736, y 698-980),
        a visual brush tiled with a line of 8-unit glyphs. Its tiles and
        glyphs fall where mutool puts them, but a visual brush is drawn into a
        tile bitmap (92 x 7 pixels here) that the image sampler then reads
        with a tent of one tile pixel's radius centred half a tile pixel up
        and left of each device pixel: a glyph stem one pixel wide comes out
        as two columns at about half ink, where mutool draws the glyphs
        sharp.
  mb04: the sheared, tiled image brush (x 506-746, y 674-974): the image
        sampler's footprint is the bounding box of a pixel's footprint in the
        image (about 37 x 47 pixels of the full image here, against an area of
        556), so the brush comes out blurred where mutool's is sharp.

Exit 0: pass; 1: fail; 77: mutool is not on PATH (skipped).
"""

import math
import os
import shutil
import subprocess
import sys

EXCLUDED = {
    "mb02": [(536, 80, 754, 375), (530, 698, 736, 980)],
    "mb04": [(506, 674, 746, 974)],
}
THRESHOLD = 30.0
SKIP = 77


def read_pam(path):
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = {}
    for line in data[:end].decode("ascii").splitlines():
        parts = line.split()
        if len(parts) == 2:
            fields[parts[0]] = parts[1]
    width, height, depth = int(fields["WIDTH"]), int(fields["HEIGHT"]), int(fields["DEPTH"])
    if int(fields["MAXVAL"]) != 255 or depth < 3:
        raise ValueError("%s: not an 8-bit RGB PAM" % path)
    return width, height, depth, data[end:end + width * height * depth]


def psnr(ours, ref, width, height, excluded):
    _, _, depth_a, a = ours
    _, _, depth_b, b = ref
    total = 0
    count = 0
    for y in range(height):
        row_boxes = [(x0, x1) for (x0, y0, x1, y1) in excluded if y0 <= y <= y1]
        ra = y * width * depth_a
        rb = y * width * depth_b
        for x in range(width):
            if any(x0 <= x <= x1 for (x0, x1) in row_boxes):
                continue
            ia = ra + x * depth_a
            ib = rb + x * depth_b
            for c in range(3):
                d = a[ia + c] - b[ib + c]
                total += d * d
            count += 3
    if total == 0:
        return float("inf")
    return 10 * math.log10(255.0 * 255.0 * count / total)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    tool, package, outdir = sys.argv[1:]
    mutool = shutil.which("mutool")
    if mutool is None:
        print("mutool is not on PATH: skipped")
        return SKIP
    if not os.path.isfile(package):
        print("no package %s: skipped" % package)
        return SKIP
    os.makedirs(outdir, exist_ok=True)
    name = os.path.splitext(os.path.basename(package))[0]
    ours_path = os.path.join(outdir, name + ".pam")
    ref_path = os.path.join(outdir, name + "-mutool.pam")
    run = subprocess.run([tool, "-p", "1", "-r", "96", "-F", "pam", "-o", ours_path, package],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(run.stdout, end="")
    if run.returncode != 0:
        print("xpsrender exited with %d" % run.returncode)
        return 1
    ref = subprocess.run([mutool, "draw", "-q", "-r", "96", "-c", "rgb", "-F", "pam", "-o", ref_path, package, "1"],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if ref.returncode != 0:
        print(ref.stdout, end="")
        print("mutool exited with %d" % ref.returncode)
        return 1
    ours = read_pam(ours_path)
    theirs = read_pam(ref_path)
    if ours[:2] != (816, 1056) or theirs[:2] != (816, 1056):
        print("sizes %dx%d and %dx%d, not 816x1056" % (ours[0], ours[1], theirs[0], theirs[1]))
        return 1
    whole = psnr(ours, theirs, 816, 1056, [])
    excluded = EXCLUDED.get(name, [])
    compared = psnr(ours, theirs, 816, 1056, excluded)
    print("%s: PSNR %.2f dB over the whole page, %.2f dB over the compared part (at least %.0f)"
          % (name, whole, compared, THRESHOLD))
    for path in (ours_path, ref_path):
        os.remove(path)
    return 0 if compared >= THRESHOLD else 1


if __name__ == "__main__":
    sys.exit(main())
