#!/bin/sh
# Our render benchmark side by side with the cairo peer drawing the same dial, in one run on one
# machine state: cairo (one thread, with text) at 1920x1080 Size 200 and 1000 and at 3840x2160
# Size 400 and 2000, then every benchmark of bench/render_bench.cpp, then cairo again; each cairo
# figure is the mean of its two medians. The peer lives outside the repository, in
# ../shared/peers/cairo-dial (beside the clone); its frames are drawn by its own code, built here
# into bench/cairo/cairo_frame_cpu.cpp, which times them in CPU time as well as wall clock. When
# the peer (or libcairo2-dev) is missing the script says so in one line and times ours alone.
#
# Prints, per frame size: ours in wall clock (the host's worker threads) and in CPU time (all
# threads summed), CPU per empty and per dial pixel; cairo's frame; the ratios ours/cairo in wall
# clock (ours on 2 threads, cairo on 1) and in CPU time; then 1 thread against 2, and the floor
# of the host's pixel loop.
#
# Usage: bench/compare_with_cairo.sh [BUILD_DIR]   (default build/render; configured as a
#        Release build with -DMETRONOVA_BENCH=ON when it does not exist yet)
# Needs python3. Run it on an otherwise idle machine: while other sessions keep the cores busy,
# wall-clock figures swing and the kernel's per-session scheduling (sched_autogroup) gives this
# process about one core's share however many threads it runs; CPU time is steadier.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/render}
peer=$root/../shared/peers/cairo-dial
frames=${FRAMES:-60}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMETRONOVA_BENCH=ON >/dev/null
fi
cmake --build "$build" --target render_bench >/dev/null
build=$(cd "$build" && pwd)

with_peer=1
if [ ! -f "$peer/peer_cairo.cpp" ]; then
  echo "compare_with_cairo.sh: no cairo peer at $peer; timing ours alone"
  with_peer=0
elif ! pkg-config --exists cairo 2>/dev/null; then
  echo "compare_with_cairo.sh: the cairo peer needs libcairo2-dev (pkg-config finds no cairo); timing ours alone"
  with_peer=0
elif ! ${CXX:-g++} -std=c++20 -O2 -march=x86-64-v2 -pthread \
    "-DPEER_SOURCE=\"$peer/peer_cairo.cpp\"" "$root/bench/cairo/cairo_frame_cpu.cpp" \
    -o "$build/cairo_frame_cpu" $(pkg-config --cflags --libs cairo) >/dev/null 2>&1; then
  echo "compare_with_cairo.sh: the cairo peer at $peer did not build; timing ours alone"
  with_peer=0
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cairo() {
  [ "$with_peer" = 1 ] || return 0
  for frame in "1920 1080 200" "1920 1080 1000" "3840 2160 400" "3840 2160 2000"; do
    set -- $frame
    "$build/cairo_frame_cpu" --width "$1" --height "$2" --size "$3" --frames "$frames" --text \
      >> "$out/cairo.csv"
  done
}
cairo
"$build/bin/render_bench" --benchmark_format=json --benchmark_out="$out/ours.json" \
  --benchmark_out_format=json > /dev/null
cairo

python3 - "$out" <<'PY'
import json, os, sys
out = sys.argv[1]
cairo = {}  # (w, h, size) -> [(cpu ms, wall ms)] of both cairo runs
path = os.path.join(out, "cairo.csv")
if os.path.exists(path):
    for line in open(path):
        f = line.strip().split(",")
        if f[0] == "CAIRO":
            cairo.setdefault((int(f[1]), int(f[2]), int(float(f[3]))), []).append(
                (float(f[5]), float(f[6])))
frames, loops, bare = {}, {}, None
for b in json.load(open(os.path.join(out, "ours.json")))["benchmarks"]:
    parts = b["name"].split("/")  # Frame/8bit/1920x1080/size:200/threads:2/...
    if parts[0] == "Frame":
        w, h = map(int, parts[2].split("x"))
        key = (parts[1], w, h, int(parts[3].split(":")[1]), int(parts[4].split(":")[1]))
        frames[key] = b
    elif parts[0] == "HostLoop":
        loops[parts[1]] = b["ns_per_pixel"]
    elif parts[0] == "BareCalls":
        bare = b["ns_per_pixel"]

def ours_line(depth, w, h, size, threads):
    b = frames[(depth, w, h, size, threads)]
    return (f"ours  {depth:>5} {w}x{h} Size {size:>4} on {threads} thread{'s' if threads > 1 else ' '}:"
            f" {b['median_frame_ms']:8.3f} ms wall, {b['cpu_frame_ms']:8.3f} ms CPU;"
            f" CPU per pixel {b['ns_per_dial_pixel']:6.1f} ns dial, {b['ns_per_empty_pixel']:5.2f} ns empty")

for key in sorted(frames, key=lambda k: (k[1] * k[2], k[3], -k[4], int(k[0][:-3]))):
    print(ours_line(*key))
print()
for (depth, w, h, size, threads), b in sorted(frames.items(), key=lambda i: (i[0][1] * i[0][2], i[0][3], int(i[0][0][:-3]))):
    if threads != 2 or (w, h, size) not in cairo:
        continue
    runs = cairo[(w, h, size)]
    c_cpu = sum(r[0] for r in runs) / len(runs)
    c_wall = sum(r[1] for r in runs) / len(runs)
    print(f"{w}x{h} Size {size:>4} {depth:>5}: cairo {c_wall:7.3f} ms wall, {c_cpu:7.3f} ms CPU"
          f" (1 thread)  ours/cairo {b['median_frame_ms'] / c_wall:5.2f} wall"
          f" (ours on 2 threads), {b['cpu_frame_ms'] / c_cpu:5.2f} CPU")
print()
for size in (200, 1000):
    one, two = frames.get(("8bit", 1920, 1080, size, 1)), frames.get(("8bit", 1920, 1080, size, 2))
    if one and two:
        print(f"1920x1080 Size {size:>4} 8-bit: 1 thread {one['median_frame_ms']:7.3f} ms,"
              f" 2 threads {two['median_frame_ms']:7.3f} ms wall: speed-up"
              f" {one['median_frame_ms'] / two['median_frame_ms']:4.2f}; CPU"
              f" {one['cpu_frame_ms']:7.3f} / {two['cpu_frame_ms']:7.3f} ms")
print("host loop floor (a pixel function that does nothing, 1 thread, CPU): " +
      ", ".join(f"{d} {ns * 1e9 if ns < 1e-3 else ns:.2f} ns" for d, ns in sorted(loops.items(), key=lambda i: int(i[0][:-3]))))
if bare is not None:
    print(f"bare calls (the same function through a pointer by the plainest loop, no host): "
          f"{bare * 1e9 if bare < 1e-3 else bare:.2f} ns per pixel")
PY
