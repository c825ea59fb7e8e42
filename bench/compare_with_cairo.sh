#!/bin/sh
# Our render benchmark side by side with the cairo peer (../shared/peers/cairo-dial, built with
# its build.sh into the build folder), in the same run, on the same machine state:
#   cairo Size 200 and 1000 (one thread, with text), our frames at 8, 16 and 32 bits (the host's
#   worker threads), cairo again; the cairo figure is the mean of its two medians.
# Prints the frame medians (wall clock; ours also in CPU time over all its threads) and the ratios
# ours/cairo at 8 bits and 16/32-bit against 8-bit, all from wall-clock medians.
#
# Usage: bench/compare_with_cairo.sh [BUILD_DIR]   (default build/render; configured as a
#        Release build with -DMETRONOVA_BENCH=ON when it does not exist yet)
# Needs the cairo development files (Debian libcairo2-dev), pkg-config and python3.
# Run it on an otherwise idle machine: while other sessions keep the cores busy, the kernel's
# per-session scheduling (sched_autogroup) gives this process about one core's share however many
# threads it runs, and the two-thread figures are then one-core figures.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/render}
peer=$root/../shared/peers/cairo-dial
frames=${FRAMES:-60}

if ! pkg-config --exists cairo; then
  echo "compare_with_cairo.sh: the cairo peer needs libcairo2-dev (pkg-config finds no cairo)" >&2
  exit 2
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRONOVA_BENCH=ON
fi
cmake --build "$build" --target render_bench
sh "$peer/build.sh" "$build/peer_cairo"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cairo() {
  "$build/peer_cairo" --width 1920 --height 1080 --size "$1" --frames "$frames" --threads 1 --text \
    | tee "$out/cairo_$1_$2.txt" | grep -E "^peer_cairo|cairo frame"
}
cairo 200 a
cairo 1000 a
"$build/bin/render_bench" --benchmark_filter='^Frame/' --benchmark_format=json \
  --benchmark_out="$out/ours.json" --benchmark_out_format=json > /dev/null
cairo 200 b
cairo 1000 b

python3 - "$out" <<'PY'
import json, sys
out = sys.argv[1]
def cairo_ms(size):
    ms = []
    for run in "ab":
        for line in open(f"{out}/cairo_{size}_{run}.txt"):
            if line.startswith("RESULT,"):
                ms.append(float(line.split(",")[9]))  # frame median
    return sum(ms) / len(ms)
ours = {}
threads = 0
for b in json.load(open(f"{out}/ours.json"))["benchmarks"]:
    name = b["name"].split("/")[1]  # e.g. 8bit_size200
    depth, size = name.split("_size")
    ours[(depth, int(size))] = b["median_frame_ms"]
    threads = int(b["threads"])
    print(f"ours  {depth:>5} Size {size:>4}: {b['median_frame_ms']:8.3f} ms/frame "
          f"({b['cpu_frame_ms']:7.3f} ms CPU on {threads} threads), CPU per pixel: "
          f"{b['ns_per_dial_pixel']:6.1f} ns dial, {b['ns_per_empty_pixel']:5.2f} ns empty")
for size in (200, 1000):
    c = cairo_ms(size)
    o8 = ours[("8bit", size)]
    print(f"Size {size:>4}: cairo {c:7.3f} ms (1 thread), ours 8-bit {o8:7.3f} ms ({threads} threads)"
          f"  ours/cairo {o8 / c:5.2f}  16/8-bit {ours[('16bit', size)] / o8:4.2f}"
          f"  32/8-bit {ours[('32bit', size)] / o8:4.2f}")
PY
