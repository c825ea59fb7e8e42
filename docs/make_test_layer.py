#!/usr/bin/env python3
"""Writes test_layer.png, the layer under the README's example render: a color gradient under a
checkerboard of opaque and half-transparent squares, 480 x 270, 8-bit RGBA."""
import struct
import zlib

W, H, SQUARE = 480, 270, 30


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


rows = bytearray()
for y in range(H):
    row = bytearray()
    for x in range(W):
        light = ((x // SQUARE) + (y // SQUARE)) % 2
        r = 40 + 180 * x // (W - 1)
        g = 60 + 120 * y // (H - 1)
        b = 200 - 120 * x // (W - 1)
        a = 255 if light else 150
        row += bytes((r, g, b, a))
    # Filter "Sub": each byte less the one a pixel to its left, which the gradient makes small.
    rows.append(1)
    rows += bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 0xFF for i in range(len(row)))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
with open("test_layer.png", "wb") as f:
    f.write(png)
