#!/bin/sh
# Instructions the effect module executes per 1920x1080 frame, counted by callgrind: a figure
# that, unlike the timings of compare_with_cairo.sh, does not move with the machine's load. For
# each depth, bench/frame_instructions renders six frames through the reference host on one
# thread; callgrind counts only those frames, and only the instructions within the module's own
# object (its setup, its plan and its pixel functions; not the host's loop around them) go into
# the figure.
#
# Usage: bench/frame_instructions.sh [BUILD_DIR [SIZE]]   (default build/linux, Size 1000)
# Needs valgrind and python3; takes about a minute a depth.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
size=${2:-1000}
command -v valgrind >/dev/null || { echo "frame_instructions.sh: valgrind is not installed" >&2; exit 1; }
cmake --build "$build" --target frame_instructions >/dev/null
build=$(cd "$build" && pwd)

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for depth in 8 16 32; do
  frames=$(valgrind --tool=callgrind --callgrind-out-file="$out/$depth.out" --collect-atstart=no \
    "--toggle-collect=*RenderCountedFrames*" "$build/bin/frame_instructions" "$size" "$depth" \
    2>"$out/$depth.log") || { cat "$out/$depth.log" >&2; exit 1; }
  echo "$depth $frames" >> "$out/runs"
done

python3 - "$out" "$size" <<'PY'
import os, re, sys
out, size = sys.argv[1], sys.argv[2]

def module_instructions(path):
    """Self cost (Ir) of the functions whose object is the effect module."""
    names = {}  # compressed object ids of "ob=(N) name"
    def object_name(field):
        m = re.match(r"\((\d+)\)\s*(.*)", field)
        if not m:
            return field
        if m.group(2):
            names[m.group(1)] = m.group(2)
        return names.get(m.group(1), "")
    current, total, skip_next, positions = "", 0, False, 1
    for line in open(path):
        if line.startswith("positions:"):
            positions = len(line.split()) - 1  # "line", or "instr line" and the like
        elif line.startswith("ob="):
            current = object_name(line[3:].strip())
        elif line.startswith("cob="):
            object_name(line[4:].strip())  # may introduce a name
        elif line.startswith("calls="):
            skip_next = True  # the next cost line is the call's inclusive cost
        elif line[:1].isdigit() or line[:1] in "+-*":
            if skip_next:
                skip_next = False
            elif "ZT_Metronova" in os.path.basename(current):
                fields = line.split()
                if len(fields) > positions:
                    total += int(fields[positions])
    return total

for line in open(os.path.join(out, "runs")):
    depth, frames = line.split()
    n = module_instructions(os.path.join(out, depth + ".out"))
    print(f"effect instructions per 1920x1080 Size {size} frame, {depth:>2}-bit:"
          f" {n / int(frames) / 1e6:8.2f} M (mean of {frames} frames)")
PY
