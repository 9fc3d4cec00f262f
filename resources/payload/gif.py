#!/usr/bin/env python3
"""Writes a binary PPM (P6) picture of at most 256 colours, read from standard input, as a GIF.

The image data is written without LZW compression (a clear code before the table would grow),
as simple GIF writers do; zlib then packs these pictures well in the payload archive.
"""
import struct
import sys


def read_ppm(data):
    """Width, height and the list of (r, g, b) pixels of a P6 picture with maxval 255."""
    fields = []
    position = 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[position + 1:position + 1 + 3 * width * height]
    return width, height, [tuple(pixels[i:i + 3]) for i in range(0, len(pixels), 3)]


def pack_codes(codes, width):
    """The codes as a little-endian bit stream of the given code width."""
    out = bytearray()
    accumulator = 0
    bits = 0
    for code in codes:
        accumulator |= code << bits
        bits += width
        while bits >= 8:
            out.append(accumulator & 0xFF)
            accumulator >>= 8
            bits -= 8
    if bits:
        out.append(accumulator)
    return bytes(out)


def gif(width, height, pixels):
    colours = sorted(set(pixels))
    if len(colours) > 256:
        raise ValueError("more than 256 colours")
    depth = 1
    while (1 << depth) < len(colours):
        depth += 1
    depth = max(depth, 2)
    index = {colour: i for i, colour in enumerate(colours)}
    table = b"".join(bytes(c) for c in colours) + bytes(3 * ((1 << depth) - len(colours)))

    clear = 1 << depth
    code_width = depth + 1
    # each code after the first adds a table entry; clear before the width would grow
    run = (1 << code_width) - clear - 2
    codes = []
    for start in range(0, len(pixels), run):
        codes.append(clear)
        codes.extend(index[p] for p in pixels[start:start + run])
    codes.append(clear + 1)
    stream = pack_codes(codes, code_width)

    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | (depth - 1) << 4 | (depth - 1), 0, 0)
    out += table
    out += b"," + struct.pack("<HHHHB", 0, 0, width, height, 0)
    out.append(depth)
    for start in range(0, len(stream), 255):
        chunk = stream[start:start + 255]
        out.append(len(chunk))
        out += chunk
    out += b"\x00;"
    return bytes(out)


def main():
    width, height, pixels = read_ppm(sys.stdin.buffer.read())
    with open(sys.argv[1], "wb") as target:
        target.write(gif(width, height, pixels))


if __name__ == "__main__":
    main()
