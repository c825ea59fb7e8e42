#!/usr/bin/env python3
"""A clip in one process against the peer a user would reach for, side by side in one run.

1. 96 frames at 960x540 into a PNG sequence: `metronova render --frames 0..95` (the demo's
   scene, one process) against ffmpeg's drawtext drawing a timecode over a transparent 960x540
   clip into 96 PNGs. Each runs ROUNDS times, alternating; the medians and their ratio are
   printed (ratio > 1: ours is faster), with the processor seconds each took, which other work
   on the machine disturbs less than the wall time.
2. The same frames into .mov (ProRes 4444) and .webm (VP9), with frames per second, against the
   render alone (a PAM sequence in a memory-backed folder): what is left is ffmpeg's encoding
   and the pipe.

Usage: bench/clip_bench.py [COMMAND] [--rounds N]
  COMMAND defaults to build/linux/bin/metronova. Needs ffmpeg on PATH.
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FRAMES = 96
SCENE = ["--layer", "960x540", "--fps", "24", "--frames", f"0..{FRAMES - 1}",
         "--set", "Anchor=Center", "--set", "Position=480,270", "--set", "Size=420",
         "--set", "Animate BPM=on", "--key", "BPM=0:100,4:160", "--set", "Lower Text Mode=BPM",
         "--quiet"]


def timed(argv, folder, cpu=None):
    """Wall seconds of one run; its processor seconds (user and system) appended to `cpu`."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    seconds = time.perf_counter() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if cpu is not None:
        cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return seconds


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))


def main():
    args = sys.argv[1:]
    rounds = 5
    if "--rounds" in args:
        at = args.index("--rounds")
        rounds = int(args[at + 1])
        del args[at:at + 2]
    command = args[0] if args else os.path.join(HERE, "..", "build", "linux", "bin", "metronova")
    if shutil.which("ffmpeg") is None:
        sys.exit("clip_bench: needs ffmpeg on PATH")
    scratch = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        ours_dir, peer_dir = os.path.join(scratch, "ours"), os.path.join(scratch, "peer")
        ours_argv = [command, "render", *SCENE, "-o", os.path.join(ours_dir, "frame_%04d.png")]
        peer_argv = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "color=c=black@0.0:s=960x540:r=24,format=rgba,"
                     "drawtext=text='%{pts\\:hms}':fontsize=64:fontcolor=white:x=100:y=100",
                     "-frames:v", str(FRAMES), os.path.join(peer_dir, "frame_%04d.png")]
        ours, peer, ours_cpu, peer_cpu = [], [], [], []
        for _ in range(rounds):
            ours.append(timed(ours_argv, ours_dir, ours_cpu))
            peer.append(timed(peer_argv, peer_dir, peer_cpu))
        ours_s, peer_s = statistics.median(ours), statistics.median(peer)
        print(f"{FRAMES} frames 960x540 into PNGs, median of {rounds} (cores: {os.cpu_count()}, "
              f"load: {os.getloadavg()[0]:.1f}); processor seconds, steadier on a busy machine, "
              f"in brackets")
        print(f"  metronova render --frames  {ours_s:6.2f} s  {FRAMES / ours_s:6.1f} fps  "
              f"{folder_bytes(ours_dir) / 1e6:6.1f} MB  ({statistics.median(ours_cpu):.2f} s)")
        print(f"  ffmpeg drawtext            {peer_s:6.2f} s  {FRAMES / peer_s:6.1f} fps  "
              f"{folder_bytes(peer_dir) / 1e6:6.1f} MB  ({statistics.median(peer_cpu):.2f} s)")
        print(f"  ratio ffmpeg / metronova   {peer_s / ours_s:6.2f}  (above 1: metronova is faster)")
        ours_cpu_s, peer_cpu_s = statistics.median(ours_cpu), statistics.median(peer_cpu)
        print(f"  processor time metronova / ffmpeg {ours_cpu_s / peer_cpu_s:6.2f}"
              f"  (at or below 1: metronova takes no more)")

        render_only = statistics.median(
            timed([command, "render", *SCENE, "-o", os.path.join(ours_dir, "f_%04d.pam")], ours_dir)
            for _ in range(max(1, rounds // 2)))
        print(f"\nvideo, median of {max(1, rounds // 2)}; render alone (PAM in memory) "
              f"{render_only:.2f} s = {FRAMES / render_only:.1f} fps")
        for extension in ("mov", "webm"):
            seconds = statistics.median(
                timed([command, "render", *SCENE, "-o", os.path.join(ours_dir, "clip." + extension)],
                      ours_dir)
                for _ in range(max(1, rounds // 2)))
            share = max(0.0, seconds - render_only) / seconds
            print(f"  .{extension:5} {seconds:6.2f} s  {FRAMES / seconds:6.1f} fps  "
                  f"{folder_bytes(ours_dir) / 1e6:6.1f} MB  ffmpeg's encoding and the pipe: "
                  f"{100 * share:3.0f} %")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
