#!/usr/bin/env python3
"""A stand-in for the packer, for the limit program only: writes the payload archive of a
manifest written by gen.py (logged entries with data and three times).

  pack.py MANIFEST ARCHIVE

The product is always built with the real packer; this serves when it has not been built.
"""
import calendar
import struct
import sys
import time
import zlib


def filetime(iso):
    """A UTC time YYYY-MM-DDTHH:MM:SSZ as a FILETIME."""
    unix = calendar.timegm(time.strptime(iso, "%Y-%m-%dT%H:%M:%SZ"))
    return 116444736000000000 + unix * 10000000


def pad4(data):
    return data + b"\0" * (-len(data) % 4)


def block(data):
    packed = zlib.compress(data, 9)
    return data if len(packed) >= len(data) else packed


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    index = []
    blocks = []
    with open(argv[1]) as manifest:
        for line in manifest:
            if not line.strip():
                continue
            flags, name, source, _version, times, attributes = [f.strip() for f in line.split("|")]
            assert flags == "logged"
            with open(source, "rb") as f:
                data = f.read()
            stored = block(data)
            creation, access, write = [filetime(t) for t in times.split(",")]
            record = struct.pack("<4I3Q", 1, len(stored), len(data), int(attributes, 16),
                                 creation, access, write) + name.encode("ascii") + b"\0"
            index.append(pad4(record))
            blocks.append(pad4(stored))
    index_bytes = b"".join(index) + b"\0\0\0\0"
    index_block = block(index_bytes)
    with open(argv[2], "wb") as out:
        out.write(struct.pack("<2I", len(index_block), len(index_bytes)))
        out.write(pad4(index_block))
        for b in blocks:
            out.write(b)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
