#!/usr/bin/env python3
"""Draws every KELVRA Desk image from code: the bundle icons, the default window icon and the
brand files served from public/.

Only the Python standard library is used, so the art can be regenerated on any machine with a
Python 3 interpreter. Shapes are described by signed distance functions; each pixel's coverage is
derived from its distance to the shape's edge, which gives anti-aliased edges without
supersampling. The output is deterministic: running the script twice writes identical bytes.

Usage: tools/art/draw_art.py [REPO_ROOT]   (defaults to the repository holding this script)
"""

import math
import os
import struct
import sys
import zlib

# --------------------------------------------------------------------------------------------
# Palette
# --------------------------------------------------------------------------------------------


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


INK = hex_rgb("#0A0F14")  # the window background; also the mascot's eyes
SLATE_TOP = hex_rgb("#1C2433")
SLATE_BOTTOM = hex_rgb("#0A0F14")
PURPLE_LIGHT = hex_rgb("#B9A1FF")
PURPLE = hex_rgb("#8B5CF6")
PURPLE_DEEP = hex_rgb("#6D36E0")
GREEN = hex_rgb("#22C55E")
GREEN_LIGHT = hex_rgb("#4ADE80")
WHITE = (1.0, 1.0, 1.0)


def rgba(rgb, alpha=1.0):
    return (rgb[0], rgb[1], rgb[2], alpha)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def clamp01(t):
    return 0.0 if t < 0.0 else 1.0 if t > 1.0 else t


# --------------------------------------------------------------------------------------------
# Signed distance functions. Coordinates are in scene units; negative means inside.
# --------------------------------------------------------------------------------------------


def sd_circle(cx, cy, r):
    def f(x, y):
        return math.hypot(x - cx, y - cy) - r

    return f


def sd_round_rect(cx, cy, hw, hh, r):
    def f(x, y):
        qx = abs(x - cx) - hw + r
        qy = abs(y - cy) - hh + r
        ox = qx if qx > 0.0 else 0.0
        oy = qy if qy > 0.0 else 0.0
        inner = qx if qx > qy else qy
        return math.hypot(ox, oy) + (inner if inner < 0.0 else 0.0) - r

    return f


def sd_ellipse(cx, cy, rx, ry):
    # First-order approximation (value over gradient length); close enough for small shapes and
    # flagged as inexact so the tile shortcut does not rely on it.
    def f(x, y):
        px = (x - cx) / rx
        py = (y - cy) / ry
        k = math.hypot(px, py)
        if k == 0.0:
            return -min(rx, ry)
        gx = px / (rx * k)
        gy = py / (ry * k)
        return (k - 1.0) / (math.hypot(gx, gy) or 1.0)

    return f


def sd_arc(cx, cy, radius, start_deg, end_deg, width):
    """A stroked circular arc with round caps, angles measured clockwise from +x (y points down)."""
    a0 = math.radians(start_deg)
    a1 = math.radians(end_deg)
    ends = [(cx + radius * math.cos(a), cy + radius * math.sin(a)) for a in (a0, a1)]
    half = width / 2.0

    def f(x, y):
        dx = x - cx
        dy = y - cy
        ang = math.atan2(dy, dx)
        if a0 <= ang <= a1:
            return abs(math.hypot(dx, dy) - radius) - half
        return min(math.hypot(x - ex, y - ey) for ex, ey in ends) - half

    return f


def sd_polygon(points):
    n = len(points)

    def f(x, y):
        d = float("inf")
        sign = 1.0
        j = n - 1
        for i in range(n):
            vix, viy = points[i]
            vjx, vjy = points[j]
            ex, ey = vjx - vix, vjy - viy
            wx, wy = x - vix, y - viy
            t = clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey))
            bx, by = wx - ex * t, wy - ey * t
            dd = bx * bx + by * by
            if dd < d:
                d = dd
            c1 = y >= viy
            c2 = y < vjy
            c3 = ex * wy > ey * wx
            if (c1 and c2 and c3) or (not c1 and not c2 and not c3):
                sign = -sign
            j = i
        return sign * math.sqrt(d)

    return f


def sparkle_points(cx, cy, outer, inner):
    """A four-pointed star: tips on the axes, waist points on the diagonals."""
    pts = []
    for k in range(8):
        ang = math.pi / 4.0 * k - math.pi / 2.0
        r = outer if k % 2 == 0 else inner
        pts.append((cx + r * math.cos(ang), cy + r * math.sin(ang)))
    return pts


