#!/usr/bin/env python3
"""Packs a folder into a zip archive with the same bytes on every build:
items sorted by path, fixed dates, deflated.

    pack_archive.py <folder> <archive.zip>
"""
import os
import sys
import zipfile


def main(folder, archive):
    paths = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            full = os.path.join(root, name)
            paths.append((os.path.relpath(full, folder).replace(os.sep, "/"), full))
    paths.sort()
    temporary = archive + ".part"
    with zipfile.ZipFile(temporary, "w") as out:
        for item, full in paths:
            info = zipfile.ZipInfo(item, date_time=(1980, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(full, "rb") as source:
                out.writestr(info, source.read())
    os.replace(temporary, archive)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
