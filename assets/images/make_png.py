#!/usr/bin/env python3
"""Render an SVG to a lean PNG the updater can embed.

Usage:
    python3 make_png.py SOURCE.svg OUT.png WIDTH HEIGHT rgb|rgba

rsvg-convert draws the picture; this script then rewrites the pixels as an
8-bit, non-interlaced PNG with unfiltered rows in one IDAT chunk and no
ancillary chunks, so the embedded bytes stay small, decode fast and every
decoder reads them the same way.
"rgb" composites onto white and drops alpha (colour type 2); "rgba" keeps
the transparency (colour type 6).
"""
import struct
import subprocess
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def render(svg_path, width, height):
    return subprocess.run(
        ["rsvg-convert", "-w", str(width), "-h", str(height), "-f", "png", svg_path],
        check=True, capture_output=True).stdout


def read_chunks(data):
    if data[:8] != SIGNATURE:
        raise ValueError("not a PNG")
    pos = 8
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    rows, prev, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
        rows.append(line)
        prev = line
    return rows


def decode_rgba(data):
    """Decode the 8-bit RGB or RGBA, non-interlaced PNG that rsvg-convert writes.

    rsvg-convert drops alpha when the picture is opaque, so RGB rows get an
    opaque alpha added and the caller always sees RGBA.
    """
    idat, header = b"", None
    for kind, body in read_chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError("unexpected rsvg-convert output %r" % (header,))
    bpp = 4 if colour == 6 else 3
    rows = unfilter(zlib.decompress(idat), width, height, bpp)
    if colour == 2:
        rows = [add_opaque_alpha(r) for r in rows]
    return width, height, rows


def add_opaque_alpha(row):
    out = bytearray()
    for i in range(0, len(row), 3):
        out += row[i:i + 3] + b"\xff"
    return out


def flatten_on_white(row):
    out = bytearray()
    for i in range(0, len(row), 4):
        alpha = row[i + 3]
        for channel in row[i:i + 3]:
            out.append((channel * alpha + 255 * (255 - alpha) + 127) // 255)
    return out


def chunk(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))


def encode(width, height, rows, colour_type):
    # Filter type None on every row. The pictures are flat drawings, for which
    # this also gives the smallest files, and the program decodes a picture
    # anew each time it shows it: None costs the decoder nothing per pixel,
    # while undoing the Paeth filter costs the most.
    raw = bytearray()
    for line in rows:
        raw += b"\x00" + line
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (SIGNATURE + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) != 6 or argv[5] not in ("rgb", "rgba"):
        sys.exit(__doc__)
    svg_path, out_path, width, height, mode = argv[1], argv[2], int(argv[3]), int(argv[4]), argv[5]
    got_w, got_h, rows = decode_rgba(render(svg_path, width, height))
    if (got_w, got_h) != (width, height):
        sys.exit("rendered %dx%d, wanted %dx%d" % (got_w, got_h, width, height))
    if mode == "rgb":
        rows, colour_type = [flatten_on_white(r) for r in rows], 2
    else:
        colour_type = 6
    with open(out_path, "wb") as f:
        f.write(encode(width, height, rows, colour_type))


if __name__ == "__main__":
    main(sys.argv)
