#!/usr/bin/env python3
"""Draws the setup icon, resources/setup.ico: a tree beside a package, 32 x 32 and 16 x 16.

Standard ICO with two 16-colour BMP images (4 bits per pixel) and their AND masks.
Python 3 standard library only; run it again after changing the pictures below.
"""
import struct
import sys
from pathlib import Path

# The standard 16-colour palette, as (red, green, blue), and the letter that picks each colour.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
LETTERS = {
    "K": 0,   # black outline
    "o": 3,   # olive trunk
    "g": 2,   # dark green leaves
    "G": 10,  # light green leaves
    "b": 4,   # dark blue box side
    "B": 12,  # blue box front
    "y": 11,  # yellow ribbon
}
TRANSPARENT = "."

ICON_32 = [
    "................................",
    "................................",
    ".............KKKK...............",
    "..........KKKggggKKK............",
    "........KKGGGGggggggKK..........",
    ".......KKGGGGGGggggggKK.........",
    "......KKGGGGGGGgggggggKK........",
    "......KGGGGGGGGggggggggK........",
    ".....KgGGGGGGGGgggggggggK.......",
    ".....KgGGGGGGGGgggggggggK.......",
    ".....KgGGGGGGGGgggggggggK.......",
    ".....KggGGGGGGggggggggggK.......",
    ".....KggggggggggggggggggK.......",
    ".....KggggggggggggggggggK.......",
    ".....KggggggggggggggggggK.......",
    ".....KggggggggggggggggggK.......",
    "......KggggggggggggggggK........",
    "......KKggggggggggggggKK........",
    ".......KKggggggggggggKK.........",
    "........KKgggggggggKKKKKKKKKKKK.",
    "..........KKKggggKKKBBBBybbbbbK.",
    "............KooooK.KBBBBybbbbbK.",
    "............KooooK.KBBBBybbbbbK.",
    "............KooooK.KyyyyyyyyyyK.",
    "............KooooK.KBBBBybbbbbK.",
    "............KooooK.KBBBBybbbbbK.",
    "............KooooK.KBBBBybbbbbK.",
    "............KooooK.KBBBBybbbbbK.",
    "...KKKKKKKKKKKKKKKKKBBBBybbbbbK.",
    "...................KBBBBybbbbbK.",
    "...................KKKKKKKKKKKK.",
    "................................",
]

ICON_16 = [
    "................",
    ".....KKKKK......",
    "....KGGgggK.....",
    "...KGGGGgggK....",
    "..KKGGGGgggKK...",
    "..KgGGGgggggK...",
    "..KgggggggggK...",
    "..KKgggggggKK...",
    "...KgggggggK....",
    "....KggggKKKKKKK",
    ".....KooKKBBybbK",
    ".....KooKKBBybbK",
    ".....KooKKyyyyyK",
    ".....KooKKBBybbK",
    ".KKKKKKKKKBBybbK",
    ".........KKKKKKK",
]


def image(rows):
    """The BITMAPINFOHEADER, palette, colour bits and AND mask of one picture."""
    size = len(rows)
    if any(len(row) != size for row in rows):
        raise ValueError("picture of %d rows is not square" % size)
    colour_stride = (size * 4 + 31) // 32 * 4
    mask_stride = (size + 31) // 32 * 4
    colour = bytearray()
    mask = bytearray()
    # BMP rows go from the bottom up
    for row in reversed(rows):
        line = bytearray(colour_stride)
        bits = bytearray(mask_stride)
        for x, letter in enumerate(row):
            if letter == TRANSPARENT:
                bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            else:
                index = LETTERS[letter]
            line[x // 2] |= index << 4 if x % 2 == 0 else index
        colour += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colour) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def icon(pictures):
    """ICONDIR, one ICONDIRENTRY per picture, then the pictures."""
    images = [image(rows) for rows in pictures]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for rows, data in zip(pictures, images):
        out += struct.pack("<BBBBHHII", len(rows), len(rows), 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "setup.ico"
    target.write_bytes(icon([ICON_32, ICON_16]))


if __name__ == "__main__":
    main()
