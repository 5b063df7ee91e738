#!/usr/bin/env python3
"""Checks the committed art: image formats and sizes, the ICNS and ICO containers, the raw window
icon, well-formed SVG, and that draw_art.py reproduces every file byte for byte.

Usage: tools/art/check_art.py [REPO_ROOT]
"""

import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# Path -> (width, height, PNG colour type: 2 = RGB, 6 = RGBA)
PNGS = {
    "desktop/icons/32x32.png": (32, 32, 6),
    "desktop/icons/128x128.png": (128, 128, 6),
    "desktop/icons/128x128@2x.png": (256, 256, 6),
    "public/brand/plugin-logo.png": (1024, 1024, 2),
    "public/downloads/app-icon-256.png": (256, 256, 6),
    "public/downloads/app-icon-1024.png": (1024, 1024, 6),
}
ICNS_SIZES = {b"icp4": 16, b"icp5": 32, b"icp6": 64, b"ic07": 128, b"ic08": 256, b"ic09": 512,
              b"ic10": 1024, b"ic11": 32, b"ic12": 64, b"ic13": 256, b"ic14": 512}
ICO_SIZES = [16, 32, 48, 256]
SVGS = ["public/brand/mascot-cloud.svg", "public/brand/mascot-cloud-animated.svg",
        "public/brand/mascot-circle-animated.svg", "public/brand/kelvra-banner.svg"]
ANIMATED = {"public/brand/mascot-cloud-animated.svg", "public/brand/mascot-circle-animated.svg"}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def parse_png(data, where):
    """Returns (width, height, bit depth, colour type, raw scanlines) after checking every CRC."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("%s: no PNG signature" % where)
    pos, ihdr, idat = 8, None, b""
    while pos < len(data):
        length, = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            fail("%s: bad CRC in %r" % (where, kind))
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if ihdr is None or kind != b"IEND":
        fail("%s: IHDR or IEND missing" % where)
    return ihdr[0], ihdr[1], ihdr[2], ihdr[3], zlib.decompress(idat)


def check_png(data, where, width, height, colour_type):
    w, h, depth, ctype, raw = parse_png(data, where)
    if (w, h, depth, ctype) != (width, height, 8, colour_type):
        fail("%s: %dx%d depth %d type %d" % (where, w, h, depth, ctype))
    if len(raw) != height * (1 + width * (4 if colour_type == 6 else 3)):
        fail("%s: wrong amount of pixel data" % where)
    return raw


def main(argv):
    root = os.path.abspath(argv[1]) if len(argv) > 1 else os.path.dirname(os.path.dirname(HERE))

    def read(rel):
        with open(os.path.join(root, rel), "rb") as fh:
            return fh.read()

    for rel, (w, h, ctype) in PNGS.items():
        check_png(read(rel), rel, w, h, ctype)

    raw32 = check_png(read("desktop/icons/32x32.png"), "32x32.png", 32, 32, 6)
    rgba = read("desktop/icons/default-window-icon.rgba")
    unfiltered = b"".join(raw32[y * 129 + 1:(y + 1) * 129] for y in range(32))
    if len(rgba) != 4096 or raw32[::129] != b"\x00" * 32 or rgba != unfiltered:
        fail("default-window-icon.rgba is not the 32x32 emblem as 4096 raw RGBA bytes")

    icns = read("desktop/icons/icon.icns")
    if icns[:4] != b"icns" or struct.unpack(">I", icns[4:8])[0] != len(icns):
        fail("icon.icns: bad header")
    pos, seen = 8, set()
    while pos < len(icns):
        kind = icns[pos:pos + 4]
        length, = struct.unpack(">I", icns[pos + 4:pos + 8])
        if kind in ICNS_SIZES:
            size = ICNS_SIZES[kind]
            check_png(icns[pos + 8:pos + length], "icns %r" % kind, size, size, 6)
            seen.add(kind)
        elif kind != b"TOC ":
            fail("icon.icns: unexpected entry %r" % kind)
        pos += length
    if pos != len(icns) or seen != set(ICNS_SIZES):
        fail("icon.icns: entries %r" % sorted(seen))

    ico = read("desktop/icons/icon.ico")
    reserved, kind, count = struct.unpack("<HHH", ico[:6])
    if (reserved, kind, count) != (0, 1, len(ICO_SIZES)):
        fail("icon.ico: bad header")
    for i, size in enumerate(ICO_SIZES):
        w, h, _, _, planes, bpp, length, offset = struct.unpack(
            "<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
        if (w or 256, h or 256, planes, bpp) != (size, size, 1, 32):
            fail("icon.ico: entry %d" % i)
        check_png(ico[offset:offset + length], "ico %d" % size, size, size, 6)

    for rel in SVGS:
        tree = ET.fromstring(read(rel))
        if tree.tag != "{http://www.w3.org/2000/svg}svg":
            fail("%s: root is %s" % (rel, tree.tag))
        animations = [e for e in tree.iter() if e.tag.endswith(("animate", "animateTransform"))]
        if (rel in ANIMATED) != bool(animations):
            fail("%s: animation expected only in the animated files" % rel)
        if b"href" in read(rel):
            fail("%s: refers to an outside resource" % rel)

    if read("public/.gitkeep"):
        fail("public/.gitkeep is not empty")

    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, "draw_art.py"), tmp], check=True,
                       stdout=subprocess.DEVNULL)
        for dirpath, _, files in os.walk(tmp):
            for name in files:
                rel = os.path.relpath(os.path.join(dirpath, name), tmp)
                with open(os.path.join(dirpath, name), "rb") as fh:
                    if fh.read() != read(rel):
                        fail("%s differs from a fresh run of draw_art.py" % rel)
    print("art OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
