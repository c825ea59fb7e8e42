#!/usr/bin/env python3
"""Writes src/effect/dial/glyph_tables.cpp, the outline tables of the readout font.

Usage: make_glyph_tables.py [output.cpp]   (default: the file in the source tree)

The outlines are drawn in outlines.py; this script fixes their orientation, fits each glyph to its
metric box, rounds the vertices, checks the tables' invariants and writes the C++ file.
"""

import math
import os
import re
import struct
import sys

sys.dont_write_bytecode = True  # keep the source tree clean

import geometry  # noqa: E402
import outlines  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "src", "effect", "dial", "glyph_tables.cpp")
HEADER = os.path.join(HERE, "..", "..", "src", "effect", "dial", "glyph_font.h")

DECIMALS = 4

# Height of the horizontal bands the coverage sorts each glyph's edges into, in glyph units.
BAND_HEIGHT = 0.02


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def orient(contours):
    """Outer contours (even nesting depth) clockwise, holes counter-clockwise, y up."""
    out = []
    for i, c in enumerate(contours):
        depth = 0
        x, y = c[0]
        for j, other in enumerate(contours):
            if j != i and geometry.point_in_poly(x, y, other):
                depth += 1
        area = geometry.signed_area(c)
        want_ccw = depth % 2 == 1
        if (area > 0) != want_ccw:
            c = [c[0]] + c[1:][::-1]
        out.append(c)
    return out


def fit(contours, box):
    """Map the outline's extremes onto the metric box exactly (a tiny affine stretch)."""
    xs = [p[0] for c in contours for p in c]
    ys = [p[1] for c in contours for p in c]
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    bx0, by0, bx1, by1 = box
    sx = (bx1 - bx0) / (x1 - x0)
    sy = (by1 - by0) / (y1 - y0)
    stretch = (sx, sy)
    fitted = [[(bx0 + (x - x0) * sx, by0 + (y - y0) * sy) for (x, y) in c] for c in contours]
    return fitted, stretch


def round_contour(c):
    out = []
    for (x, y) in c:
        p = (round(x, DECIMALS) + 0.0, round(y, DECIMALS) + 0.0)
        if out and out[-1] == p:
            continue
        out.append(p)
    while len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return geometry.simplify(out, tol=0.0)


def fmt(v):
    s = "%.*f" % (DECIMALS, v)
    s = s.rstrip("0")
    if s.endswith("."):
        s += "0"
    if s in ("-0.0",):
        s = "0.0"
    return s + "f"


def build():
    glyphs = []
    for (char, box, draw) in outlines.GLYPHS:
        result = draw()
        exact = getattr(draw, "exact", False)
        if not result:
            glyphs.append((char, box, [], (1.0, 1.0)))
            continue
        contours = orient(result)
        stretch = (1.0, 1.0)
        if not exact:
            contours, stretch = fit(contours, box)
        contours = [round_contour(c) for c in contours]
        glyphs.append((char, box, contours, stretch))
    return glyphs


def check(glyphs):
    for (char, box, contours, _) in glyphs:
        name = repr(char)
        if not contours:
            assert box == (0, 0, 0, 0), name
            continue
        xs = [f32(p[0]) for c in contours for p in c]
        ys = [f32(p[1]) for c in contours for p in c]
        got = (min(xs), min(ys), max(xs), max(ys))
        want = tuple(f32(v) for v in box)
        assert got == want, "%s bounds %r != %r" % (name, got, want)
        for c in contours:
            assert len(c) >= 3, name
            for i in range(len(c)):
                assert (f32(c[i][0]), f32(c[i][1])) != (f32(c[i - 1][0]), f32(c[i - 1][1])), name
        # Orientation survives rounding.
        for i, c in enumerate(contours):
            depth = sum(1 for j, o in enumerate(contours)
                        if j != i and geometry.point_in_poly(c[0][0], c[0][1], o))
            area = geometry.signed_area(c)
            assert (area > 0) == (depth % 2 == 1), "%s contour %d orientation" % (name, i)


def band_of(y, origin, scale, count):
    """The band holding glyph y, exactly as GlyphCoverage computes it (IEEE doubles both)."""
    k = (y - origin) * scale
    if not k > 0:
        return 0
    if k >= count - 1:
        return count - 1
    return int(k)


