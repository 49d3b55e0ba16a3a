#!/usr/bin/env python3
"""Writes resources/sample.xps, the document the viewer opens when started by
scripts/run without an argument.

Three fixed pages of 816 x 1056, 1056 x 816 and 794 x 1123 units (Letter
portrait, Letter landscape, A4 at 96 per inch). Page n has n filled squares in
its own colour, a stroked border round the page and a diagonal from the
top-left to the bottom-right corner. Only paths: no fonts, no images. Python's
zipfile writes the package; the output is committed so nothing needs Python to
run the viewer.
"""
import os
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "sample.xps")

PAGES = [
    (816, 1056, "#FFE0A000"),   # page 1: amber
    (1056, 816, "#FF1060D0"),   # page 2: blue
    (794, 1123, "#FF20A040"),   # page 3: green
]

CONTENT_TYPES = """<?xml version="1.0" encoding="utf-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="fdseq" ContentType="application/vnd.ms-package.xps-fixeddocumentsequence+xml"/>
<Default Extension="fdoc" ContentType="application/vnd.ms-package.xps-fixeddocument+xml"/>
<Default Extension="fpage" ContentType="application/vnd.ms-package.xps-fixedpage+xml"/>
</Types>
"""

ROOT_RELS = """<?xml version="1.0" encoding="utf-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="R0" Type="http://schemas.microsoft.com/xps/2005/06/fixedrepresentation" Target="/FixedDocSeq.fdseq"/>
</Relationships>
"""

SEQUENCE = """<?xml version="1.0" encoding="utf-8"?>
<FixedDocumentSequence xmlns="http://schemas.microsoft.com/xps/2005/06">
<DocumentReference Source="/Documents/1/FixedDoc.fdoc"/>
</FixedDocumentSequence>
"""


def document():
    refs = "\n".join(
        '<PageContent Source="/Documents/1/Pages/%d.fpage" Width="%d" Height="%d"/>' % (n, w, h)
        for n, (w, h, _) in enumerate(PAGES, start=1))
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<FixedDocument xmlns="http://schemas.microsoft.com/xps/2005/06">\n%s\n</FixedDocument>\n' % refs)


def page(n, width, height, colour):
    side = 100
    gap = 40
    squares = []
    for i in range(n):
        x = 80 + i * (side + gap)
        y = 80
        squares.append('<Path Fill="%s" Data="M %d,%d L %d,%d %d,%d %d,%d Z"/>'
                       % (colour, x, y, x + side, y, x + side, y + side, x, y + side))
    border = ('<Path Stroke="#FF000000" StrokeThickness="4" Data="M 20,20 L %d,20 %d,%d 20,%d Z"/>'
              % (width - 20, width - 20, height - 20, height - 20))
    diagonal = ('<Path Stroke="#FF808080" StrokeThickness="2" Data="M 20,20 L %d,%d"/>'
                % (width - 20, height - 20))
    return ('<?xml version="1.0" encoding="utf-8"?>\n'
            '<FixedPage xmlns="http://schemas.microsoft.com/xps/2005/06" Width="%d" Height="%d" xml:lang="en-US">\n'
            '%s\n%s\n%s\n</FixedPage>\n' % (width, height, "\n".join(squares), border, diagonal))


def main():
    with zipfile.ZipFile(OUT, "w", zipfile.ZIP_DEFLATED) as archive:
        def put(name, text):
            # A fixed date keeps the file the same from run to run.
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, text.encode("utf-8"))
        put("[Content_Types].xml", CONTENT_TYPES)
        put("_rels/.rels", ROOT_RELS)
        put("FixedDocSeq.fdseq", SEQUENCE)
        put("Documents/1/FixedDoc.fdoc", document())
        for n, (w, h, colour) in enumerate(PAGES, start=1):
            put("Documents/1/Pages/%d.fpage" % n, page(n, w, h, colour))


if __name__ == "__main__":
    main()
