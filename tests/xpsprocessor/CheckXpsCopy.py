# Checks copies made by xpscopy against their source: each copy must be a ZIP
# file that zipfile tests clean, with no entry name twice, and every part it
# carries over from the source (all but the content types, relationship parts,
# sequence and fixed documents, which the writer makes anew) must hold the
# source's bytes. Interleaved pieces are joined. A source that zipfile cannot
# read is only a reason to skip the byte comparison.
# Usage: CheckXpsCopy.py source [--zip-only] copy ... (an empty copy is
# accepted; --zip-only skips the byte comparison of the copy after it)
import os
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

MADE_ANEW = {
    "application/vnd.ms-package.xps-fixeddocumentsequence+xml",
    "application/vnd.ms-package.xps-fixeddocument+xml",
    "application/vnd.openxmlformats-package.relationships+xml",
}


def piece_index(segment):
    return int(segment[segment.rindex("[") + 1:segment.rindex("]")])


def read_parts(path, check):
    archive = zipfile.ZipFile(path)
    if check:
        bad = archive.testzip()
        if bad is not None:
            raise SystemExit("%s: testzip fails at %s" % (path, bad))
        names = archive.namelist()
        if len(set(names)) != len(names):
            raise SystemExit("%s: an entry name occurs twice" % path)
    whole, pieces = {}, {}
    for info in archive.infolist():
        name = info.filename
        folder, _, last = name.rpartition("/")
        if folder and ".piece" in last:
            pieces.setdefault(folder.lower(), []).append((piece_index(last), archive.read(info)))
        else:
            whole[name.lower()] = archive.read(info)
    for part, found in pieces.items():
        found.sort()
        whole[part] = b"".join(data for _, data in found)
    return whole


def main():
    source_path, copies = sys.argv[1], sys.argv[2:]
    try:
        source = read_parts(source_path, False)
    except Exception:
        source = None
    zip_only = False
    for copy_path in copies:
        if copy_path == "--zip-only":
            zip_only = True
            continue
        compare, zip_only = not zip_only, False
        if os.path.getsize(copy_path) == 0:
            continue
        copy = read_parts(copy_path, True)
        if source is None or not compare:
            continue
        types = {}
        root = ElementTree.fromstring(copy.get("[content_types].xml", b"<Types/>"))
        for element in root:
            if element.tag.endswith("Override"):
                types[element.get("PartName").lstrip("/").lower()] = element.get("ContentType")
        for name, data in copy.items():
            if name == "[content_types].xml" or types.get(name) in MADE_ANEW:
                continue
            if name in source and source[name] != data:
                raise SystemExit("%s: %s differs from the source" % (copy_path, name))


main()