def segments(glyphs):
    """For every vertex, the edge that ends at it: (ax, ay, bx, by) from the vertex before it in
    its contour (the last one for the first)."""
    out = []
    for (_, _, contours, _) in glyphs:
        for c in contours:
            for i in range(len(c)):
                a, b = c[i - 1], c[i]
                out.append((f32(a[0]), f32(a[1]), f32(b[0]), f32(b[1])))
    return out


def bands(glyphs):
    """For each glyph its band layout (origin, scale, first band, band count) and for each band the
    edges whose y extent reaches into it, by the index of the vertex each ends at: every edge a
    horizontal line through the band can cross, and every edge within any vertical distance of a
    point whose band range covers it."""
    layout, starts, edges = [], [], []
    point_start = 0
    for (_, box, contours, _) in glyphs:
        if not contours:
            layout.append((0.0, 0.0, len(starts), 0))
            continue
        y0, y1 = f32(box[1]), f32(box[3])
        count = max(1, math.ceil((y1 - y0) / BAND_HEIGHT - 1e-9))
        scale = count / (y1 - y0)
        members = [[] for _ in range(count)]
        begin = point_start
        for c in contours:
            n = len(c)
            for i in range(n):
                a, b = (i - 1) % n, i
                lo = min(f32(c[a][1]), f32(c[b][1]))
                hi = max(f32(c[a][1]), f32(c[b][1]))
                for k in range(band_of(lo, y0, scale, count), band_of(hi, y0, scale, count) + 1):
                    members[k].append(begin + b)
            begin += n
        layout.append((y0, scale, len(starts), count))
        for m in members:
            starts.append(len(edges))
            edges += m
        point_start = begin
    starts.append(len(edges))
    assert len(edges) < 65536 and len(starts) < 65536
    return layout, starts, edges


