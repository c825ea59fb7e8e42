#!/usr/bin/env python3
"""Writes examples/song.mid, the tempo map the README's tempo map commands use.

4/4, 8 bars at 100 BPM, then 24 bars at 125 BPM (65.28 s). At 25 fps, frame 817 (32.68 s) lies
just after the start of bar 16, at 125 BPM.

    tools/example_song.py examples/song.mid
"""
import sys

from tempo_drift import midi_file

SEGMENTS = [(600000, 32), (480000, 96)]  # (microseconds per quarter note, beats)

with open(sys.argv[1], "wb") as f:
    f.write(midi_file(SEGMENTS))