def smooth_union(fs, k):
    def f(x, y):
        d = fs[0](x, y)
        for g in fs[1:]:
            e = g(x, y)
            h = k - abs(d - e)
            d = min(d, e) - (h * h * 0.25 / k if h > 0.0 else 0.0)
        return d

    return f


def intersect(a, b):
    def f(x, y):
        return max(a(x, y), b(x, y))

    return f


# --------------------------------------------------------------------------------------------
# Paints: functions of the scene position returning straight (not premultiplied) RGBA.
# --------------------------------------------------------------------------------------------


def linear_gradient(x0, y0, x1, y1, stops):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def paint(x, y):
        t = clamp01(((x - x0) * dx + (y - y0) * dy) / length2)
        for i in range(1, len(stops)):
            if t <= stops[i][0] or i == len(stops) - 1:
                (ta, ca), (tb, cb) = stops[i - 1], stops[i]
                return mix(ca, cb, clamp01((t - ta) / (tb - ta)))
        return stops[-1][1]

    return paint


# --------------------------------------------------------------------------------------------
# Canvas
# --------------------------------------------------------------------------------------------


class Canvas:
    """Premultiplied RGBA float canvas; shapes are composited with the "over" operator."""

    TILE = 8

    def __init__(self, width, height, background=None):
        self.w = width
        self.h = height
        n = width * height
        if background is None:
            self.r = [0.0] * n
            self.g = [0.0] * n
            self.b = [0.0] * n
            self.a = [0.0] * n
        else:
            self.r = [background[0]] * n
            self.g = [background[1]] * n
            self.b = [background[2]] * n
            self.a = [1.0] * n
        # Mapping from scene units to pixels: pixel = origin + unit * scale.
        self.ox = 0.0
        self.oy = 0.0
        self.scale = float(width)

    def set_frame(self, ox, oy, scale):
        self.ox, self.oy, self.scale = float(ox), float(oy), float(scale)

    def frame(self):
        return (self.ox, self.oy, self.scale)

    def zoom(self, factor, cx, cy):
        """Scales the scene by `factor` about the scene point (cx, cy)."""
        self.set_frame(self.ox + cx * self.scale * (1.0 - factor),
                       self.oy + cy * self.scale * (1.0 - factor), self.scale * factor)

    def fill(self, sdf, bbox, paint, feather=0.0, exact=True, opacity=1.0):
        """Composites `paint` over the canvas where `sdf` is negative.

        `bbox` (x0, y0, x1, y1 in scene units) bounds the shape including its feather. `feather`
        widens the edge ramp to make soft glows. When `exact` holds, the distance field is a true
        lower bound of the distance to the edge, so whole tiles well inside or outside the shape
        skip the per-pixel evaluation.
        """
        sc, ox, oy = self.scale, self.ox, self.oy
        edge = max(1.0, feather * sc)
        half = edge / 2.0
        x0 = max(0, int(math.floor(bbox[0] * sc + ox - half - 1)))
        y0 = max(0, int(math.floor(bbox[1] * sc + oy - half - 1)))
        x1 = min(self.w, int(math.ceil(bbox[2] * sc + ox + half + 1)))
        y1 = min(self.h, int(math.ceil(bbox[3] * sc + oy + half + 1)))
        solid = None if callable(paint) else paint
        R, G, B, A, w = self.r, self.g, self.b, self.a, self.w
        tile = self.TILE
        for ty in range(y0, y1, tile):
            tye = min(ty + tile, y1)
            for tx in range(x0, x1, tile):
                txe = min(tx + tile, x1)
                full = False
                if exact:
                    cx = (tx + txe) / 2.0
                    cy = (ty + tye) / 2.0
                    d = sdf((cx - ox) / sc, (cy - oy) / sc) * sc
                    reach = math.hypot(txe - tx, tye - ty) / 2.0 + half + 1.0
                    if d > reach:
                        continue
                    full = d < -reach
                for y in range(ty, tye):
                    v = (y + 0.5 - oy) / sc
                    row = y * w
                    for x in range(tx, txe):
                        u = (x + 0.5 - ox) / sc
                        if full:
                            cov = 1.0
                        else:
                            cov = (half - sdf(u, v) * sc) / edge
                            if cov <= 0.0:
                                continue
                            if cov > 1.0:
                                cov = 1.0
                        c = solid if solid is not None else paint(u, v)
                        al = c[3] * cov * opacity
                        if al <= 0.0:
                            continue
                        i = row + x
                        inv = 1.0 - al
                        R[i] = c[0] * al + R[i] * inv
                        G[i] = c[1] * al + G[i] * inv
                        B[i] = c[2] * al + B[i] * inv
                        A[i] = al + A[i] * inv

    def rgba_bytes(self):
        out = bytearray(self.w * self.h * 4)
        R, G, B, A = self.r, self.g, self.b, self.a
        for i in range(self.w * self.h):
            a = A[i]
            j = i * 4
            if a <= 0.0:
                continue
            out[j] = int(min(1.0, R[i] / a) * 255.0 + 0.5)
            out[j + 1] = int(min(1.0, G[i] / a) * 255.0 + 0.5)
            out[j + 2] = int(min(1.0, B[i] / a) * 255.0 + 0.5)
            out[j + 3] = int(min(1.0, a) * 255.0 + 0.5)
        return bytes(out)

    def rgb_bytes(self):
        """Flattens onto black; callers fill an opaque background first."""
        out = bytearray(self.w * self.h * 3)
        R, G, B = self.r, self.g, self.b
        for i in range(self.w * self.h):
            j = i * 3
            out[j] = int(min(1.0, R[i]) * 255.0 + 0.5)
            out[j + 1] = int(min(1.0, G[i]) * 255.0 + 0.5)
            out[j + 2] = int(min(1.0, B[i]) * 255.0 + 0.5)
        return bytes(out)


