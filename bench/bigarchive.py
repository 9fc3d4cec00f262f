#!/usr/bin/env python3
"""Writes a payload archive of large stored files of random bytes, straight to disk, with
the SHA-256 of each file, for the scale runs (scripts/scale.sh).

  bigarchive.py OUTFILE SIZE...

Each SIZE (bytes, or with the suffix K, M or G for KiB, MiB, GiB) is one file
"Data\\hugeN.bin", logged; random bytes do not compress, so every block is stored as the
packer would store it. OUTFILE.sha256 gets one line per file: its digest and name. The
archive is written in pieces: no copy of it is held in memory.
"""
import hashlib
import os
import struct
import sys

TIME = (0xD53E8000, 0x01D5C03B)  # a fixed time early in 2020
PIECE = 16 << 20


def parse_size(text):
    scale = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}.get(text[-1:].upper())
    return int(float(text[:-1]) * scale) if scale else int(text)


def record(flags, size, name):
    body = struct.pack("<4I6I", flags, size, size, 0x20, *(TIME * 3)) + name + b"\0"
    return body + b"\0" * (-len(body) % 4)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, sizes = sys.argv[1], [parse_size(s) for s in sys.argv[2:]]
    names = [b"Data\\huge%d.bin" % i for i in range(len(sizes))]
    index = b"".join(record(1, size, name) for size, name in zip(sizes, names))
    index += b"\0" * 4
    # the index stored: its two sizes equal
    with open(out, "wb") as f, open(out + ".sha256", "w") as sums:
        f.write(struct.pack("<2I", len(index), len(index)) + index)
        for size, name in zip(sizes, names):
            digest = hashlib.sha256()
            left = size
            while left:
                piece = os.urandom(min(left, PIECE))
                digest.update(piece)
                f.write(piece)
                left -= len(piece)
            f.write(b"\0" * (-size % 4))
            sums.write("%s  %s\n" % (digest.hexdigest(), name.decode().replace("\\", "/")))


if __name__ == "__main__":
    main()
