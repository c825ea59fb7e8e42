#!/usr/bin/env python3
"""Contact sheet of the dial's readout, rendered by `metronova render`.

Usage: tools/contact_sheet.py METRONOVA OUT.png

Top row: the default readout at Size 200, 400 and 1000 (the last cropped to the face's middle).
Grid below: one column per readout mode (Bar Pointer, Bar:Beat+Tick, BPM, Time, Frame, Off, both
lines set to it), one row per variant: dark face 0-based, dark face 1-based, light face 0-based,
light face 1-based. Last row: Bar Pointer at 12 beats per bar (template 00.00) at 3.25 and 10.25,
and Bar:Beat+Tick and Time before the origin. Every frame is 8-bit, composited over a gray
checkerboard so that the face's transparency shows. Standard library only: the frames are read as
PAM, the sheet is written as an 8-bit RGB PNG.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

GAP = 10
CELL = 200
MODES = ["Bar Pointer", "Bar:Beat+Tick", "BPM", "Time", "Frame", "Off"]
LIGHT = ["Base Color=#FFFFFF", "Base Opacity=100", "Upper Text Color=#1A1A1A",
         "Lower Text Color=#555555", "Tick Color=#303030"]
# 83.4 s at 150 BPM: beat 208.5, bar 53, Time 1:23:12, frame 2502.
TIME = ["--fps", "30", "--time", "83.4"]


def render(metronova, size, sets, layer, timing=TIME):
    """One frame with the dial centred in a layer of `layer` (w, h) pixels; returns (w, h, rgba)."""
    w, h = layer
    args = [metronova, "render", "--layer", f"{w}x{h}", *timing,
            "--set", "Anchor=Center", "--set", f"Position={w / 2:g},{h / 2:g}",
            "--set", f"Size={size}"]
    for s in sets:
        args += ["--set", s]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "frame.pam")
        subprocess.run(args + ["-o", out], check=True, stdout=subprocess.DEVNULL)
        with open(out, "rb") as f:
            data = f.read()
    header, _, pixels = data.partition(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in header.splitlines()[1:] if b" " in line)
    assert int(fields[b"MAXVAL"]) == 255 and fields[b"TUPLTYPE"] == b"RGB_ALPHA"
    return int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), pixels


class Sheet:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.rgb = bytearray(b"\x2a" * (width * height * 3))

    def paste(self, frame, x0, y0, crop=None):
        """Straight-alpha RGBA over a checkerboard, at (x0, y0); crop = (left, top, w, h)."""
        fw, fh, px = frame
        left, top, cw, ch = crop or (0, 0, fw, fh)
        for y in range(ch):
            src = ((top + y) * fw + left) * 4
            dst = ((y0 + y) * self.width + x0) * 3
            for x in range(cw):
                r, g, b, a = px[src:src + 4]
                back = 0x9c if ((x >> 3) + (y >> 3)) & 1 else 0x84
                self.rgb[dst:dst + 3] = bytes((c * a + back * (255 - a) + 127) // 255
                                              for c in (r, g, b))
                src += 4
                dst += 3

    def write_png(self, path):
        rows = b"".join(b"\x00" + bytes(self.rgb[y * self.width * 3:(y + 1) * self.width * 3])
                        for y in range(self.height))

        def chunk(kind, body):
            return (struct.pack(">I", len(body)) + kind + body +
                    struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

        png = (b"\x89PNG\r\n\x1a\n" +
               chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)) +
               chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
        with open(path, "wb") as f:
            f.write(png)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    metronova, out = sys.argv[1:]
    big_crop = (190, 355, 630, 390)  # the readout's part of the Size 1000 face
    top_h = 400
    grid_cols, grid_rows = len(MODES), 5
    width = GAP + max(CELL + 400 + big_crop[2] + 2 * GAP, grid_cols * (CELL + GAP))
    height = GAP + top_h + GAP + grid_rows * (CELL + GAP)
    sheet = Sheet(width, height)

    x = GAP
    for size, crop in ((200, None), (400, None), (1000, big_crop)):
        frame = render(metronova, size, [], (size, size))
        sheet.paste(frame, x, GAP + (top_h - (crop or (0, 0, 0, size))[3]) // 2, crop)
        x += (crop[2] if crop else size) + GAP

    variants = [([], "0-based"), ([], "1-based"), (LIGHT, "0-based"), (LIGHT, "1-based")]
    y = 2 * GAP + top_h
    for face, numbering in variants:
        for col, mode in enumerate(MODES):
            sets = face + [f"Upper Text Mode={mode}", f"Lower Text Mode={mode}",
                           f"Numbering={numbering}"]
            sheet.paste(render(metronova, 200, sets, (CELL, CELL)), GAP + col * (CELL + GAP), y)
        y += CELL + GAP

    extras = [
        (["Beats per Bar=12"], ["--fps", "100", "--frame", "90"]),  # beat 2.25: 3.25
        (["Beats per Bar=12"], ["--fps", "100", "--frame", "370"]),  # beat 9.25: 10.25
        (["Beats per Bar=12", "Numbering=0-based"], ["--fps", "100", "--frame", "370"]),
        (["Upper Text Mode=Bar:Beat+Tick", "Lower Text Mode=Time", "Origin Offset=15"],
         ["--fps", "25", "--frame", "0"]),  # 0.6 s before the origin
        (["Upper Text Mode=BPM", "Lower Text Mode=Frame", "BPM=9999"], TIME),
        (["Upper Text Size=1000", "Lower Text Size=1000"], TIME),  # width cap and fit
    ]
    for col, (sets, timing) in enumerate(extras):
        frame = render(metronova, 200, sets, (CELL, CELL), timing)
        sheet.paste(frame, GAP + col * (CELL + GAP), y)

    sheet.write_png(out)


if __name__ == "__main__":
    main()
