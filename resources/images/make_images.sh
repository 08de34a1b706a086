#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws the header banner (at 1x and 2x) and the two 200 x 200 button icons of the main view.
# Run from this folder with ImageMagick 6 and Debian's fonts-open-sans installed;
# the PNGs it writes are committed, so the build does not need ImageMagick.
set -eu
BOLD=/usr/share/fonts/truetype/open-sans/OpenSans-Bold.ttf
STRIP="-strip -define png:exclude-chunks=date,time"

# Banner: a light band, the word mark in the upper half (the status line is
# drawn over the lower half) and a thin line along the bottom edge. Drawn once at
# 1000 x 50 and once at twice that for displays scaled by 2, each on its own pixel
# grid: a scaled copy of either would be blurred.
banner() {  # scale, file
    s=$1
    convert -size $((1000 * s))x$((50 * s)) gradient:'#f2f2f2-#e3e3e3' \
        -fill '#48a8e9' -draw "roundrectangle $((7 * s)),$((6 * s)) $((25 * s)),$((24 * s)) $((4 * s)),$((4 * s))" \
        -fill white -draw "polygon $((11 * s)),$((15 * s)) $((16 * s)),$((10 * s)) $((21 * s)),$((15 * s)) $((16 * s)),$((20 * s))" \
        -font "$BOLD" -pointsize $((19 * s)) -fill '#333333' -annotate +$((31 * s))+$((23 * s)) 'Quorvel' \
        -fill '#bfbfbf' -draw "rectangle 0,$((48 * s)) $((1000 * s - 1)),$((49 * s - 1))" \
        -fill '#ffffff' -draw "rectangle 0,$((49 * s)) $((1000 * s - 1)),$((50 * s - 1))" \
        $STRIP PNG32:"$2"
}
banner 1 banner.png
banner 2 banner_2x.png

# Search: a magnifying glass.
convert -size 200x200 xc:none \
    -stroke '#505050' -strokewidth 18 -fill none -draw 'circle 84,84 84,30' \
    -stroke '#505050' -strokewidth 26 -draw 'line 124,124 176,176' \
    $STRIP PNG32:search.png

# Settings: a gear of eight teeth around a hole, drawn as a mask first.
convert -size 200x200 xc:black -fill white \
    -draw 'translate 100,100 circle 0,0 0,62' \
    -draw 'translate 100,100 rotate 0   rectangle -15,-88 15,88' \
    -draw 'translate 100,100 rotate 45  rectangle -15,-88 15,88' \
    -draw 'translate 100,100 rotate 90  rectangle -15,-88 15,88' \
    -draw 'translate 100,100 rotate 135 rectangle -15,-88 15,88' \
    -fill black -draw 'translate 100,100 circle 0,0 0,28' \
    \( -size 200x200 xc:'#505050' \) +swap \
    -alpha off -compose CopyOpacity -composite \
    $STRIP PNG32:settings.png