# --------------------------------------------------------------------------------------------
# PNG, ICNS and ICO encoders
# --------------------------------------------------------------------------------------------


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(width, height, pixels, channels):
    """Encodes 8-bit RGB (channels=3) or RGBA (channels=4) pixels, filter type 0 on every row."""
    colour_type = {3: 2, 4: 6}[channels]
    stride = width * channels
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += pixels[y * stride:(y + 1) * stride]
    ihdr = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def encode_icns(entries):
    """entries: list of (four-character type, PNG bytes). A table of contents comes first, as
    Apple's iconutil writes it."""
    toc = b"".join(kind + struct.pack(">I", len(data) + 8) for kind, data in entries)
    blocks = [b"TOC " + struct.pack(">I", len(toc) + 8) + toc]
    blocks += [kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries]
    body = b"".join(blocks)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def encode_ico(entries):
    """entries: list of (pixel size, PNG bytes); PNG-compressed images inside an ICO directory."""
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(header) + 16 * len(entries)
    directory = b""
    for size, data in entries:
        dim = 0 if size >= 256 else size  # 0 stands for 256 in the one-byte size fields
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in entries)


# --------------------------------------------------------------------------------------------
# The emblem: a friendly purple cloud with a green smile and a green sparkle on a dark tile.
# Scene units: the tile spans [0, 1] x [0, 1].
# --------------------------------------------------------------------------------------------

CLOUD_LOBES = [  # (cx, cy, r)
    (0.495, 0.440, 0.160),
    (0.325, 0.560, 0.105),
    (0.665, 0.540, 0.118),
]
CLOUD_BASE = (0.500, 0.625, 0.270, 0.080, 0.080)  # (cx, cy, half width, half height, radius)
CLOUD_BLEND = 0.040
EYES = [(0.425, 0.555), (0.600, 0.555)]
EYE_RX, EYE_RY = 0.034, 0.047
SMILE = (0.5125, 0.586, 0.052, 28.0, 152.0, 0.024)  # (cx, cy, radius, start, end, width)
SPARKLE = (0.800, 0.220, 0.085, 0.021)  # (cx, cy, outer, inner)
SPARKLE_SMALL = (0.880, 0.340, 0.038, 0.010)
GLOW = (0.500, 0.770, 0.270, 0.055)  # (cx, cy, rx, ry) of the soft light beneath


def cloud_bbox(dy=0.0):
    xs0 = [cx - r for cx, _, r in CLOUD_LOBES]
    xs1 = [cx + r for cx, _, r in CLOUD_LOBES]
    ys0 = [cy - r for _, cy, r in CLOUD_LOBES]
    bx, by, hw, hh, _ = CLOUD_BASE
    return (min(xs0 + [bx - hw]), min(ys0) + dy, max(xs1 + [bx + hw]), by + hh + dy)


