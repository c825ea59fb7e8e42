"""The readout font's glyphs, drawn from simple geometry: ovals and elliptic rings flattened into
polylines, straight strokes as rectangles, combined with geometry.outline().

Metrics (glyph units): advance 0.6, digits and ascenders 0.73 (round shapes overshoot to 0.74 and
-0.01), x-height 0.55 (round 0.56 / -0.01), descenders -0.18. Verticals are about 0.122 wide,
horizontals about 0.112, as in the fixed outlines of 1, 4, 7, + and -.
"""

import math

from geometry import (OR, AND, SUB, P, STROKE_H, STROKE_V, arc, arc_path, bisect, extend, join,
                      on_ellipse, outline, oval, parallelogram, rect, ring, seg_quad, segments_for,
                      stadium, stroke, tangent_angle)

ADVANCE = 0.6


def exact(f):
    f.exact = True
    return f


# ---------------------------------------------------------------------------------------------
# Outlines that are fixed vertex by vertex.

@exact
def g_minus():
    return [[(0.14, 0.272), (0.14, 0.388), (0.46, 0.388), (0.46, 0.272)]]


@exact
def g_slash():
    return [[(0.06, -0.11), (0.41, 0.83), (0.54, 0.83), (0.19, -0.11)]]


@exact
def g_plus():
    return [[(0.238, 0.092), (0.238, 0.272), (0.059, 0.272), (0.059, 0.388), (0.238, 0.388),
             (0.238, 0.568), (0.362, 0.568), (0.362, 0.388), (0.541, 0.388), (0.541, 0.272),
             (0.362, 0.272), (0.362, 0.092)]]


@exact
def g_seven():
    return [[(0.158, 0), (0.425, 0.62), (0.192, 0.62), (0.192, 0.501), (0.067, 0.501),
             (0.067, 0.73), (0.56, 0.73), (0.56, 0.62), (0.295, 0)]]


@exact
def g_one():
    return [[(0.084, 0), (0.084, 0.113), (0.274, 0.113), (0.274, 0.609), (0.083, 0.469),
             (0.083, 0.609), (0.251, 0.73), (0.399, 0.73), (0.399, 0.113), (0.552, 0.113),
             (0.552, 0)]]


@exact
def g_four():
    return [[(0.382, 0), (0.382, 0.145), (0.059, 0.145), (0.059, 0.326), (0.329, 0.73),
             (0.468, 0.73), (0.179, 0.293), (0.179, 0.255), (0.382, 0.255), (0.382, 0.42),
             (0.508, 0.42), (0.508, 0)]]


# ---------------------------------------------------------------------------------------------
# Dots and the dotted zero, whose key points are fixed.

def dot(cx, y0, y1, rx, ymid=None):
    """16-vertex clockwise oval from y0 to y1, widest (rx) at ymid, starting at the bottom."""
    if ymid is None:
        ymid = (y0 + y1) / 2
    lower = arc(cx, ymid, rx, ymid - y0, -90, -180, 4)
    upper = arc(cx, ymid, rx, y1 - ymid, 180, 0, 8)
    back = arc(cx, ymid, rx, ymid - y0, 0, -90, 4)
    pts = lower + upper[1:] + back[1:-1]
    return [(round(x, 6), round(y, 6)) for (x, y) in pts]


def point_dot():
    return dot(0.3, -0.01, 0.175, 0.093, 0.082)


@exact
def g_point():
    return [point_dot()]


@exact
def g_colon():
    return [point_dot(), dot(0.3, 0.393, 0.56, 0.093)]


ZERO_STROKE_X = 0.116
ZERO_STROKE_Y = 0.108


@exact
def g_zero():
    rx, ry = 0.232, 0.218
    quarter = segments_for(rx, math.pi / 2)
    outer = stadium(0.3, 0.208, 0.522, rx, ry, quarter)
    inner_quarter = segments_for(rx - ZERO_STROKE_X, math.pi / 2)
    inner = stadium(0.3, 0.208, 0.522, rx - ZERO_STROKE_X, ry - ZERO_STROKE_Y, inner_quarter)
    center = oval(0.3, 0.367, 0.066, 0.062, 16)
    r = lambda c: [(round(x, 6), round(y, 6)) for (x, y) in c]
    return [r(outer), r(inner), r(center)]