def write(glyphs, path):
    lines = []
    w = lines.append
    w("// Generated by tools/glyphs/make_glyph_tables.py from the outlines in tools/glyphs/outlines.py.")
    w("// Do not edit by hand: change the outlines and run the script again.")
    w("//")
    w("// Glyph units, x to the right, y up, baseline at y = 0. Outer contours run clockwise, holes")
    w("// counter-clockwise; the coverage fills them with the even-odd rule.")
    w('#include "effect/dial/glyph_font.h"')
    w("")
    w("namespace metronova {")
    w("")
    point_total = sum(len(c) for (_, _, cs, _) in glyphs for c in cs)
    contour_total = sum(len(cs) for (_, _, cs, _) in glyphs)
    w("const GlyphPoint glyph_points[kGlyphPointCount] = {")
    for (char, _, contours, _) in glyphs:
        label = "space" if char == " " else char
        for k, c in enumerate(contours):
            w("    // '%s' contour %d" % (label, k))
            row = []
            for (x, y) in c:
                row.append("{%s, %s}" % (fmt(x), fmt(y)))
                if len(row) == 4:
                    w("    " + ", ".join(row) + ",")
                    row = []
            if row:
                w("    " + ", ".join(row) + ",")
    w("};")
    w("const int glyph_point_total = kGlyphPointCount;")
    w("")
    w("// point_start, point_count, contour_start, contour_count, advance, xmin, ymin, xmax, ymax")
    w("const GlyphRecord glyph_records[kGlyphCount] = {")
    point_start = 0
    contour_start = 0
    ends = []
    for (char, box, contours, _) in glyphs:
        count = sum(len(c) for c in contours)
        label = "space" if char == " " else char
        w("    {%d, %d, %d, %d, %s, %s, %s, %s, %s},  // '%s'" % (
            point_start, count, contour_start, len(contours), fmt(outlines.ADVANCE),
            fmt(box[0]), fmt(box[1]), fmt(box[2]), fmt(box[3]), label))
        end = 0
        glyph_ends = []
        for c in contours:
            end += len(c)
            glyph_ends.append(end)
        ends.append((label, glyph_ends))
        point_start += count
        contour_start += len(contours)
    w("};")
    w("")
    w("// Exclusive end of each contour, counted from its glyph's point_start.")
    w("const uint16_t contour_ends[kContourEndCount] = {")
    for (label, glyph_ends) in ends:
        if glyph_ends:
            w("    " + ", ".join(str(e) for e in glyph_ends) + ",  // '%s'" % label)
    w("};")
    w("const int contour_end_total = kContourEndCount;")
    w("")
    table = [-1] * 128
    for index, (char, _, _, _) in enumerate(glyphs):
        table[ord(char)] = index
    w("// Glyph index per 7-bit character code, -1 where the font has no glyph.")
    w("const int8_t ascii_to_glyph[128] = {")
    for row in range(0, 128, 16):
        w("    " + ", ".join("%d" % v for v in table[row:row + 16]) + ",")
    w("};")
    w("")
    w("// The edge ending at each vertex of glyph_points, from the vertex before it in its contour:")
    w("// ax, ay, bx, by.")
    w("const GlyphSegment glyph_segments[kGlyphPointCount] = {")
    for seg in segments(glyphs):
        w("    {%r, %r, %r, %r}," % seg)
    w("};")
    w("")
    layout, starts, edges = bands(glyphs)
    w("// The edges of each glyph sorted into horizontal bands: band k of a glyph spans glyph y from")
    w("// origin + k / scale to origin + (k + 1) / scale and lists every edge whose y extent reaches")
    w("// into it, by its index in glyph_segments.")
    w("// origin, scale, first band, band count")
    w("const GlyphBandLayout glyph_band_layouts[kGlyphCount] = {")
    for (char, _, _, _), (origin, scale, first, count) in zip(glyphs, layout):
        label = "space" if char == " " else char
        w("    {%r, %r, %d, %d},  // '%s'" % (origin, scale, first, count, label))
    w("};")
    w("const uint16_t glyph_band_starts[kGlyphBandCount + 1] = {")
    for row in range(0, len(starts), 12):
        w("    " + ", ".join(str(v) for v in starts[row:row + 12]) + ",")
    w("};")
    w("const uint16_t glyph_band_edges[kGlyphBandEdgeCount] = {")
    for row in range(0, len(edges), 12):
        w("    " + ", ".join(str(e) for e in edges[row:row + 12]) + ",")
    w("};")
    w("")
    w("static_assert(kGlyphPointCount == %d, \"glyph_points and its count disagree\");" % point_total)
    w("static_assert(kGlyphBandCount == %d, \"glyph_band_starts and its count disagree\");" %
      (len(starts) - 1))
    w("static_assert(kGlyphBandEdgeCount == %d, \"glyph_band_edges and its count disagree\");" %
      len(edges))
    w("static_assert(kContourEndCount == %d, \"contour_ends and its count disagree\");" % contour_total)
    w("")
    w("}  // namespace metronova")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return point_total, contour_total, len(starts) - 1, len(edges)


def update_header(points, contours, band_count, band_edges):
    """Keep the table sizes declared in glyph_font.h in step with the outlines."""
    with open(HEADER) as f:
        text = f.read()
    new = re.sub(r"constexpr int kGlyphPointCount = \d+;",
                 "constexpr int kGlyphPointCount = %d;" % points, text)
    new = re.sub(r"constexpr int kContourEndCount = \d+;",
                 "constexpr int kContourEndCount = %d;" % contours, new)
    new = re.sub(r"constexpr int kGlyphBandCount = \d+;",
                 "constexpr int kGlyphBandCount = %d;" % band_count, new)
    new = re.sub(r"constexpr int kGlyphBandEdgeCount = \d+;",
                 "constexpr int kGlyphBandEdgeCount = %d;" % band_edges, new)
    if new != text:
        with open(HEADER, "w") as f:
            f.write(new)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    glyphs = build()
    check(glyphs)
    points, contours, band_count, band_edges = write(glyphs, out)
    if len(sys.argv) <= 1:
        update_header(points, contours, band_count, band_edges)
    for (char, _, cs, stretch) in glyphs:
        if abs(stretch[0] - 1) > 0.01 or abs(stretch[1] - 1) > 0.01:
            print("note: %r stretched by %.4f x %.4f to fit its box" % (char, *stretch))
    print("%s: %d points, %d contours, %d bands holding %d edges" % (
        os.path.normpath(out), points, contours, band_count, band_edges))
    largest = max(glyphs, key=lambda g: sum(len(c) for c in g[2]))
    print("largest glyph %r: %d points" % (largest[0], sum(len(c) for c in largest[2])))


if __name__ == "__main__":
    main()