def cloud_sdf(dx=0.0, dy=0.0):
    parts = [sd_circle(cx + dx, cy + dy, r) for cx, cy, r in CLOUD_LOBES]
    bx, by, hw, hh, rr = CLOUD_BASE
    parts.append(sd_round_rect(bx + dx, by + dy, hw, hh, rr))
    return smooth_union(parts, CLOUD_BLEND)


def draw_mascot(cv, detail):
    """Draws the mascot in tile units. `detail` is the tile's size in pixels; small renderings
    enlarge the cloud and its eyes and leave out features that would only blur into noise."""
    small = detail < 48
    tile_frame = cv.frame()
    for (cx, cy, outer, inner), minimum in ((SPARKLE, 0), (SPARKLE_SMALL, 64)):
        if detail < minimum:
            continue
        paint = linear_gradient(cx, cy - outer, cx, cy + outer, [(0.0, rgba(GREEN_LIGHT)),
                                                                 (1.0, rgba(GREEN))])
        if small:
            cx, cy, outer, inner = 0.82, 0.19, 0.13, 0.04
        cv.fill(sd_polygon(sparkle_points(cx, cy, outer, inner)),
                (cx - outer, cy - outer, cx + outer, cy + outer), paint)
    if small:
        cv.zoom(1.22, 0.47, 0.60)
    eye_scale = 1.35 if small else 1.0

    gx, gy, grx, gry = GLOW

    def glow(x, y):
        k = clamp01(1.0 - math.hypot((x - gx) / grx, (y - gy) / gry))
        return rgba(GREEN, 0.5 * k * k)

    cv.fill(sd_round_rect(gx, gy, grx, gry, 0.0), (gx - grx, gy - gry, gx + grx, gy + gry), glow)

    body = cloud_sdf()
    body_paint = linear_gradient(0.0, 0.24, 0.0, 0.68, [(0.0, rgba(PURPLE_LIGHT)),
                                                         (0.45, rgba(PURPLE)),
                                                         (1.0, rgba(PURPLE_DEEP))])
    if detail >= 48:
        # A faint shadow under the cloud lifts it off the tile.
        cv.fill(cloud_sdf(0.0, 0.018), cloud_bbox(0.018), rgba(INK, 0.5), feather=0.03)
    cv.fill(body, cloud_bbox(), body_paint)
    if detail >= 48:
        # A soft sheen on the upper lobe, kept inside the body.
        sheen = intersect(sd_ellipse(0.47, 0.325, 0.085, 0.045), body)
        cv.fill(sheen, (0.36, 0.26, 0.58, 0.40), rgba(WHITE, 0.22), feather=0.05, exact=False)

    erx, ery = EYE_RX * eye_scale, EYE_RY * eye_scale
    for ex, ey in EYES:
        cv.fill(sd_ellipse(ex, ey, erx, ery), (ex - erx, ey - ery, ex + erx, ey + ery), rgba(INK),
                exact=False)
        if detail >= 40:
            r = 0.013
            gxx, gyy = ex + 0.011, ey - 0.017
            cv.fill(sd_circle(gxx, gyy, r), (gxx - r, gyy - r, gxx + r, gyy + r), rgba(WHITE))

    sx, sy, sr, a0, a1, sw = SMILE
    if small:
        sy += 0.012  # clear of the enlarged eyes
    width = max(sw, 1.3 / cv.scale)  # keep the smile at least a pixel wide
    cv.fill(sd_arc(sx, sy, sr, a0, a1, width),
            (sx - sr - width, sy - width, sx + sr + width, sy + sr + width), rgba(GREEN_LIGHT))
    cv.set_frame(*tile_frame)


def tile_background(x, y):
    base = mix(SLATE_TOP, SLATE_BOTTOM, clamp01(y))
    # A purple haze in the upper left and a green one at the foot give the tile depth.
    p = clamp01(1.0 - math.hypot(x - 0.2, y - 0.1) / 0.75)
    g = clamp01(1.0 - math.hypot(x - 0.5, y - 1.0) / 0.55)
    c = mix(base, PURPLE, 0.16 * p * p)
    c = mix(c, GREEN, 0.10 * g * g)
    return (c[0], c[1], c[2], 1.0)


