"""Plane geometry for drawing the readout font: flattened ovals and arcs, stroked segments, and
boolean combination of filled regions into clean even-odd outlines.

Coordinates are glyph units, x to the right, y up. An outline is a list of contours; a contour is
a list of (x, y) vertices, closed implicitly. Outer contours run clockwise, holes counter-clockwise.

Regions are small expression trees:
  ("poly", points)            a simple polygon (either orientation)
  ("or", r1, r2, ...)         union
  ("and", r1, r2, ...)        intersection
  ("sub", r1, r2, ...)        r1 minus the others
The outline of a region is found by splitting every polygon edge at every crossing, keeping the
pieces that have ink on exactly one side and chaining them with the ink on their right.
"""

import math

# Largest allowed gap between a flattened curve and the true curve, in glyph units. At a text
# height of 200 pixels one glyph unit is 270 pixels, so this stays near a fifth of a pixel.
FLATTEN_TOLERANCE = 0.0006


def segments_for(radius, sweep, tolerance=FLATTEN_TOLERANCE):
    """Number of chords needed for an arc of the given radius and sweep (radians)."""
    if radius <= tolerance:
        return 1
    step = 2.0 * math.acos(1.0 - tolerance / radius)
    return max(1, math.ceil(abs(sweep) / step))


def arc(cx, cy, rx, ry, a0, a1, n=None):
    """Points on an elliptic arc from angle a0 to a1 (degrees, counter-clockwise positive),
    both ends included."""
    if n is None:
        n = segments_for(max(rx, ry), math.radians(a1 - a0))
    pts = []
    for i in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * i / n)
        pts.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return pts


def oval(cx, cy, rx, ry, n=None, start=-90.0):
    """Closed clockwise ellipse, starting at angle `start`. n is rounded up to a multiple of 4 so
    the four extreme points are vertices."""
    if n is None:
        n = segments_for(max(rx, ry), 2 * math.pi)
    n = (n + 3) // 4 * 4
    pts = arc(cx, cy, rx, ry, start, start - 360.0, n)
    return pts[:-1]


def stadium(cx, y0, y1, rx, ry, quarter):
    """Closed clockwise oval made of two half ellipses of radii rx, ry joined by vertical
    sides; the half ellipses are centered at (cx, y0) (bottom) and (cx, y1) (top). Each quarter
    arc has `quarter` chords. Starts at the bottom point."""
    pts = []
    pts += arc(cx, y0, rx, ry, -90, -180, quarter)          # bottom to left
    pts += arc(cx, y1, rx, ry, 180, 0, 2 * quarter)         # left, over the top, to right
    pts += arc(cx, y0, rx, ry, 0, -90, quarter)[:-1]        # right down to the bottom
    return pts


def rect(x0, y0, x1, y1):
    return [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]


def seg_quad(p, q, width):
    """Rectangle of the given width around segment p-q (butt ends)."""
    dx, dy = q[0] - p[0], q[1] - p[1]
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return [(p[0] + nx, p[1] + ny), (q[0] + nx, q[1] + ny), (q[0] - nx, q[1] - ny),
            (p[0] - nx, p[1] - ny)]


def P(points):
    return ("poly", list(points))


def OR(*r):
    return ("or",) + r


def AND(*r):
    return ("and",) + r


def SUB(*r):
    return ("sub",) + r


def ring(cx, cy, rx, ry, w_x, w_y, n_outer=None, n_inner=None):
    """Elliptic ring with horizontal stroke w_x (at the sides) and vertical stroke w_y."""
    return SUB(P(oval(cx, cy, rx, ry, n_outer)), P(oval(cx, cy, rx - w_x, ry - w_y, n_inner)))


def point_in_poly(x, y, pts):
    inside = False
    n = len(pts)
    ax, ay = pts[n - 1]
    for i in range(n):
        bx, by = pts[i]
        if (by > y) != (ay > y):
            xc = (ax - bx) * (y - by) / (ay - by) + bx
            if xc > x:
                inside = not inside
        ax, ay = bx, by
    return inside


def region_contains(region, x, y):
    kind = region[0]
    if kind == "poly":
        return point_in_poly(x, y, region[1])
    if kind == "or":
        return any(region_contains(r, x, y) for r in region[1:])
    if kind == "and":
        return all(region_contains(r, x, y) for r in region[1:])
    if kind == "sub":
        return region_contains(region[1], x, y) and not any(
            region_contains(r, x, y) for r in region[2:])
    raise ValueError(kind)


def region_polys(region, out):
    if region[0] == "poly":
        out.append(region[1])
    else:
        for r in region[1:]:
            region_polys(r, out)
    return out


