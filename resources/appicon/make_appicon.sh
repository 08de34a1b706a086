#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the application icon (the catalogue's fish on a rounded blue square) as SVG
# and renders the hicolor PNG sizes from it. Run from this folder; it needs python3,
# librsvg2-bin, ImageMagick and Debian's fonts-materialdesignicons-webfont. The files
# it writes are committed, so builds need none of these.
set -eu

FONT_SVG=/usr/share/fonts/svg/materialdesignicons-webfont/materialdesignicons-webfont.svg
CONVERT=/usr/bin/convert          # the real ImageMagick, not a stand-in earlier on PATH

python3 - "$FONT_SVG" > quorvel.svg <<'PY'
import sys, xml.etree.ElementTree as ET

ns = {"svg": "http://www.w3.org/2000/svg"}
glyph = next(g for g in ET.parse(sys.argv[1]).iterfind(".//svg:glyph", ns)
             if g.get("glyph-name") == "fish")
path = " ".join(glyph.get("d").split())

# The glyph is in font units (512 to the em, y upwards, ink from 42.67 to 469.33
# across and 21.33 to 341.33 up); scale it to 84 px wide, centred on 64,64.
scale = 84 / (469.33 - 42.67)
tx = 64 - scale * (42.67 + 469.33) / 2
ty = 64 + scale * (21.33 + 341.33) / 2

print(f"""<?xml version="1.0" encoding="UTF-8"?>
<!-- Quorvel application icon. Fish: "fish" of Material Design Icons by Austin Andrews
     and Google (CC BY); background and layout made for Quorvel by make_appicon.sh. -->
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <defs>
    <linearGradient id="back" x1="0" y1="0" x2="0" y2="1">
      <stop offset="0" stop-color="#5BBAED"/>
      <stop offset="1" stop-color="#3590D0"/>
    </linearGradient>
  </defs>
  <rect x="8" y="8" width="112" height="112" rx="26" ry="26" fill="url(#back)"/>
  <rect x="8.5" y="8.5" width="111" height="111" rx="25.5" ry="25.5" fill="none" stroke="#2A7AB5" stroke-opacity="0.6"/>
  <path fill="#FFFFFF" transform="matrix({scale:.6f} 0 0 {-scale:.6f} {tx:.4f} {ty:.4f})"
        d="{path}"/>
</svg>""")
PY

for size in 16 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" quorvel.svg -o "quorvel_$size.png"
    $CONVERT "quorvel_$size.png" -strip -define png:exclude-chunks=date,time "PNG32:quorvel_$size.png"
done