def render_emblem(size, margin):
    """The app icon: the mascot on a dark rounded tile, `margin` (a fraction of `size`) clear on
    every side, transparent outside the tile."""
    cv = Canvas(size, size)
    cv.set_frame(size * margin, size * margin, size * (1.0 - 2.0 * margin))
    tile = sd_round_rect(0.5, 0.5, 0.5, 0.5, 0.225)
    cv.fill(tile, (0.0, 0.0, 1.0, 1.0), tile_background)
    tile_px = size * (1.0 - 2.0 * margin)
    if tile_px >= 64:
        # A hairline just inside the edge catches the light like a bevel.
        line = 1.0 / tile_px

        def rim(x, y):
            return abs(tile(x, y) + line * 1.5) - line * 0.5

        cv.fill(rim, (0.0, 0.0, 1.0, 1.0), rgba(WHITE, 0.10))
    draw_mascot(cv, tile_px)
    return cv


def render_plugin_logo(size):
    """The square plugin logo: opaque, the mascot inside a purple-to-green ring on the window
    background colour."""
    cv = Canvas(size, size, background=INK)
    cv.set_frame(0, 0, size)

    def haze(x, y):
        t = clamp01(1.0 - math.hypot(x - 0.5, y - 0.45) / 0.6)
        return rgba(PURPLE, 0.14 * t * t)

    cv.fill(sd_circle(0.5, 0.5, 0.75), (0.0, 0.0, 1.0, 1.0), haze)
    ring_paint = linear_gradient(0.15, 0.15, 0.85, 0.85, [(0.0, rgba(PURPLE_LIGHT)),
                                                           (0.5, rgba(PURPLE)),
                                                           (1.0, rgba(GREEN))])
    centre = sd_circle(0.5, 0.5, 0.40)

    def ring(x, y):
        return abs(centre(x, y)) - 0.018

    cv.fill(ring, (0.08, 0.08, 0.92, 0.92), ring_paint)
    # The mascot sits in the middle of the ring at 70 % of its tile size.
    inner = 0.70
    cv.set_frame(size * (1.0 - inner) / 2.0, size * (1.0 - inner) / 2.0 + size * 0.01,
                 size * inner)
    draw_mascot(cv, size * inner)
    return cv


# --------------------------------------------------------------------------------------------
# SVG art. The same geometry as the rasters, in a 512-unit view box.
# --------------------------------------------------------------------------------------------


def n(v):
    """Formats a number compactly so the SVG text stays small and stable."""
    text = ("%.2f" % v).rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def svg_defs(prefix):
    p = prefix
    return (
        '<linearGradient id="%sbody" gradientUnits="userSpaceOnUse" x1="0" y1="%s" x2="0" y2="%s">'
        '<stop offset="0" stop-color="#B9A1FF"/><stop offset=".45" stop-color="#8B5CF6"/>'
        '<stop offset="1" stop-color="#6D36E0"/></linearGradient>'
        '<linearGradient id="%sspark" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#4ADE80"/><stop offset="1" stop-color="#22C55E"/>'
        '</linearGradient>'
        '<radialGradient id="%sglow"><stop offset="0" stop-color="#22C55E" stop-opacity=".5"/>'
        '<stop offset=".5" stop-color="#22C55E" stop-opacity=".13"/>'
        '<stop offset="1" stop-color="#22C55E" stop-opacity="0"/></radialGradient>'
        '<radialGradient id="%ssheen"><stop offset="0" stop-color="#fff" stop-opacity=".3"/>'
        '<stop offset="1" stop-color="#fff" stop-opacity="0"/></radialGradient>'
        % (p, n(0.24 * 512), n(0.68 * 512), p, p, p))


def svg_cloud_shapes(fill, s=512.0):
    out = []
    for cx, cy, r in CLOUD_LOBES:
        out.append('<circle cx="%s" cy="%s" r="%s"/>' % (n(cx * s), n(cy * s), n(r * s)))
    bx, by, hw, hh, rr = CLOUD_BASE
    out.append('<rect x="%s" y="%s" width="%s" height="%s" rx="%s"/>' %
               (n((bx - hw) * s), n((by - hh) * s), n(2 * hw * s), n(2 * hh * s), n(rr * s)))
    return '<g fill="%s">%s</g>' % (fill, "".join(out))


def svg_sparkle_path(cx, cy, outer, inner, s=512.0):
    pts = sparkle_points(cx * s, cy * s, outer * s, inner * s)
    return "M" + "L".join("%s %s" % (n(x), n(y)) for x, y in pts) + "Z"


