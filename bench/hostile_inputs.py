#!/usr/bin/env python3
"""Peak memory and time of `metronova render` on hostile inputs.

The inputs: a 69-byte PNG declaring 15000x15000 16-bit RGBA, a 75-byte PAM header without
pixels, a 97 KB all-zero 10000x10000 gray PNG (a legitimate picture at deflate's best ratio),
--layer 30000x30000 at 16 and 32 bits, and a FIFO as --layer. With --big also the 30000x30000
layer at 8 bits (a minute and about 7 GB).

Usage: bench/hostile_inputs.py [--big] COMMAND [OTHER_COMMAND]
  COMMAND is a metronova program (e.g. build/linux/bin/metronova). Given a second one (an older
  build, say), both run each input in the same session and the table adds the ratios
  OTHER/COMMAND of peak memory and time.

Every run is capped by an address-space limit (METRONOVA_BENCH_AS_GB, default 16) and a
timeout (METRONOVA_BENCH_TIMEOUT, default 300 s; the FIFO gets 5 s), so that a build that trusts
a header fails instead of taking the machine down. Peak memory is the child's maximum resident
set size as the kernel reports it at exit.
"""
import os
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png(width, height, bit_depth, color_type, idat):
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) +
            chunk(b"IEND", b""))


def make_inputs(folder):
    paths = {}
    paths["png69"] = os.path.join(folder, "declares_15000.png")
    with open(paths["png69"], "wb") as f:
        f.write(png(15000, 15000, 16, 6, bytes(12)))
    paths["pam75"] = os.path.join(folder, "declares_15000.pam")
    with open(paths["pam75"], "wb") as f:
        f.write(b"P7\nWIDTH 15000\nHEIGHT 15000\nDEPTH 4\nMAXVAL 65535\n"
                b"TUPLTYPE RGB_ALPHA\nENDHDR\n")
    paths["gray"] = os.path.join(folder, "zero_gray_10000.png")
    packer = zlib.compressobj(9)
    row = bytes(10001)
    idat = b"".join(packer.compress(row) for _ in range(10000)) + packer.flush()
    with open(paths["gray"], "wb") as f:
        f.write(png(10000, 10000, 8, 0, idat))
    paths["fifo"] = os.path.join(folder, "layer_fifo.pam")
    os.mkfifo(paths["fifo"])
    return paths


def run(command, args, folder, timeout):
    limit = int(float(os.environ.get("METRONOVA_BENCH_AS_GB", "16")) * (1 << 30))

    def cap():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    out = os.path.join(folder, "out.png")
    start = time.monotonic()
    child = subprocess.Popen([command, "render"] + args + ["-o", out], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, preexec_fn=cap)
    while True:
        pid, status, usage = os.wait4(child.pid, os.WNOHANG)
        if pid != 0:
            break
        if time.monotonic() - start > timeout:
            child.kill()
            pid, status, usage = os.wait4(child.pid, 0)
            break
        time.sleep(0.01)
    seconds = time.monotonic() - start
    message = child.stderr.read().decode(errors="replace").strip()
    child.returncode = os.waitstatus_to_exitcode(status)
    leftovers = [n for n in os.listdir(folder) if n.startswith(".") or n == "out.png"]
    for name in leftovers:
        os.remove(os.path.join(folder, name))
    if os.WIFSIGNALED(status):
        outcome = "killed by %s" % signal.Signals(os.WTERMSIG(status)).name
    else:
        outcome = "exit %d" % os.WEXITSTATUS(status)
    left = [n for n in leftovers if n != "out.png"]
    if left:
        outcome += ", left " + " ".join(left)
    return usage.ru_maxrss / 1024.0, seconds, outcome, message.splitlines()[-1] if message else ""


def main():
    args = sys.argv[1:]
    big = "--big" in args
    commands = [a for a in args if a != "--big"]
    if not 1 <= len(commands) <= 2:
        print(__doc__, file=sys.stderr)
        return 2
    timeout = float(os.environ.get("METRONOVA_BENCH_TIMEOUT", "300"))
    with tempfile.TemporaryDirectory(prefix="metronova_hostile_") as folder:
        paths = make_inputs(folder)
        cases = [
            ("69-byte PNG, 15000x15000", ["--layer", paths["png69"]], timeout),
            ("75-byte PAM header", ["--layer", paths["pam75"]], timeout),
            ("97 KB zero 10000x10000 PNG", ["--layer", paths["gray"]], timeout),
            ("--layer 30000x30000 --depth 16", ["--layer", "30000x30000", "--depth", "16"], timeout),
            ("--layer 30000x30000 --depth 32", ["--layer", "30000x30000", "--depth", "32"], timeout),
            ("--layer FIFO", ["--layer", paths["fifo"]], 5.0),
        ]
        if big:
            cases.append(("--layer 30000x30000 --depth 8", ["--layer", "30000x30000"], timeout))
        for name, case_args, case_timeout in cases:
            results = [run(c, case_args, folder, case_timeout) for c in commands]
            line = "%-32s" % name
            for peak, seconds, outcome, _ in results:
                line += " | %8.0f MB %7.2f s  %-14s" % (peak, seconds, outcome)
            if len(results) == 2:
                line += " | memory x%.1f, time x%.1f" % (
                    results[1][0] / max(results[0][0], 1e-9),
                    results[1][1] / max(results[0][1], 1e-9))
            print(line)
            for _, _, _, message in results:
                if message:
                    print("    " + message[:200])
    return 0


if __name__ == "__main__":
    sys.exit(main())
