#!/usr/bin/env python3
"""Writes the render benchmark's two documents of many small objects.

    make_dense_documents.py RECTANGLES.xps TEXT.xps FONT.ttf [--pages N] [--seed S]

Both are Letter pages (816 x 1056 at 96 per inch), 10 by default, as a
converter from PostScript writes them:
  rectangles: 50,000 filled rectangles a page, one unit high and k wide, each
              its own black Path in the abbreviated syntax
              "M x,y V y+1 H x+k V y Z", set in lines like words of text;
  text:       400 Glyphs runs of 80 characters a page in the given font
              (DejaVu Sans), at three em sizes, the font one obfuscated part
              shared by every page.
The same seed writes the same bytes.
"""
import argparse
import random
import zipfile

from make_path_page import NS, RELS, SEQUENCE, content_types

PAGE_W, PAGE_H = 816, 1056
RECTANGLES_PER_PAGE = 50000
RUNS_PER_PAGE = 400
CHARACTERS_PER_RUN = 80
EM_SIZES = (7.5, 10, 13.5)
# Obfuscated under its GUID name, as converters write embedded fonts.
FONT_GUID = "6F2D1C84-5A3B-4E07-9C11-0D8E2B7A4F35"
FONT_PART = "/Resources/Fonts/%s.odttf" % FONT_GUID

CONTENT_TYPES = content_types(("odttf", "application/vnd.ms-package.obfuscated-opentype"))
PAGE_RELS = (
    '<?xml version="1.0" encoding="utf-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="F0" Type="http://schemas.microsoft.com/xps/2005/06/required-resource" '
    'Target="%s"/>'
    "</Relationships>" % FONT_PART)


def num(value):
    return ("%.2f" % value).rstrip("0").rstrip(".")


def obfuscate(font):
    """XORs the first 32 bytes with the GUID's 16 bytes taken last to first."""
    key = bytes.fromhex(FONT_GUID.replace("-", ""))
    head = bytes(font[i] ^ key[15 - i % 16] for i in range(32))
    return head + font[32:]


def rectangles_page(rng):
    out = ['<FixedPage xmlns="%s" Width="%d" Height="%d" xml:lang="en-US">' % (NS, PAGE_W, PAGE_H)]
    # Lines of words: each word a row of narrow rectangles, as a converter
    # writes the strokes of small text.
    x, y = 24.0, 20.0
    for _ in range(RECTANGLES_PER_PAGE):
        k = rng.choice((0.5, 1, 1, 1.5, 2, 3, 4.25))
        top = y + rng.choice((0, 0, 1, 2, 3, 4))
        out.append('<Path Fill="#FF000000" Data="M %s,%s V %s H %s V %s Z"/>' % (
            num(x), num(top), num(top + 1), num(x + k), num(top)))
        x += k + rng.choice((0.5, 1, 1, 1.5, 4))
        if x > PAGE_W - 30:
            x = 24.0 + rng.uniform(0, 2)
            y += 8
            if y > PAGE_H - 30:
                y = 20.0 + rng.uniform(0, 4)
    out.append("</FixedPage>")
    return "\n".join(out)


def text_page(rng):
    out = ['<FixedPage xmlns="%s" Width="%d" Height="%d" xml:lang="en-US">' % (NS, PAGE_W, PAGE_H)]
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:()-"
    for run in range(RUNS_PER_PAGE):
        size = EM_SIZES[run % len(EM_SIZES)]
        chars = []
        while len(chars) < CHARACTERS_PER_RUN:
            word = "".join(rng.choice(letters) for _ in range(rng.randint(1, 9)))
            chars.extend(word)
            chars.append(" ")
        text = "".join(chars[:CHARACTERS_PER_RUN - 1]) + "."
        origin_x = 12 + (run % 5) * 9
        origin_y = 16 + (run * (PAGE_H - 32)) / RUNS_PER_PAGE
        out.append('<Glyphs Fill="#FF000000" FontUri="%s" FontRenderingEmSize="%s" OriginX="%s" OriginY="%s" '
                   'UnicodeString="%s"/>' % (FONT_PART, num(size), num(origin_x), num(origin_y), text))
    out.append("</FixedPage>")
    return "\n".join(out)


def write(path, pages, font):
    document = ['<FixedDocument xmlns="%s">' % NS]
    document += ['<PageContent Source="Pages/%d.fpage"/>' % (i + 1) for i in range(len(pages))]
    document.append("</FixedDocument>")
    entries = [("[Content_Types].xml", CONTENT_TYPES), ("_rels/.rels", RELS),
               ("FixedDocumentSequence.fdseq", SEQUENCE), ("Documents/1/FixedDocument.fdoc", "".join(document))]
    for i, page in enumerate(pages):
        entries.append(("Documents/1/Pages/%d.fpage" % (i + 1), page))
        if font is not None:
            entries.append(("Documents/1/Pages/_rels/%d.fpage.rels" % (i + 1), PAGE_RELS))
    if font is not None:
        entries.append((FONT_PART.lstrip("/"), font))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        for name, content in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            package.writestr(info, content.encode("utf-8") if isinstance(content, str) else content)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("rectangles")
    parser.add_argument("text")
    parser.add_argument("font")
    parser.add_argument("--pages", type=int, default=10)
    parser.add_argument("--seed", type=int, default=48)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    write(args.rectangles, [rectangles_page(rng) for _ in range(args.pages)], None)
    with open(args.font, "rb") as f:
        font = obfuscate(f.read())
    write(args.text, [text_page(rng) for _ in range(args.pages)], font)


if __name__ == "__main__":
    main()