def svg_smile_path(s=512.0):
    sx, sy, sr, a0, a1, _ = SMILE
    x0 = (sx + sr * math.cos(math.radians(a0))) * s
    y0 = (sy + sr * math.sin(math.radians(a0))) * s
    x1 = (sx + sr * math.cos(math.radians(a1))) * s
    y1 = (sy + sr * math.sin(math.radians(a1))) * s
    return "M%s %sA%s %s 0 0 1 %s %s" % (n(x0), n(y0), n(sr * s), n(sr * s), n(x1), n(y1))


def svg_mascot(prefix, animated, s=512.0):
    """The mascot's SVG elements. When animated, the cloud floats, blinks now and then, and the
    sparkles twinkle; the glow beneath breathes in time with the float."""
    p = prefix
    gx, gy, grx, gry = GLOW
    float_anim = ('<animateTransform attributeName="transform" type="translate" '
                  'values="0 0;0 -14;0 0" keyTimes="0;.5;1" calcMode="spline" '
                  'keySplines=".45 0 .55 1;.45 0 .55 1" dur="3.6s" repeatCount="indefinite"/>')
    glow_anim = ('<animate attributeName="rx" values="%s;%s;%s" keyTimes="0;.5;1" '
                 'calcMode="spline" keySplines=".45 0 .55 1;.45 0 .55 1" dur="3.6s" '
                 'repeatCount="indefinite"/>'
                 '<animate attributeName="opacity" values="1;.6;1" dur="3.6s" '
                 'repeatCount="indefinite"/>' % (n(grx * s), n(grx * 0.8 * s), n(grx * s)))
    parts = ['<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="url(#%sglow)">%s</ellipse>' %
             (n(gx * s), n(gy * s), n(grx * s), n(gry * s), p,
              glow_anim if animated else "")]
    parts.append('<g>%s' % (float_anim if animated else ""))
    parts.append('<g transform="translate(0 %s)" opacity=".5">%s</g>' %
                 (n(0.018 * s), svg_cloud_shapes("#0A0F14", s)))
    parts.append(svg_cloud_shapes("url(#%sbody)" % p, s))
    parts.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="url(#%ssheen)"/>' %
                 (n(0.47 * s), n(0.325 * s), n(0.11 * s), n(0.06 * s), p))
    blink = ('<animate attributeName="ry" values="{ry};{ry};{lo};{ry};{ry}" '
             'keyTimes="0;.9;.94;.98;1" dur="5s" repeatCount="indefinite"/>')
    glint_blink = ('<animate attributeName="opacity" values="1;1;0;1;1" '
                   'keyTimes="0;.9;.94;.98;1" dur="5s" repeatCount="indefinite"/>')
    for ex, ey in EYES:
        parts.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="#0A0F14">%s</ellipse>' %
                     (n(ex * s), n(ey * s), n(EYE_RX * s), n(EYE_RY * s),
                      blink.format(ry=n(EYE_RY * s), lo=n(EYE_RY * s * 0.12))
                      if animated else ""))
        parts.append('<circle cx="%s" cy="%s" r="%s" fill="#fff">%s</circle>' %
                     (n((ex + 0.011) * s), n((ey - 0.017) * s), n(0.013 * s),
                      glint_blink if animated else ""))
    parts.append('<path d="%s" fill="none" stroke="#4ADE80" stroke-width="%s" '
                 'stroke-linecap="round"/>' % (svg_smile_path(s), n(SMILE[5] * s)))
    parts.append('</g>')
    for (cx, cy, outer, inner), delay in ((SPARKLE, "0s"), (SPARKLE_SMALL, "1.1s")):
        path = '<path d="%s" fill="url(#%sspark)"/>' % (
            svg_sparkle_path(0, 0, outer, inner, s), p)
        if animated:
            twinkle = ('<animateTransform attributeName="transform" type="scale" '
                       'values="1;.55;1" dur="2.2s" begin="%s" repeatCount="indefinite"/>'
                       '<animate attributeName="opacity" values="1;.5;1" dur="2.2s" '
                       'begin="%s" repeatCount="indefinite"/>' % (delay, delay))
            path = '<g>%s%s</g>' % (twinkle, path)
        parts.append('<g transform="translate(%s %s)">%s</g>' % (n(cx * s), n(cy * s), path))
    return "".join(parts)


