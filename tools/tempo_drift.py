#!/usr/bin/env python3
"""How far the dial's beats land from a stepped tempo map's exact beat times.

Writes a song-like Standard MIDI File (4/4, tempo changes on bar lines, tempos drawn from a
fixed seed), then asks `metronova inspect --tempo-map` for the beat position at the frames on
either side of every beat start and compares it with the exact position from the map's tempo
events. The effect samples the BPM once a frame and integrates the samples by the trapezoid rule,
so a step between two frames counts as a ramp over that frame; the keys of --tempo-map hold a
compensating value on one frame next to each change, which makes the sum exact again on the next
frame, so no beat should start on another frame (the largest error is that of a compensating
frame, a part of a frame's beats). For comparison the same changes are also given as linear keys
(`--key`), as they had to be before hold keys existed.

    tools/tempo_drift.py build/linux/bin/metronova [--fps 30] [--seconds 240] [--changes 30]
"""
import argparse
import json
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

PPQN = 480


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.insert(0, (value & 0x7F) | 0x80)
        value >>= 7
    return bytes(out)


def song(seconds, changes, seed):
    """Segments (microseconds per quarter note, beats) filling about `seconds`."""
    rng = random.Random(seed)
    tempos = [rng.randint(70, 180) for _ in range(changes + 1)]
    bars = [rng.randint(2, 8) for _ in range(changes + 1)]
    # Scale the bar counts so that the song lasts about as long as asked.
    length = sum(b * 4 * 60 / t for b, t in zip(bars, tempos))
    bars = [max(1, round(b * seconds / length)) for b in bars]
    return [(round(60e6 / t), b * 4) for t, b in zip(tempos, bars)]


def midi_file(segments):
    events = b""
    delta = 0
    for microseconds, beats in segments:
        events += vlq(delta) + b"\xff\x51\x03" + microseconds.to_bytes(3, "big")
        delta = beats * PPQN
    events += vlq(delta) + b"\xff\x2f\x00"
    meter = b"\x00\xff\x58\x04\x04\x02\x18\x08\x00\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 1, 2, PPQN)
            + b"MTrk" + struct.pack(">I", len(meter)) + meter
            + b"MTrk" + struct.pack(">I", len(events)) + events)


def beat_starts(segments):
    """Exact start of every beat, in seconds, as fractions."""
    starts, t = [], Fraction(0)
    for microseconds, beats in segments:
        for _ in range(beats):
            starts.append(t)
            t += Fraction(microseconds, 1000000)
    starts.append(t)
    return starts


def exact_beats(segments, t):
    beats, start = Fraction(0), Fraction(0)
    for microseconds, count in segments:
        length = count * Fraction(microseconds, 1000000)
        if t <= start + length:
            return beats + (t - start) / Fraction(microseconds, 1000000)
        beats += count
        start += length
    return beats + (t - start) / Fraction(segments[-1][0], 1000000)


def inspect(binary, args):
    out = subprocess.run([binary, "inspect", "--json"] + args, check=True,
                         capture_output=True, text=True).stdout
    return json.loads(out)["timing"]["beat_position"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("metronova")
    parser.add_argument("--fps", type=int, default=30)
    parser.add_argument("--seconds", type=float, default=240)
    parser.add_argument("--changes", type=int, default=30)
    parser.add_argument("--seed", type=int, default=11)
    a = parser.parse_args()

    segments = song(a.seconds, a.changes, a.seed)
    starts = beat_starts(segments)
    change_times, t = [], Fraction(0)
    for microseconds, beats in segments:
        change_times.append(t)
        t += beats * Fraction(microseconds, 1000000)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "song.mid")
        with open(path, "wb") as f:
            f.write(midi_file(segments))
        keys = ",".join(f"{float(t)!r}:{60e6 / us!r}" for t, (us, _) in zip(change_times, segments))
        scenes = {
            "hold keys (--tempo-map)": ["--tempo-map", path],
            "linear keys (--key)": ["--set", "Animate BPM=on", "--key", "BPM=" + keys],
        }
        print(f"{len(segments) - 1} tempo changes, {len(starts) - 1} beats over "
              f"{float(starts[-1]):.1f} s at {a.fps} frames per second; tempos "
              f"{min(60e6 / us for us, _ in segments):.0f} to "
              f"{max(60e6 / us for us, _ in segments):.0f} BPM")
        for name, scene in scenes.items():
            worst_beats = worst_ms = 0.0
            wrong_frames = early = late = 0
            checked = 0
            cache = {}
            for n, start in enumerate(starts[1:-1], 1):
                first = math.ceil(start * a.fps)  # the first frame at or after the beat's start
                for frame in (first - 1, first):
                    if frame not in cache:
                        cache[frame] = inspect(a.metronova, scene + ["--fps", str(a.fps),
                                                                     "--frame", str(frame)])
                    exact = exact_beats(segments, Fraction(frame, a.fps))
                    error = cache[frame] - float(exact)
                    bpm = 60e6 / next(us for (us, _), t in
                                      reversed(list(zip(segments, change_times)))
                                      if t <= Fraction(frame, a.fps))
                    worst_beats = max(worst_beats, abs(error))
                    worst_ms = max(worst_ms, abs(error) * 60000 / bpm)
                checked += 1
                shown_before = math.floor(cache[first - 1] + 1e-9)
                shown_at = math.floor(cache[first] + 1e-9)
                if shown_at < n:
                    late += 1
                elif shown_before >= n:
                    early += 1
                wrong_frames = early + late
            print(f"{name}: largest error {worst_beats:.4f} beats ({worst_ms:.2f} ms, "
                  f"{worst_ms * a.fps / 1000:.3f} frames); {wrong_frames} of {checked} beats "
                  f"start on another frame than the exact one ({early} early, {late} late)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
