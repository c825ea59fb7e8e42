"""The readout font's glyphs, drawn from simple geometry: ovals and elliptic rings flattened into
polylines, straight strokes as rectangles, combined with geometry.outline().

Metrics (glyph units): advance 0.6, digits and ascenders 0.73 (round shapes overshoot to 0.74 and
-0.01), x-height 0.55 (round 0.56 / -0.01), descenders -0.18. Verticals are about 0.122 wide,
horizontals about 0.112, as in the fixed outlines of 1, 4, 7, + and -.
"""

from geometry import (OR, AND, SUB, P, arc, oval, stadium, rect, seg_quad, ring, outline,
                      half_plane_poly)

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
    outer = stadium(0.3, 0.208, 0.522, rx, ry, 6)
    inner = stadium(0.3, 0.208, 0.522, rx - ZERO_STROKE_X, ry - ZERO_STROKE_Y, 4)
    center = oval(0.3, 0.367, 0.066, 0.062, 16)
    r = lambda c: [(round(x, 6), round(y, 6)) for (x, y) in c]
    return [r(outer), r(inner), r(center)]


# ---------------------------------------------------------------------------------------------
# Provisional shapes: a block filling the metric box.

def block(box, dot_from=None):
    x0, y0, x1, y1 = box
    if dot_from is None:
        return lambda: [rect(x0, y0, x1, y1)]
    return lambda: [rect(x0, y0, x1, dot_from - 0.1), rect(x0 + 0.1, dot_from, x1 - 0.1, y1)]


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
    "0": g_zero, "1": g_one, "4": g_four, "7": g_seven, ".": g_point, ":": g_colon,
    "/": g_slash, "+": g_plus, "-": g_minus, " ": empty,
    "i": block(BOXES["i"], 0.64), "j": block(BOXES["j"], 0.64),
}

GLYPHS = [(ch, BOXES[ch], DRAW.get(ch) or block(BOXES[ch])) for ch in ORDER]
