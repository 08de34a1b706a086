#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Generates the C++ source of the site table from sites.txt.

Every site gets a monogram disc: the first letter or digit of its name in white on a
disc whose colour comes from the name, so a site keeps its colour from build to build.
Sites marked "-" share one fully transparent 16 x 16 picture. Only the standard
library is used, so the build needs nothing beyond Python 3.

usage: make_site_table.py sites.txt output.cpp
"""

import hashlib
import re
import struct
import sys
import zlib

EXPECTED_COUNT = 548
NAME_PATTERN = re.compile(r"^[A-Za-z0-9.-]{4,22}$")

# A 5 x 7 pixel font, one string of five bits per row, for the monograms.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "G": ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "J": ["00111", "00010", "00010", "00010", "00010", "10010", "01100"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "10001", "11001", "10101", "10011", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
    "X": ["10001", "10001", "01010", "00100", "01010", "10001", "10001"],
    "Y": ["10001", "10001", "01010", "00100", "00100", "00100", "00100"],
    "Z": ["11111", "00001", "00010", "00100", "01000", "10000", "11111"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11111", "00010", "00100", "00010", "00001", "10001", "01110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
}


def read_sites(path):
    sites = []
    with open(path, encoding="ascii") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            fields = line.split()
            if len(fields) != 2 or fields[1] not in ("16", "32", "-"):
                sys.exit(f"{path}:{number}: expected a host name and 16, 32 or -")
            name, picture = fields
            if not NAME_PATTERN.match(name):
                sys.exit(f"{path}:{number}: {name!r} is not 4 to 22 letters, digits, '-' or '.'")
            sites.append((name, picture))

    names = [name for name, _ in sites]
    duplicates = sorted({n for n in names if names.count(n) > 1})
    if duplicates:
        sys.exit(f"{path}: repeated sites: {', '.join(duplicates)}")
    if len(sites) != EXPECTED_COUNT:
        sys.exit(f"{path}: {len(sites)} sites, expected {EXPECTED_COUNT}")
    return sites


def png(width, height, rgba_rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def disc_colour(name):
    # Hue from the name's digest; saturation and value fixed so white stays readable.
    h = hashlib.sha1(name.encode("ascii")).digest()
    hue = (h[0] * 256 + h[1]) / 65536.0
    s, v = 0.62, 0.78
    i = int(hue * 6)
    f = hue * 6 - i
    p, q, t = v * (1 - s), v * (1 - s * f), v * (1 - s * (1 - f))
    r, g, b = [(v, t, p), (q, v, p), (p, v, t), (p, q, v), (t, p, v), (v, p, q)][i % 6]
    return int(r * 255), int(g * 255), int(b * 255)


def monogram_letter(name):
    # The first letter or digit: maps.google.com gets an M, 163.com a 1.
    for ch in name.upper():
        if ch in GLYPHS:
            return ch
    return "0"


def monogram(name, size):
    colour = disc_colour(name)
    glyph = GLYPHS[monogram_letter(name)]
    scale = size // 16
    gw, gh = 5 * scale, 7 * scale
    gx, gy = (size - gw) // 2, (size - gh) // 2
    centre = size / 2.0
    radius = size / 2.0 - 0.25
    samples = 4

    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            # Anti-aliased disc edge: the share of 4 x 4 sub-samples inside the circle.
            inside = 0
            for sy in range(samples):
                for sx in range(samples):
                    dx = x + (sx + 0.5) / samples - centre
                    dy = y + (sy + 0.5) / samples - centre
                    inside += dx * dx + dy * dy <= radius * radius
            alpha = round(255 * inside / (samples * samples))

            lx, ly = x - gx, y - gy
            lit = 0 <= lx < gw and 0 <= ly < gh and glyph[ly // scale][lx // scale] == "1"
            r, g, b = (255, 255, 255) if lit and alpha > 0 else colour
            row += [r, g, b, alpha]
        rows.append(row)
    return png(size, size, rows)


def transparent16():
    return png(16, 16, [[0, 0, 0, 0] * 16 for _ in range(16)])


def c_bytes(data):
    text = ", ".join(str(b) for b in data)
    lines, line = [], ""
    for item in text.split(", "):
        if len(line) + len(item) > 100:
            lines.append(line.rstrip())
            line = ""
        line += item + ", "
    lines.append(line.rstrip().rstrip(","))
    return "\n    ".join(lines)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sites = read_sites(sys.argv[1])

    out = ["// Generated by resources/sites/make_site_table.py from resources/sites/sites.txt.",
           "// Edit those, not this file.",
           '#include "app/editors/SiteIconTable.h"',
           "",
           "namespace",
           "{",
           "    const unsigned char noPicture[] = {",
           "    " + c_bytes(transparent16()),
           "    };"]

    for index, (name, picture) in enumerate(sites):
        if picture != "-":
            out += [f"    const unsigned char site{index}[] = {{",
                    "    " + c_bytes(monogram(name, int(picture))),
                    "    };"]
    out += ["}", "", f"const site_icon_entry siteIconTable[{len(sites)}] =", "{"]

    for index, (name, picture) in enumerate(sites):
        array = "noPicture" if picture == "-" else f"site{index}"
        out.append(f'    {{ "{name}", sizeof ({array}), {array} }},')
    out += ["};", ""]

    with open(sys.argv[2], "w", encoding="ascii") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
