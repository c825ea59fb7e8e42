#!/usr/bin/env python3
"""Renders the golden frames: a fixed set of frames that the golden-frame test renders again and
compares, so that work on the pixel path cannot change what a frame shows unnoticed.

Usage: tools/golden_frames.py METRONOVA [OUT_DIR]   (default OUT_DIR: tests/golden)

Writes OUT_DIR/frames.json (every frame: group, file, depth, render arguments), the frames (8 and
16-bit as PNG, float as OpenEXR) and layer.png, the layer under the "Normal" scenes. Render
arguments may name {golden}, the folder that holds the frames.

The set:
  readout   the frames of tools/contact_sheet.py (8-bit): the default readout at Size 200 and 400,
            the readout's part of the Size 1000 face, every readout mode on a dark and a light
            face with both numberings (cropped to the readout), and the sheet's last row
  demo      frames 0, 40 and 95 of the clip of `./build.sh demo`
  scenes    8, 16 and 32-bit frames: pulses and trails over a layer, a long trail that wraps past
            12 o'clock with 7 beats and 3 subdivisions, glyph and rim details of a Size 30000 dial,
            a downsampled legacy render, unusual geometry and a tiny dial
A crop is rendered as a smaller layer with the Position moved by the crop's corner, which shows
exactly the pixels of the full frame there.
"""
import json
import os
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "tests", "golden")

# The contact sheet's scene (tools/contact_sheet.py): 83.4 s at 150 BPM.
TIME = ["--fps", "30", "--time", "83.4"]
MODES = ["Bar Pointer", "Bar:Beat+Tick", "BPM", "Time", "Frame", "Off"]
LIGHT = ["Base Color=#FFFFFF", "Base Opacity=100", "Upper Text Color=#1A1A1A",
         "Lower Text Color=#555555", "Tick Color=#303030"]
README_CROP = (30, 70, 140, 80)  # left, top, width, height: the readout of a Size 200 dial


def dial(size, full, crop=None, timing=TIME, sets=()):
    """Arguments of a dial of `size` centred in a `full` (w, h) layer, shown through `crop`."""
    w, h = full
    left, top, cw, ch = crop or (0, 0, w, h)
    args = ["--layer", f"{cw}x{ch}", *timing, "--set", "Anchor=Center",
            "--set", f"Position={w / 2 - left:g},{h / 2 - top:g}", "--set", f"Size={size}"]
    for s in sets:
        args += ["--set", s]
    return args


def readout_frames():
    frames = [("readout_size200", dial(200, (200, 200))),
              ("readout_size400", dial(400, (400, 400))),
              ("readout_size1000", dial(1000, (1000, 1000), (190, 355, 630, 390)))]
    variants = [("dark", [], "0-based"), ("dark", [], "1-based"),
                ("light", LIGHT, "0-based"), ("light", LIGHT, "1-based")]
    for face, sets, numbering in variants:
        for mode in MODES:
            name = "readout_%s_%s_%s" % (face, numbering[0], mode.lower().replace(":", "_")
                                         .replace("+", "_").replace(" ", "_"))
            frames.append((name, dial(200, (200, 200), README_CROP, sets=sets + [
                f"Upper Text Mode={mode}", f"Lower Text Mode={mode}", f"Numbering={numbering}"])))
    extras = [
        ("readout_12_beats_3", ["Beats per Bar=12"], ["--fps", "100", "--frame", "90"]),
        ("readout_12_beats_10", ["Beats per Bar=12"], ["--fps", "100", "--frame", "370"]),
        ("readout_12_beats_10_0", ["Beats per Bar=12", "Numbering=0-based"],
         ["--fps", "100", "--frame", "370"]),
        ("readout_before_origin", ["Upper Text Mode=Bar:Beat+Tick", "Lower Text Mode=Time",
                                   "Origin Offset=15"], ["--fps", "25", "--frame", "0"]),
        ("readout_bpm_frame", ["Upper Text Mode=BPM", "Lower Text Mode=Frame", "BPM=9999"], TIME),
        ("readout_text_size_1000", ["Upper Text Size=1000", "Lower Text Size=1000"], TIME),
    ]
    for name, sets, timing in extras:
        frames.append((name, dial(200, (200, 200), timing=timing, sets=sets)))
    return [("readout", name, 8, args) for name, args in frames]


def demo_frames():
    # As ./build.sh demo renders its clip.
    return [("demo", "demo_frame_%04d" % f, 8,
             ["--layer", "960x540", "--fps", "24", "--frame", str(f), "--set", "Anchor=Center",
              "--set", "Position=480,270", "--set", "Size=420", "--set", "Animate BPM=on",
              "--key", "BPM=0:100,4:160", "--set", "Lower Text Mode=BPM"]) for f in (0, 40, 95)]