# ---------------------------------------------------------------------------------------------
# Drawn glyphs. Each returns the outline of a region, clipped to its metric box.

SV, SH = STROKE_V, STROKE_H


def clip(char, region):
    return outline(AND(region, P(rect(*BOXES[char]))))


def stroke_poly(path, **kw):
    return P(stroke(path, **kw))


def rotated(contours, cx2, cy2):
    """Half turn: (x, y) -> (cx2 - x, cy2 - y). Keeps the orientation."""
    return [[(cx2 - x, cy2 - y) for (x, y) in c] for c in contours]


def min_x(poly):
    return min(p[0] for p in poly)


def max_x(poly):
    return max(p[0] for p in poly)


def g_two():
    cx, cy = 0.3, 0.505
    rx, ry = 0.532 - SV / 2 - cx, 0.74 - SH / 2 - cy
    b = (0.125, 0.03)
    a_t = tangent_angle(cx, cy, rx, ry, b[0], b[1], -89, 10)
    path = join(arc_path(cx, cy, rx, ry, 158, a_t), [b])
    return clip("2", OR(stroke_poly(extend(path, end=0.08)), P(rect(0.063, 0, 0.538, SH))))


def lower_bowl(x_right, x_min, y_top, start, a_end=-150.0):
    """The open lower bowl of 3 and 5: a centerline that starts with the points `start`, runs
    right along the top of an elliptic bowl from y_top and round to a terminal at a_end
    degrees. The bowl's width is chosen so that the terminal's outer corner reaches x_min."""
    y_bottom = -0.01 + SH / 2
    cy, ry = (y_bottom + y_top) / 2, (y_top - y_bottom) / 2

    def path(rx):
        cx = x_right - SV / 2 - rx
        return join(start(cx), arc_path(cx, cy, rx, ry, 90, a_end))
    rx = bisect(lambda r: min_x(stroke(path(r))), 0.12, 0.24, x_min)
    return stroke(path(rx))


def g_three():
    y_top = 0.425
    hw = 0.135
    x_left = 0.235
    bowl = lower_bowl(0.528, 0.059, y_top, lambda cx: [(x_left, y_top)])
    top = rect(0.085, 0.62, 0.5, 0.73)
    y_join = y_top - SH / 2
    diag = parallelogram((0.5 - hw, 0.73), (0.5, 0.73), (x_left, y_join), (x_left + hw, y_join))
    # Trim the bowl's top stroke along the diagonal's left edge: one straight line down to a
    # pointed corner.
    slope = (0.5 - hw - x_left) / (0.73 - y_join)
    x_at = lambda y: x_left + (y - y_join) * slope
    trim = [(x_at(y_join), y_join), (-1, y_join), (-1, 0.6), (x_at(0.6), 0.6)]
    return clip("3", SUB(OR(P(bowl), P(top), P(diag)), P(trim)))


def g_five():
    y_top = 0.43
    stem_x0 = 0.1
    bowl = lower_bowl(0.53, 0.062, y_top, lambda cx: [(stem_x0 + SV / 2, y_top)])
    stem = rect(stem_x0, y_top - SH / 2, stem_x0 + SV, 0.73)
    top = rect(stem_x0, 0.62, 0.5, 0.73)
    return clip("5", OR(P(bowl), P(stem), P(top)))


def six_outline():
    cx, cy = 0.3, 0.245
    rxo, ryo = 0.547 - cx, cy + 0.01
    bowl = ring(cx, cy, rxo, ryo, SV, SH)
    rx, ry = rxo - SV / 2, ryo - SH / 2
    q = (0.445, 0.78)
    a_t = tangent_angle(cx, cy, rx, ry, q[0], q[1], 100, 200)
    t = on_ellipse(cx, cy, rx, ry, a_t)
    diag = stroke(extend([q, t], end=0.012))
    return outline(AND(OR(bowl, P(diag)), P(rect(0.053, -0.01, 0.547, 0.73))))


def g_six():
    return six_outline()


def g_nine():
    return rotated(six_outline(), 0.6, 0.73)


