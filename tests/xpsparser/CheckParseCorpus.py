#!/usr/bin/env python3
"""Runs `xpstree --stats` over one package of the shared corpus.

The run must end within 60 seconds with exit code 0 (the walk ended) or 1 (the
package could not be walked), with no sanitizer report. With --minbar every
page must parse, and its counters 0 to 3 (FixedPage, Canvas, Path, Glyphs)
must equal the elements of those names that this script counts in the page
part itself with zipfile and xml.etree.

usage: CheckParseCorpus.py XPSTREE PACKAGE [--minbar]
"""
import re
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ElementTree
import zipfile

XPS = "{http://schemas.microsoft.com/xps/2005/06}"
COUNTED = ["FixedPage", "Canvas", "Path", "Glyphs"]
PAGE_LINE = re.compile(r"^page (\d+) (\S*)( error (0x[0-9A-F]{8}))?$")


def count_elements(package, uri):
    """Counters 0 to 3 of the page part named uri, counted in its markup."""
    name = urllib.parse.unquote(uri.lstrip("/"))
    with zipfile.ZipFile(package) as archive:
        # Part names compare case-insensitively; a part may be stored in pieces.
        names = {n.lower(): n for n in archive.namelist()}
        if name.lower() in names:
            data = archive.read(names[name.lower()])
        else:
            pieces = sorted((n for n in archive.namelist() if n.lower().startswith(name.lower() + "/[")),
                            key=lambda n: int(re.search(r"\[(\d+)\]", n).group(1)))
            data = b"".join(archive.read(p) for p in pieces)
    counts = [0] * len(COUNTED)
    for element in ElementTree.fromstring(data).iter():
        for index, local in enumerate(COUNTED):
            if element.tag == XPS + local:
                counts[index] += 1
    return counts


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--minbar"):
        print(__doc__)
        return 2
    tool, package = sys.argv[1], sys.argv[2]
    minbar = len(sys.argv) == 4
    try:
        run = subprocess.run([tool, "--stats", package], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        print("xpstree did not end within 60 seconds")
        return 1
    output = run.stdout.decode("utf-8", "replace")
    errors = run.stderr.decode("utf-8", "replace")
    print(output, end="")
    if run.returncode not in (0, 1):
        print(errors)
        print("xpstree ended with", run.returncode)
        return 1
    if "Sanitizer" in errors or "runtime error" in errors:
        print(errors)
        return 1
    if not minbar:
        return 0
    if run.returncode != 0:
        print("the package walk failed")
        return 1
    lines = output.splitlines()
    pages = 0
    failed = False
    for at, line in enumerate(lines):
        match = PAGE_LINE.match(line)
        if not match:
            continue
        pages += 1
        if match.group(3):
            print("page", match.group(1), "was refused:", match.group(4))
            failed = True
            continue
        stats = lines[at + 1] if at + 1 < len(lines) else ""
        if not stats.startswith("stats"):
            print("page", match.group(1), "has no stats line")
            failed = True
            continue
        counters = dict(map(int, pair.split("=")) for pair in stats.split()[1:])
        parsed = [counters.get(i, 0) for i in range(len(COUNTED))]
        counted = count_elements(package, match.group(2))
        if parsed != counted:
            print("page", match.group(1), "counters 0-3", parsed, "but the markup holds", counted)
            failed = True
    if pages == 0:
        print("no pages")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
