#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Regenerates the twenty animal pictures from Debian's fonts-noto-color-emoji.

The font keeps each emoji as a PNG bitmap (136 x 128) in its CBDT table; this
takes those bitmaps out unchanged, centres them on a transparent square and
scales them to 100 x 100 RGBA with ImageMagick.

Needs: fonts-noto-color-emoji, python3-fonttools, imagemagick.
Run from anywhere:  /usr/bin/python3 resources/animals/make_animals.py
"""
import os
import subprocess
import tempfile

from fontTools.ttLib import TTFont

FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"

# Animal name -> code points of the emoji drawn for it.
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
    ("Gull", [0x1F54A]),                  # dove: there is no gull emoji
    ("Hyena", [0x1F406]),                 # leopard: there is no hyena emoji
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
        for name, code_points in ANIMALS:
            bitmap = strike[glyph_for(font, code_points)]
            bitmap.decompile()
            raw = os.path.join(tmp, name + ".png")
            with open(raw, "wb") as f:
                f.write(bitmap.imageData)
            subprocess.run(["/usr/bin/convert", raw, "-background", "none", "-gravity", "center",
                            "-extent", "136x136", "-resize", "100x100", "-strip",
                            "PNG32:" + os.path.join(here, name.lower() + ".png")], check=True)


if __name__ == "__main__":
    main()