class _PointPool:
    """Merges points closer than a tolerance so that pieces chain up exactly."""

    def __init__(self, tol=1e-9):
        self.tol = tol
        self.cell = 1e-7
        self.grid = {}
        self.points = []

    def add(self, p):
        gx, gy = int(math.floor(p[0] / self.cell)), int(math.floor(p[1] / self.cell))
        for i in (gx - 1, gx, gx + 1):
            for j in (gy - 1, gy, gy + 1):
                for idx in self.grid.get((i, j), ()):
                    q = self.points[idx]
                    if abs(q[0] - p[0]) <= self.tol and abs(q[1] - p[1]) <= self.tol:
                        return idx
        idx = len(self.points)
        self.points.append(p)
        self.grid.setdefault((gx, gy), []).append(idx)
        return idx


def outline(region):
    """Even-odd outline of a region: clockwise outer contours, counter-clockwise holes."""
    segs = []
    for poly in region_polys(region, []):
        n = len(poly)
        for i in range(n):
            a, b = poly[i], poly[(i + 1) % n]
            if a != b:
                segs.append((a, b))
    params = [[0.0, 1.0] for _ in segs]
    eps = 1e-12
    for i in range(len(segs)):
        (ax, ay), (bx, by) = segs[i]
        rx, ry = bx - ax, by - ay
        minx_i, maxx_i = min(ax, bx), max(ax, bx)
        miny_i, maxy_i = min(ay, by), max(ay, by)
        for j in range(i + 1, len(segs)):
            (cx, cy), (dx_, dy_) = segs[j]
            if (max(cx, dx_) < minx_i - 1e-9 or min(cx, dx_) > maxx_i + 1e-9
                    or max(cy, dy_) < miny_i - 1e-9 or min(cy, dy_) > maxy_i + 1e-9):
                continue
            sx, sy = dx_ - cx, dy_ - cy
            den = rx * sy - ry * sx
            len_r = math.hypot(rx, ry)
            len_s = math.hypot(sx, sy)
            if abs(den) > 1e-12 * len_r * len_s:
                t = ((cx - ax) * sy - (cy - ay) * sx) / den
                u = ((cx - ax) * ry - (cy - ay) * rx) / den
                if -eps <= t <= 1 + eps and -eps <= u <= 1 + eps:
                    params[i].append(min(1.0, max(0.0, t)))
                    params[j].append(min(1.0, max(0.0, u)))
            else:
                # Parallel: split each at the other's endpoints when they are collinear.
                dist = abs((cx - ax) * ry - (cy - ay) * rx) / len_r
                if dist > 1e-9:
                    continue
                for (px, py) in ((cx, cy), (dx_, dy_)):
                    t = ((px - ax) * rx + (py - ay) * ry) / (len_r * len_r)
                    if 0 < t < 1:
                        params[i].append(t)
                for (px, py) in ((ax, ay), (bx, by)):
                    u = ((px - cx) * sx + (py - cy) * sy) / (len_s * len_s)
                    if 0 < u < 1:
                        params[j].append(u)
    pool = _PointPool()
    pieces = set()
    for (seg, ts) in zip(segs, params):
        (ax, ay), (bx, by) = seg
        ts = sorted(set(ts))
        ids = []
        for t in ts:
            idx = pool.add((ax + (bx - ax) * t, ay + (by - ay) * t))
            if not ids or ids[-1] != idx:
                ids.append(idx)
        for k in range(len(ids) - 1):
            a, b = ids[k], ids[k + 1]
            pieces.add((min(a, b), max(a, b)))
    pts = pool.points
    nxt = {}
    for (a, b) in pieces:
        (ax, ay), (bx, by) = pts[a], pts[b]
        mx, my = (ax + bx) / 2, (ay + by) / 2
        length = math.hypot(bx - ax, by - ay)
        nx, ny = -(by - ay) / length, (bx - ax) / length  # left of a->b
        h = 1e-7
        left = region_contains(region, mx + nx * h, my + ny * h)
        right = region_contains(region, mx - nx * h, my - ny * h)
        if left == right:
            continue
        if right:
            start, end = a, b
        else:
            start, end = b, a
        if start in nxt:
            raise RuntimeError("outline branches at %r" % (pts[start],))
        nxt[start] = end
    contours = []
    while nxt:
        first = min(nxt)
        contour = [first]
        cur = nxt.pop(first)
        while cur != first:
            contour.append(cur)
            cur = nxt.pop(cur)
        contours.append(simplify([pts[i] for i in contour]))
    return [c for c in contours if len(c) >= 3]


def simplify(contour, tol=1e-9):
    """Drop repeated and collinear vertices."""
    changed = True
    c = list(contour)
    while changed and len(c) > 3:
        changed = False
        out = []
        n = len(c)
        for i in range(n):
            a, b, d = c[i - 1], c[i], c[(i + 1) % n]
            if abs(b[0] - a[0]) < tol and abs(b[1] - a[1]) < tol:
                changed = True
                continue
            cross = (b[0] - a[0]) * (d[1] - b[1]) - (b[1] - a[1]) * (d[0] - b[0])
            dot = (b[0] - a[0]) * (d[0] - b[0]) + (b[1] - a[1]) * (d[1] - b[1])
            la = math.hypot(b[0] - a[0], b[1] - a[1])
            lb = math.hypot(d[0] - b[0], d[1] - b[1])
            if abs(cross) <= 1e-9 * la * lb and dot > 0:
                changed = True
                continue
            out.append(b)
        c = out
    return c


