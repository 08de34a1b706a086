#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Regenerates the twenty animal pictures.

Eighteen come from Debian's fonts-noto-color-emoji: the font keeps each emoji as a
PNG bitmap (136 x 128) in its CBDT table; this takes those bitmaps out unchanged,
centres them on a transparent 136 x 136 square (RGBA, with ImageMagick) and
leaves them at that size: the picker draws them at 68 points, which a display
scaled by 2 shows pixel for pixel. The emoji set has no hyena and no gull: those two are drawn in this
folder (hyena.svg, gull.svg, on the emoji's 128 x 128 grid) and rendered the same way.

Needs: fonts-noto-color-emoji, python3-fonttools, imagemagick, librsvg2-bin.
Run from anywhere:  /usr/bin/python3 resources/animals/make_animals.py
"""
import os
import subprocess
import tempfile

from fontTools.ttLib import TTFont

FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"

# Animal name -> code points of the emoji drawn for it, or the drawing in this folder.
ANIMALS = [
    ("Ape", [0x1F98D]),                   # gorilla
    ("Bat", [0x1F987]),
    ("Bear", [0x1F43B]),                  # bear face
    ("Whale", [0x1F40B]),
    ("Crow", [0x1F426, 0x200D, 0x2B1B]),  # black bird
    ("Dog", [0x1F415]),
    ("Duck", [0x1F986]),
    ("Cat", [0x1F408]),
    ("Wasp", [0x1F41D]),                  # honeybee: there is no wasp emoji
    ("Fox", [0x1F98A]),                   # fox face
    ("Gull", "gull.svg"),                 # there is no gull emoji
    ("Hyena", "hyena.svg"),               # there is no hyena emoji
    ("Lion", [0x1F981]),                  # lion face
    ("Panda", [0x1F43C]),                 # panda face
    ("Rat", [0x1F400]),
    ("Shark", [0x1F988]),
    ("Spider", [0x1F577]),
    ("Turtle", [0x1F422]),
    ("Wolf", [0x1F43A]),                  # wolf face
    ("Zebra", [0x1F993]),
]


def glyph_for(font, code_points):
    cmap = font.getBestCmap()
    glyphs = [cmap[c] for c in code_points]
    if len(glyphs) == 1:
        return glyphs[0]
    # A sequence is a ligature of its first glyph in GSUB.
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for table in lookup.SubTable:
            for lig in getattr(table, "ligatures", {}).get(glyphs[0], []):
                if lig.Component == glyphs[1:]:
                    return lig.LigGlyph
    raise KeyError(code_points)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    font = TTFont(FONT)
    strike = font["CBDT"].strikeData[0]
    with tempfile.TemporaryDirectory() as tmp:
        for name, source in ANIMALS:
            raw = os.path.join(tmp, name + ".png")
            if isinstance(source, str):
                # The emoji's own height: 128 pixels for the 128-unit grid.
                subprocess.run(["/usr/bin/rsvg-convert", "-w", "128", "-h", "128", "-o", raw,
                                os.path.join(here, source)], check=True)
            else:
                bitmap = strike[glyph_for(font, source)]
                bitmap.decompile()
                with open(raw, "wb") as f:
                    f.write(bitmap.imageData)
            subprocess.run(["/usr/bin/convert", raw, "-background", "none", "-gravity", "center",
                            "-extent", "136x136", "-strip",
                            "PNG32:" + os.path.join(here, name.lower() + ".png")], check=True)


if __name__ == "__main__":
    main()