def svg_tile(prefix, s=512.0):
    """The dark rounded tile with its purple and green hazes and rim, as (defs, elements)."""
    p = prefix
    defs = ('<linearGradient id="%stile" x1="0" y1="0" x2="0" y2="1">'
            '<stop offset="0" stop-color="#1C2433"/><stop offset="1" stop-color="#0A0F14"/>'
            '</linearGradient>'
            '<radialGradient id="%shazep" cx=".2" cy=".1" r=".75">'
            '<stop offset="0" stop-color="#8B5CF6" stop-opacity=".16"/>'
            '<stop offset=".5" stop-color="#8B5CF6" stop-opacity=".04"/>'
            '<stop offset="1" stop-color="#8B5CF6" stop-opacity="0"/></radialGradient>'
            '<radialGradient id="%shazeg" cx=".5" cy="1" r=".55">'
            '<stop offset="0" stop-color="#22C55E" stop-opacity=".1"/>'
            '<stop offset=".5" stop-color="#22C55E" stop-opacity=".025"/>'
            '<stop offset="1" stop-color="#22C55E" stop-opacity="0"/></radialGradient>'
            % (p, p, p))
    shape = 'width="%s" height="%s" rx="%s"' % (n(s), n(s), n(0.225 * s))
    elements = ('<rect %s fill="url(#%stile)"/><rect %s fill="url(#%shazep)"/>'
                '<rect %s fill="url(#%shazeg)"/>'
                '<rect x="1.5" y="1.5" width="%s" height="%s" rx="%s" fill="none" '
                'stroke="#fff" stroke-opacity=".1" stroke-width="1.5"/>' %
                (shape, p, shape, p, shape, p, n(s - 3), n(s - 3), n(0.225 * s - 1.5)))
    return defs, elements


def svg_document(width, height, title, defs, body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
            'viewBox="0 0 %d %d" role="img" aria-label="%s">\n<title>%s</title>\n'
            '<defs>%s</defs>\n%s\n</svg>\n' % (width, height, width, height, title, title, defs,
                                               body))


def svg_mascot_cloud():
    tile_defs, tile = svg_tile("k")
    return svg_document(512, 512, "KELVRA cloud", svg_defs("k") + tile_defs,
                        tile + svg_mascot("k", animated=False))


def svg_mascot_cloud_animated():
    tile_defs, tile = svg_tile("k")
    return svg_document(512, 512, "KELVRA cloud", svg_defs("k") + tile_defs,
                        tile + svg_mascot("k", animated=True))


def svg_mascot_circle_animated():
    ring = ('<linearGradient id="kring" x1="0" y1="0" x2="1" y2="1">'
            '<stop offset="0" stop-color="#B9A1FF"/><stop offset=".5" stop-color="#8B5CF6"/>'
            '<stop offset="1" stop-color="#22C55E"/></linearGradient>'
            '<radialGradient id="khaze"><stop offset="0" stop-color="#8B5CF6" '
            'stop-opacity=".22"/><stop offset="1" stop-color="#8B5CF6" stop-opacity="0"/>'
            '</radialGradient>')
    spin = ('<animateTransform attributeName="transform" type="rotate" from="0 256 256" '
            'to="360 256 256" dur="12s" repeatCount="indefinite"/>')
    body = ('<circle cx="256" cy="256" r="252" fill="#0A0F14"/>'
            '<circle cx="256" cy="240" r="230" fill="url(#khaze)"/>'
            '<g>%s<circle cx="256" cy="256" r="236" fill="none" stroke="url(#kring)" '
            'stroke-width="12"/>'
            '<circle cx="256" cy="256" r="236" fill="none" stroke="#4ADE80" stroke-width="12" '
            'stroke-linecap="round" stroke-dasharray="60 1423" opacity=".9"/></g>'
            '<g transform="translate(64 70) scale(.75)">%s</g>' %
            (spin, svg_mascot("k", animated=True)))
    return svg_document(512, 512, "KELVRA cloud", svg_defs("k") + ring, body)


# A geometric stroke alphabet for the word mark, each glyph 64 units wide and 100 tall. Every
# subpath starts with an absolute move and continues with relative commands, so a glyph is placed
# by shifting its moves alone. The letters are joined into a single path because a gradient in
# user space would otherwise restart inside each separately transformed letter.
GLYPHS = {
    "K": "M0 0v100M60 0l-56 58M24 40l40 60",
    "E": "M58 0h-58v100h58M0 50h44",
    "L": "M0 0v100h56",
    "V": "M0 0l32 100l32 -100",
    "R": "M0 100v-100h34a25 25 0 0 1 0 50h-34M30 50l32 50",
    "A": "M0 100l32 -100l32 100M14 64h36",
}