def g_eight():
    lower_top = 0.435
    upper_bottom = lower_top - SH
    lo = ring(0.3, (lower_top - 0.01) / 2, 0.247, (lower_top + 0.01) / 2, SV, SH)
    up = ring(0.3, (upper_bottom + 0.74) / 2, 0.212, (0.74 - upper_bottom) / 2, SV * 0.95, SH)
    return clip("8", OR(lo, up))


# Round lower-case shapes: x-height 0.55, round strokes from -0.01 to 0.56.

def bowl_ring(x0, x1, y0=-0.01, y1=0.56, wv=SV, wh=SH):
    return ring((x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, wv, wh)


def g_o():
    return clip("o", bowl_ring(0.07, 0.53, -0.009, 0.559))


def g_b():
    return clip("b", OR(bowl_ring(0.077, 0.529), P(rect(0.077, 0, 0.077 + SV, 0.73))))


def g_p():
    return clip("p", OR(bowl_ring(0.077, 0.529), P(rect(0.077, -0.18, 0.077 + SV, 0.55))))


def g_d():
    return clip("d", OR(bowl_ring(0.071, 0.523), P(rect(0.523 - SV, 0, 0.523, 0.73))))


def g_q():
    return clip("q", OR(bowl_ring(0.071, 0.523), P(rect(0.523 - SV, -0.18, 0.523, 0.55))))


def g_a():
    return clip("a", OR(bowl_ring(0.058, 0.523), P(rect(0.523 - SV, 0, 0.523, 0.55))))


def hook_down(stem_cx, rx, ry, cy, x_cut):
    """A stem's descender turning left into a hook, cut vertically at x_cut."""
    path = join([(stem_cx, 0.3)], arc_path(stem_cx - rx, cy, rx, ry, 0, -180))
    return SUB(P(stroke(path)), P(rect(-1, -1, x_cut, 1)))


def g_g():
    x1 = 0.523
    stem_cx = x1 - SV / 2
    ry = 0.1
    cy = -0.18 + SH / 2 + ry
    hook = hook_down(stem_cx, 0.19, ry, cy, 0.12)
    return clip("g", OR(bowl_ring(0.072, x1), P(rect(x1 - SV, 0.3, x1, 0.55)), hook))


def g_c():
    # Slightly wider than the o, so that the horizontally cut terminals reach the right edge.
    x0, x1 = 0.075, 0.556
    cx, cy = (x0 + x1) / 2, 0.275
    body = bowl_ring(x0, x1)
    rxo, ryo = (x1 - x0) / 2, 0.285
    h = ryo * (1 - ((0.54 - cx) / rxo) ** 2) ** 0.5
    mouth = rect(cx, cy - h, 1, cy + h)
    return clip("c", SUB(body, P(mouth)))


def g_e():
    # The o's ring with a crossbar; the mouth below the bar is cut like the c's terminals.
    x0, x1 = 0.07, 0.53
    cx, cy = (x0 + x1) / 2, 0.275
    rxo, ryo = (x1 - x0) / 2, 0.285
    body = bowl_ring(x0, x1)
    bar_y0 = 0.235
    bar = AND(P(rect(0, bar_y0, 1, bar_y0 + SH * 0.95)), P(oval(cx, cy, rxo, ryo)))
    mouth = rect(cx, cy - 0.099, 1, bar_y0)
    return clip("e", OR(SUB(body, P(mouth)), bar))


def arch(x_left, x_right, y_top, y_spring, wv, wh):
    """Upper half of an elliptic ring between two stems (centerlines x_left, x_right)."""
    cx = (x_left + x_right) / 2
    rx = (x_right - x_left) / 2
    ry = y_top - wh / 2 - y_spring
    ring_ = ring(cx, y_spring, rx + wv / 2, ry + wh / 2, wv, wh)
    return AND(ring_, P(rect(cx - 1, y_spring, cx + 1, y_spring + 1)))


def n_shape(x0, x1, stem_top, y_spring=0.3):
    return OR(P(rect(x0, 0, x0 + SV, stem_top)), P(rect(x1 - SV, 0, x1, y_spring)),
              arch(x0 + SV / 2, x1 - SV / 2, 0.56, y_spring, SV, SH))


def g_n():
    return clip("n", n_shape(0.077, 0.525, 0.55))


def g_h():
    return clip("h", n_shape(0.077, 0.525, 0.73))


def g_u():
    n = outline(AND(n_shape(0.075, 0.525, 0.55), P(rect(0.075, 0, 0.525, 0.56))))
    return rotated(n, 0.6, 0.55)


def g_m():
    w = 0.095
    x0, x1 = 0.047, 0.553
    xm = (x0 + x1) / 2
    y_spring = 0.33
    region = OR(P(rect(x0, 0, x0 + w, 0.55)), P(rect(xm - w / 2, 0, xm + w / 2, y_spring)),
                P(rect(x1 - w, 0, x1, y_spring)),
                arch(x0 + w / 2, xm, 0.56, y_spring, w, 0.1),
                arch(xm, x1 - w / 2, 0.56, y_spring, w, 0.1))
    return clip("m", region)


def g_r():
    x0 = 0.097
    stem_cx = x0 + SV / 2
    cx, cy = 0.39, 0.3
    rx, ry = cx - stem_cx, 0.56 - SH / 2 - cy
    a = bisect(lambda a: max_x(stroke(arc_path(cx, cy, rx, ry, 180, a))), 80, 10, 0.549)
    return clip("r", OR(P(rect(x0, 0, x0 + SV, 0.55)),
                        P(stroke(arc_path(cx, cy, rx, ry, 180, a)))))


def g_f():
    stem_x0 = 0.19
    stem_cx = stem_x0 + SV / 2
    cy = 0.55
    rx, ry = 0.165, 0.73 - SH / 2 - cy
    cx = stem_cx + rx
    a = bisect(lambda a: max_x(stroke(arc_path(cx, cy, rx, ry, 180, a))), 100, 20, 0.536)
    hook = join([(stem_cx, 0)], arc_path(cx, cy, rx, ry, 180, a))
    bar = rect(0.049, 0.44, 0.49, 0.55)
    return clip("f", OR(P(stroke(hook)), P(bar)))


def tail(stem_cx, top, xmax):
    """Stem that turns right at the foot into a short tail (t and l)."""
    cy = 0.2
    rx, ry = 0.13, cy - SH / 2
    cx = stem_cx + rx
    def path(a):
        return join([(stem_cx, top)], arc_path(cx, cy, rx, ry, 180, a))
    a = bisect(lambda a: max_x(stroke(path(a))), 250, 330, xmax)
    return stroke(path(a))


def g_t():
    stem_cx = 0.25
    bar = rect(0.035, 0.44, 0.49, 0.55)
    return clip("t", OR(P(tail(stem_cx, 0.705, 0.532)), P(bar)))


def g_l():
    stem_cx = 0.28
    flag = rect(0.027, 0.62, stem_cx, 0.73)
    return clip("l", OR(P(tail(stem_cx, 0.73, 0.559)), P(flag)))


DOT_RADIUS = 0.07


def letter_dot(cx):
    """The dot of i and j: a round dot above the x-height, up to 0.786."""
    r = DOT_RADIUS
    return [(round(x, 6), round(y, 6)) for (x, y) in oval(cx, 0.786 - r, r, r)]


def g_i():
    stem_x0 = 0.257
    body = OR(P(rect(0.076, 0, 0.558, SH)), P(rect(stem_x0, 0, stem_x0 + SV, 0.55)),
              P(rect(0.1, 0.55 - SH, stem_x0 + 0.01, 0.55)))
    return clip("i", body) + [letter_dot(stem_x0 + SV / 2)]


def g_j():
    x1 = 0.468
    stem_cx = x1 - SV / 2
    ry = 0.1
    cy = -0.18 + SH / 2 + ry
    hook = hook_down(stem_cx, 0.2, ry, cy, 0.076)
    body = OR(hook, P(rect(x1 - SV, 0.3, x1, 0.55)),
              P(rect(0.125, 0.55 - SH, stem_cx, 0.55)))
    # The dot sits a hair left of the stem's axis so that it stays inside the box.
    return clip("j", body) + [letter_dot(min(stem_cx, x1 - DOT_RADIUS))]


def quad_right_edge_x(a, b, width, y):
    """x where the right-hand edge (seen from a to b) of the stroke a-b crosses height y."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = (dx * dx + dy * dy) ** 0.5
    nx, ny = dy / length * width / 2, -dx / length * width / 2
    px, py = a[0] + nx, a[1] + ny
    return px + (y - py) * dx / dy


def g_k():
    x0, x1 = 0.082, 0.571
    stem = rect(x0, 0, x0 + SV, 0.73)
    w = 0.118
    foot = (x0 + SV / 2, 0.17)
    top_y = 0.62
    # The arm leaves the stem and ends at the x-height flush with the right edge of the box.
    tx = bisect(lambda t: quad_right_edge_x(foot, (t, top_y), w, 0.55), 0.3, 0.7, x1)
    arm_top = (tx, top_y)
    arm = seg_quad(foot, arm_top, w)
    f = 0.42
    joint = (foot[0] + (arm_top[0] - foot[0]) * f, foot[1] + (arm_top[1] - foot[1]) * f)
    bottom_y = -0.08
    bx = bisect(lambda t: quad_right_edge_x((t, bottom_y), joint, w, 0.0), 0.3, 0.8, x1)
    leg = seg_quad((bx, bottom_y), joint, w)
    arm = AND(P(arm), P(rect(0, 0, 1, 0.55)))
    return clip("k", OR(P(stem), arm, P(leg)))


def v_shape(x0, x1, top, bottom, hw, bottom_w):
    xm = (x0 + x1) / 2
    left = parallelogram((x0, top), (x0 + hw, top), (xm - bottom_w / 2, bottom),
                         (xm - bottom_w / 2 + hw, bottom))
    right = parallelogram((x1 - hw, top), (x1, top), (xm + bottom_w / 2 - hw, bottom),
                          (xm + bottom_w / 2, bottom))
    return OR(P(left), P(right))


def g_v():
    return clip("v", v_shape(0.036, 0.564, 0.55, 0, 0.13, 0.13))


def g_w():
    # Outer strokes from the top corners, inner ones from a middle apex below the x-height.
    hw = 0.11
    x0, x1 = 0.016, 0.584
    b1, b2 = 0.175, 0.425  # bottom centers
    apex = 0.43
    outer_l = parallelogram((x0, 0.55), (x0 + hw, 0.55), (b1 - hw / 2, 0), (b1 + hw / 2, 0))
    outer_r = parallelogram((x1 - hw, 0.55), (x1, 0.55), (b2 - hw / 2, 0), (b2 + hw / 2, 0))
    inner_l = parallelogram((0.3 - hw / 2, apex), (0.3 + hw / 2, apex), (b1 - hw / 2, 0),
                            (b1 + hw / 2, 0))
    inner_r = parallelogram((0.3 - hw / 2, apex), (0.3 + hw / 2, apex), (b2 - hw / 2, 0),
                            (b2 + hw / 2, 0))
    return clip("w", OR(P(outer_l), P(outer_r), P(inner_l), P(inner_r)))


def g_x():
    hw = 0.14
    a = parallelogram((0.036, 0.55), (0.036 + hw, 0.55), (0.564 - hw, 0), (0.564, 0))
    b = parallelogram((0.564 - hw, 0.55), (0.564, 0.55), (0.036, 0), (0.036 + hw, 0))
    return clip("x", OR(P(a), P(b)))


def g_y():
    hw = 0.13
    # The right arm runs on into the descender; the left arm ends inside it.
    right = parallelogram((0.564 - hw, 0.55), (0.564, 0.55), (0.11, -0.18), (0.11 + hw, -0.18))
    slope = (0.564 - hw - 0.11) / 0.73
    meet_y = 0.02
    meet_x = 0.11 + (meet_y + 0.18) * slope  # left edge of the right arm at meet_y
    left = parallelogram((0.036, 0.55), (0.036 + hw, 0.55), (meet_x, meet_y),
                         (meet_x + hw, meet_y))
    return clip("y", OR(P(right), P(left)))


def g_z():
    hw = 0.15
    top = rect(0.095, 0.55 - SH, 0.522, 0.55)
    bottom = rect(0.078, 0, 0.522, SH)
    diag = parallelogram((0.522 - hw, 0.55 - SH), (0.522, 0.55 - SH), (0.078, SH),
                         (0.078 + hw, SH))
    return clip("z", OR(P(top), P(bottom), P(diag)))


def g_s():
    # Two elliptic bowls joined by a straight spine tangent to both. The lower bowl's width is
    # chosen so that its terminal reaches the left edge of the box.
    top_c, bottom_c = 0.559 - SH / 2, -0.009 + SH / 2
    ury, lry = 0.106, 0.112
    ucy, lcy = top_c - ury, bottom_c + lry
    ucx, urx = 0.305, 0.165
    a_top, a_bottom = 28, -160

    def path(lrx):
        lcx = 0.535 - SV / 2 - lrx
        tu, tl = 200.0, 20.0
        for _ in range(60):
            pu = on_ellipse(ucx, ucy, urx, ury, tu)
            tl = tangent_angle(lcx, lcy, lrx, lry, pu[0], pu[1], -40, 89)
            pl = on_ellipse(lcx, lcy, lrx, lry, tl)
            tu = tangent_angle(ucx, ucy, urx, ury, pl[0], pl[1], 140, 269)
        return join(arc_path(ucx, ucy, urx, ury, a_top, tu),
                    arc_path(lcx, lcy, lrx, lry, tl, a_bottom))
    lrx = bisect(lambda r: min_x(stroke(path(r))), 0.15, 0.24, 0.065)
    return clip("s", P(stroke(path(lrx))))


def empty():
    return []


BOXES = {
    "0": (0.068, -0.01, 0.532, 0.74), "1": (0.083, 0, 0.552, 0.73),
    "2": (0.063, 0, 0.538, 0.74), "3": (0.059, -0.01, 0.528, 0.73),
    "4": (0.059, 0, 0.508, 0.73), "5": (0.062, -0.01, 0.53, 0.73),
    "6": (0.053, -0.01, 0.547, 0.73), "7": (0.067, 0, 0.56, 0.73),
    "8": (0.053, -0.01, 0.547, 0.74), "9": (0.053, 0, 0.547, 0.74),
    ".": (0.207, -0.01, 0.393, 0.175), ":": (0.207, -0.01, 0.393, 0.56),
    "/": (0.06, -0.11, 0.54, 0.83), "+": (0.059, 0.092, 0.541, 0.568),
    "-": (0.14, 0.272, 0.46, 0.388), " ": (0, 0, 0, 0),
    "a": (0.058, -0.01, 0.523, 0.56), "b": (0.077, -0.01, 0.529, 0.73),
    "c": (0.075, -0.01, 0.54, 0.56), "d": (0.071, -0.01, 0.523, 0.73),
    "e": (0.07, -0.01, 0.53, 0.56), "f": (0.049, 0, 0.536, 0.73),
    "g": (0.072, -0.18, 0.523, 0.56), "h": (0.077, 0, 0.525, 0.73),
    "i": (0.076, 0, 0.558, 0.786), "j": (0.076, -0.18, 0.468, 0.786),
    "k": (0.082, 0, 0.571, 0.73), "l": (0.027, 0, 0.559, 0.73),
    "m": (0.047, 0, 0.553, 0.56), "n": (0.077, 0, 0.525, 0.56),
    "o": (0.07, -0.009, 0.53, 0.559), "p": (0.077, -0.18, 0.529, 0.56),
    "q": (0.071, -0.18, 0.523, 0.56), "r": (0.097, 0, 0.549, 0.56),
    "s": (0.065, -0.009, 0.535, 0.559), "t": (0.035, 0, 0.532, 0.705),
    "u": (0.075, -0.01, 0.525, 0.55), "v": (0.036, 0, 0.564, 0.55),
    "w": (0.016, 0, 0.584, 0.55), "x": (0.036, 0, 0.564, 0.55),
    "y": (0.036, -0.18, 0.564, 0.55), "z": (0.078, 0, 0.522, 0.55),
}

ORDER = "0123456789.:/+- abcdefghijklmnopqrstuvwxyz"

DRAW = {
    "0": g_zero, "1": g_one, "2": g_two, "3": g_three, "4": g_four, "5": g_five, "6": g_six,
    "7": g_seven, "8": g_eight, "9": g_nine, ".": g_point, ":": g_colon, "/": g_slash,
    "+": g_plus, "-": g_minus, " ": empty,
}
for _ch in "abcdefghijklmnopqrstuvwxyz":
    DRAW[_ch] = globals()["g_" + _ch]

GLYPHS = [(ch, BOXES[ch], DRAW[ch]) for ch in ORDER]