def scene_frames():
    layer = "{golden}/layer.png"
    scenes = [
        # 150 BPM at 25 fps, frame 51: beat 5.1, both rings pulsing, trails over the layer.
        ("normal_pulse", ["--layer", layer, "--fps", "25", "--frame", "51",
                          "--set", "Anchor=Center", "--set", "Position=80,60", "--set", "Size=150",
                          "--set", "Blend Mode=Normal"]),
        # A trail of 0.98 turns fading fast, its pointer just past 12 o'clock; 7 beats, 3 subdivisions.
        ("long_trail", ["--layer", "128x128", "--fps", "30", "--frame", "121",
                        "--set", "Anchor=Center", "--set", "Position=64,64", "--set", "Size=124",
                        "--set", "Trail Length=0.98", "--set", "Trail Falloff=0.3",
                        "--set", "Trail Start Opacity=90", "--set", "Beats per Bar=7",
                        "--set", "Subdivisions=3", "--set", "Pulse Intensity=400"]),
        # Size 30000: the outer edge of the zero's lower left curve, 6,900 pixels per glyph unit.
        ("size30000_glyph", ["--layer", "128x96", "--set", "Anchor=Center",
                             "--set", "Position=2561,32", "--set", "Size=30000"]),
        # Size 30000: by 12 o'clock, the beat pointer's tip and trail over a major tick's edge at the rim.
        ("size30000_rim", ["--layer", "128x128", "--time-scale", "100000", "--time-step", "1",
                           "--time", "0.0011", "--set", "Anchor=Center",
                           "--set", "Position=-160,15064", "--set", "Beat Ring=off",
                           "--set", "Size=30000", "--set", "Beat Pointer Length=100"]),
        # Half resolution along x, two thirds along y, on the legacy path over the layer.
        ("downsampled_legacy", ["--layer", layer, "--path", "legacy", "--downsample", "1/2,2/3",
                                "--fps", "24", "--frame", "30", "--set", "Anchor=Top Left",
                                "--set", "Position=10,6", "--set", "Size=200",
                                "--set", "Blend Mode=Normal", "--set", "Upper Text Mode=Time"]),
        # Pointers at full length from a small hub, wide rings, no face.
        ("open_face", ["--layer", "112x112", "--fps", "30", "--frame", "7",
                       "--set", "Anchor=Bottom Right", "--set", "Position=108,108",
                       "--set", "Size=104", "--set", "Base Opacity=0", "--set", "Hub Radius=2",
                       "--set", "Beat Pointer Length=100", "--set", "Bar Pointer Length=100",
                       "--set", "Ring Width=30", "--set", "Major Tick Width=12",
                       "--set", "Trail Falloff=1", "--set", "Lower Text Mode=Off"]),
        # A dial a few pixels across, its readout over the rim.
        ("tiny", ["--layer", "24x20", "--set", "Anchor=Center", "--set", "Position=12.3,9.6",
                  "--set", "Size=9", "--set", "Blend Mode=Normal"]),
    ]
    return [("scenes", "%s_%d" % (name, depth), depth, args)
            for name, args in scenes for depth in (8, 16, 32)]


def png_rgba8(width, height, pixel):
    """An 8-bit RGBA PNG of pixel(x, y) -> (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        row = b"".join(bytes(pixel(x, y)) for x in range(width))
        # Filter "Sub": each byte less the one a pixel to its left.
        rows.append(1)
        rows += bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 0xFF for i in range(len(row)))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def layer_pixel(x, y):
    """Color ramps under squares that are opaque, half transparent or fully transparent (with
    color left in them, which a transparent input must not show)."""
    alpha = (255, 128, 0)[(x // 20 + y // 20) % 3]
    return (x * 255 // 159, y * 255 // 119, (x + 2 * y) % 256, alpha)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    metronova = sys.argv[1]
    out = os.path.normpath(sys.argv[2] if len(sys.argv) == 3 else DEFAULT_OUT)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "layer.png"), "wb") as f:
        f.write(png_rgba8(160, 120, layer_pixel))

    entries = []
    for group, name, depth, args in readout_frames() + demo_frames() + scene_frames():
        file = name + (".exr" if depth == 32 else ".png")
        rendered = [a.replace("{golden}", out) for a in args]
        subprocess.run([metronova, "render", *rendered, "--depth", str(depth),
                        "-o", os.path.join(out, file)], check=True, stdout=subprocess.DEVNULL)
        entries.append({"group": group, "file": file, "depth": depth, "args": args})
    with open(os.path.join(out, "frames.json"), "w") as f:
        json.dump({"frames": entries}, f, indent=1)
        f.write("\n")
    size = sum(os.path.getsize(os.path.join(out, e["file"])) for e in entries)
    print("%s: %d frames, %d bytes" % (out, len(entries), size))


if __name__ == "__main__":
    main()