def place_glyph(glyph, dx):
    out = []
    for part in glyph.split("M")[1:]:
        head = part.split(" ", 1)
        out.append("M%s %s" % (n(float(head[0]) + dx), head[1]))
    return "".join(out)


def svg_banner():
    width, height = 1200, 300
    tile_defs, tile = svg_tile("b")
    word = "KELVRA"
    advance = 100
    letters = '<path d="%s"/>' % "".join(
        place_glyph(GLYPHS[ch], i * advance) for i, ch in enumerate(word))
    word_width = advance * (len(word) - 1) + 64
    defs = (svg_defs("b") + tile_defs +
            '<linearGradient id="bword" gradientUnits="userSpaceOnUse" x1="0" y1="0" '
            'x2="%d" y2="0"><stop offset="0" stop-color="#B9A1FF"/>'
            '<stop offset=".55" stop-color="#8B5CF6"/><stop offset="1" stop-color="#22C55E"/>'
            '</linearGradient>'
            '<radialGradient id="bhaze" cx=".2" cy=".3" r=".8"><stop offset="0" '
            'stop-color="#8B5CF6" stop-opacity=".18"/><stop offset="1" stop-color="#8B5CF6" '
            'stop-opacity="0"/></radialGradient>' % word_width)
    body = ('<rect width="%d" height="%d" fill="#0A0F14"/>'
            '<rect width="%d" height="%d" fill="url(#bhaze)"/>'
            '<g transform="translate(60 50) scale(.390625)">%s%s</g>'
            '<g transform="translate(330 92)" fill="none" stroke="url(#bword)" stroke-width="18" '
            'stroke-linecap="round" stroke-linejoin="round">%s</g>'
            '<text x="332" y="246" fill="#8A94A6" font-family="sans-serif" font-size="26" '
            'letter-spacing="10">DESK</text>'
            '<rect x="470" y="236" width="110" height="4" rx="2" fill="#22C55E"/>' %
            (width, height, width, height, tile, svg_mascot("b", animated=False), letters))
    return svg_document(width, height, "KELVRA", defs, body)


# --------------------------------------------------------------------------------------------
# Output
# --------------------------------------------------------------------------------------------


def write(root, rel, data):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(path, "wb") as fh:
        fh.write(data)
    print("%8d  %s" % (len(data), rel))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.dirname(os.path.dirname(here))

    # Large icons keep the clear border macOS expects around an app tile; small ones use nearly
    # the whole square so the mascot stays legible.
    def margin_for(size):
        return 0.09 if size >= 128 else 0.03

    pngs = {}
    rgba32 = None
    for size in (16, 32, 48, 64, 128, 256, 512, 1024):
        cv = render_emblem(size, margin_for(size))
        pixels = cv.rgba_bytes()
        if size == 32:
            rgba32 = pixels
        pngs[size] = encode_png(size, size, pixels, 4)

    write(root, "desktop/icons/32x32.png", pngs[32])
    write(root, "desktop/icons/128x128.png", pngs[128])
    write(root, "desktop/icons/128x128@2x.png", pngs[256])
    write(root, "desktop/icons/icon.icns",
          encode_icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]),
                       (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512]),
                       (b"ic10", pngs[1024]), (b"ic11", pngs[32]), (b"ic12", pngs[64]),
                       (b"ic13", pngs[256]), (b"ic14", pngs[512])]))
    write(root, "desktop/icons/icon.ico",
          encode_ico([(16, pngs[16]), (32, pngs[32]), (48, pngs[48]), (256, pngs[256])]))
    write(root, "desktop/icons/default-window-icon.rgba", rgba32)

    write(root, "public/.gitkeep", b"")
    write(root, "public/brand/mascot-cloud.svg", svg_mascot_cloud())
    write(root, "public/brand/mascot-cloud-animated.svg", svg_mascot_cloud_animated())
    write(root, "public/brand/mascot-circle-animated.svg", svg_mascot_circle_animated())
    write(root, "public/brand/kelvra-banner.svg", svg_banner())
    logo = render_plugin_logo(1024)
    write(root, "public/brand/plugin-logo.png", encode_png(1024, 1024, logo.rgb_bytes(), 3))
    write(root, "public/downloads/app-icon-256.png", pngs[256])
    write(root, "public/downloads/app-icon-1024.png", pngs[1024])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