def signed_area(contour):
    s = 0.0
    n = len(contour)
    for i in range(n):
        ax, ay = contour[i - 1]
        bx, by = contour[i]
        s += ax * by - bx * ay
    return s / 2.0  # positive = counter-clockwise (y up)


# ---------------------------------------------------------------------------------------------
# Strokes along a centerline.

# Stroke widths: verticals are a little heavier than horizontals, as in the fixed outlines.
STROKE_V = 0.12
STROKE_H = 0.11


def pen_width(tx, ty, wv=None, wh=None):
    """Width of a stroke whose direction is (tx, ty): wh when horizontal, wv when vertical."""
    wv = STROKE_V if wv is None else wv
    wh = STROKE_H if wh is None else wh
    length = math.hypot(tx, ty)
    s2 = (ty / length) ** 2
    return wh + (wv - wh) * s2


def arc_path(cx, cy, rx, ry, a0, a1, halfwidth=0.06):
    """Centerline samples of an elliptic arc, dense enough for the stroke's outer edge."""
    n = segments_for(max(rx, ry) + halfwidth, math.radians(a1 - a0))
    return arc(cx, cy, rx, ry, a0, a1, n)


def join(*paths):
    """Concatenate centerline pieces, dropping the repeated point where two pieces meet."""
    out = []
    for p in paths:
        for q in p:
            if out and math.hypot(q[0] - out[-1][0], q[1] - out[-1][1]) < 1e-9:
                continue
            out.append(q)
    return out


def extend(path, start=0.0, end=0.0):
    """Lengthen an open centerline straight along its end tangents."""
    p = list(path)
    if start:
        (ax, ay), (bx, by) = p[0], p[1]
        d = math.hypot(bx - ax, by - ay)
        p.insert(0, (ax - (bx - ax) / d * start, ay - (by - ay) / d * start))
    if end:
        (ax, ay), (bx, by) = p[-2], p[-1]
        d = math.hypot(bx - ax, by - ay)
        p.append((bx + (bx - ax) / d * end, by + (by - ay) / d * end))
    return p


def stroke(path, wv=None, wh=None):
    """Polygon around an open centerline with butt ends; the width follows the direction."""
    n = len(path)
    left, right = [], []
    for i in range(n):
        if i == 0:
            tx, ty = path[1][0] - path[0][0], path[1][1] - path[0][1]
            miter = 1.0
        elif i == n - 1:
            tx, ty = path[-1][0] - path[-2][0], path[-1][1] - path[-2][1]
            miter = 1.0
        else:
            ax, ay = path[i][0] - path[i - 1][0], path[i][1] - path[i - 1][1]
            bx, by = path[i + 1][0] - path[i][0], path[i + 1][1] - path[i][1]
            la, lb = math.hypot(ax, ay), math.hypot(bx, by)
            ax, ay, bx, by = ax / la, ay / la, bx / lb, by / lb
            tx, ty = ax + bx, ay + by
            cos_half = math.hypot(tx, ty) / 2.0
            miter = 1.0 / cos_half
        length = math.hypot(tx, ty)
        tx, ty = tx / length, ty / length
        h = pen_width(tx, ty, wv, wh) / 2.0 * miter
        nx, ny = -ty, tx
        x, y = path[i]
        left.append((x + nx * h, y + ny * h))
        right.append((x - nx * h, y - ny * h))
    return left + right[::-1]


def tangent_angle(cx, cy, rx, ry, px, py, lo, hi):
    """Angle (degrees) in [lo, hi] of the point on the ellipse whose tangent passes through
    (px, py), found by bisection."""
    def f(a):
        t = math.radians(a)
        ex, ey = cx + rx * math.cos(t), cy + ry * math.sin(t)
        dx, dy = -rx * math.sin(t), ry * math.cos(t)
        return (ex - px) * dy - (ey - py) * dx
    flo = f(lo)
    for _ in range(100):
        mid = (lo + hi) / 2
        fm = f(mid)
        if (fm > 0) == (flo > 0):
            lo, flo = mid, fm
        else:
            hi = mid
    return (lo + hi) / 2


def on_ellipse(cx, cy, rx, ry, a):
    t = math.radians(a)
    return (cx + rx * math.cos(t), cy + ry * math.sin(t))


def bisect(f, lo, hi, target, steps=80):
    """Parameter in [lo, hi] where the monotonic f reaches target."""
    flo = f(lo) - target
    for _ in range(steps):
        mid = (lo + hi) / 2
        fm = f(mid) - target
        if (fm > 0) == (flo > 0):
            lo, flo = mid, fm
        else:
            hi = mid
    return (lo + hi) / 2


def parallelogram(top_left, top_right, bottom_left, bottom_right):
    """Slanted stroke with horizontal ends (clockwise)."""
    return [bottom_left, top_left, top_right, bottom_right]
