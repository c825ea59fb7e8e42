#!/usr/bin/env python3
"""Writes the fuzzing harnesses' seed corpus, tests/fuzz/corpus/NAME/, small valid inputs for
each: modules (from tools/craft_modules.py), the effect's property list, PNG and PAM layers of
every kind the readers take, scene option command lines, and tempo maps as MIDI files and CSV
lists. The corpus is committed; run this
again only to change it.

    tests/fuzz/make_seeds.py
"""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import craft_modules  # noqa: E402


def adam7(rows, width, height, pixel_bytes):
    """The rows of the seven interlace passes, each an image of its own."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    out = []
    for x0, y0, dx, dy in passes:
        for y in range(y0, height, dy):
            row = b"".join(rows[y][x * pixel_bytes:(x + 1) * pixel_bytes]
                           for x in range(x0, width, dx))
            if row:
                out.append(row)
    return out


def png(width, height, color_type, bit_depth, rows, extra=b"", interlace=0, pixel_bytes=4):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    header = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, interlace)
    if interlace:
        rows = adam7(rows, width, height, pixel_bytes)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def png_seeds():
    plte = lambda colors: (struct.pack(">I", len(colors)) + b"PLTE" + colors +
                           struct.pack(">I", zlib.crc32(b"PLTE" + colors) & 0xFFFFFFFF))
    trns = lambda alphas: (struct.pack(">I", len(alphas)) + b"tRNS" + alphas +
                           struct.pack(">I", zlib.crc32(b"tRNS" + alphas) & 0xFFFFFFFF))
    return {
        "gray8_1x1.png": png(1, 1, 0, 8, [b"\x80"]),
        "gray1_3x2.png": png(3, 2, 0, 1, [b"\xa0", b"\x40"]),
        "gray_alpha8_2x1.png": png(2, 1, 4, 8, [b"\x10\xff\xf0\x40"]),
        "rgb8_2x2.png": png(2, 2, 2, 8, [b"\xff\x00\x00\x00\xff\x00", b"\x00\x00\xff\xff\xff\xff"]),
        "rgba16_2x1.png": png(2, 1, 6, 16, [bytes(range(16))]),
        "palette_trns_2x2.png": png(2, 2, 3, 8, [b"\x00\x01", b"\x01\x00"],
                                    extra=plte(b"\x00\x00\x00\xff\xff\xff") + trns(b"\x00")),
        "rgba8_interlaced_3x3.png": png(3, 3, 6, 8, [bytes(range(12))] * 3, interlace=1),
    }


def pam(width, height, depth, maxval, tupltype, pixels, comment=""):
    header = (f"P7\n{comment}WIDTH {width}\nHEIGHT {height}\nDEPTH {depth}\nMAXVAL {maxval}\n"
              f"TUPLTYPE {tupltype}\nENDHDR\n")
    return header.encode() + pixels


def pam_seeds():
    return {
        "rgba8_2x2.pam": pam(2, 2, 4, 255, "RGB_ALPHA", bytes(range(16))),
        "rgb16_1x1.pam": pam(1, 1, 3, 65535, "RGB", b"\xff\xff\x80\x00\x00\x01"),
        "gray_1x2.pam": pam(1, 2, 1, 15, "GRAYSCALE", b"\x03\x0f", comment="# a comment\n"),
        "gray_alpha_2x1.pam": pam(2, 1, 2, 255, "GRAYSCALE_ALPHA", b"\x10\xff\xf0\x00"),
    }


def scene_seeds():
    lines = {
        "defaults": [],
        "layer_and_rate": ["--layer", "640x480", "--fps", "29.97", "--time", "1.5"],
        "time_base": ["--time-scale", "600", "--time-step", "-25", "--frame", "-7"],
        "fraction_rate": ["--fps=30000/1001", "--frame", "123", "--layer-offset", "-2.25"],
        "set_and_key": ["--set", "Size=300", "--key", "BPM=0:120,2:180", "--set",
                        "Animate BPM=on"],
        "faults": ["--fault", "fail-checkout=3@now", "--fault", "reject-add-param=2",
                   "--fault", "throw-from-pixel-format=memory"],
    }
    return {name + ".args": b"\0".join(a.encode() for a in args) for name, args in lines.items()}


def vlq(value):
    out = [value & 0x7F]
    while value := value >> 7:
        out.insert(0, (value & 0x7F) | 0x80)
    return bytes(out)


def midi(division, tracks, format=1):
    """A Standard MIDI File; each track a list of (delta, event bytes)."""
    chunks = b"".join(
        b"MTrk" + struct.pack(">I", len(body)) + body
        for body in (b"".join(vlq(delta) + event for delta, event in track) for track in tracks))
    return b"MThd" + struct.pack(">IHHH", 6, format, len(tracks), division) + chunks


def tempo(microseconds_per_quarter):
    return b"\xff\x51\x03" + microseconds_per_quarter.to_bytes(3, "big")


def meter(numerator, power):
    return b"\xff\x58\x04" + bytes([numerator, power, 24, 8])


END = b"\xff\x2f\x00"


def midi_tempo_map_seeds():
    return {
        "one_tempo.mid": midi(480, [[(0, tempo(500000)), (0, END)]], format=0),
        "ramp_in_6_8.mid": midi(96, [[(0, meter(6, 3)), (0, tempo(600000)), (384, tempo(500000)),
                                      (384, tempo(428571)), (0, END)],
                                     [(0, b"\x90\x3c\x64"), (96, b"\x3c\x00"), (0, END)]]),
        "smpte_running_status.mid": midi(0xE728, [[(0, tempo(400000)), (0, b"\x90\x40\x50"),
                                                   (40, b"\x40\x00"), (80, b"\xf0\x02\x7e\xf7"),
                                                   (0, tempo(300000)), (0, END)]], format=0),
    }


def csv_tempo_map_seeds():
    return {
        "two_columns.csv": b"0,120\n10.5,140\n",
        "named_columns.csv": b"seconds,bpm,beats_per_bar\n0,90,3\n4,96,3\n8.25,+100,7\n",
        "comments_and_blanks.csv": b"# a song\r\n\r\n 0 , 60 \r\n1e1,60\r\n20,72.5\r\n",
    }


def project_file_seeds():
    return {
        "clip.json": b'{"layer": "960x540", "fps": 24, "frames": "0..95", "depth": 8, '
                     b'"parameters": {"Anchor": "Center", "Position": [480, 270], "Size": 420, '
                     b'"Animate BPM": true, "Lower Text Mode": "BPM"}, '
                     b'"keyframes": {"BPM": [[0, 100], [4, 160, "hold"]]}, '
                     b'"output": ["dial.mov", "dial_%04d.png"]}\n',
        "times.json": b'{"fps": "30000/1001", "start": 1.5, "duration": 2, "layer_offset": -0.5, '
                      b'"downsample": "1/2", "path": "legacy", "tempo_map": "song.mid", '
                      b'"keyframes": {"Size": "0:100,4:160"}, "background": "#202028", '
                      b'"jobs": 2, "threads": 1, "max_memory": "1G"}\n',
        "frame.json": b'{"layer": "footage.mp4", "frame": 12, "time": 3, "frames": [0, 9], '
                      b'"parameters": {"Color": [255, 0, 0], "Beats Per Bar": 7}, "output": "x.png"}\n',
    }


def main():
    corpora = {
        "module_file": {"minimal.so": craft_modules.minimal_elf(),
                        "minimal.aex": craft_modules.minimal_pe(),
                        "aarch64.so": craft_modules.minimal_elf(machine=183)},
        "property_list": {"effect.bin": craft_modules.property_list()},
        "png_layer": png_seeds(),
        "pam_layer": pam_seeds(),
        "scene_options": scene_seeds(),
        "midi_tempo_map": midi_tempo_map_seeds(),
        "csv_tempo_map": csv_tempo_map_seeds(),
        "project_file": project_file_seeds(),
    }
    for corpus, files in corpora.items():
        folder = os.path.join(HERE, "corpus", corpus)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
