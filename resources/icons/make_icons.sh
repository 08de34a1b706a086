#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the 27 catalogue pictures (100 x 100, RGBA PNG) from the Material Design
# Icons font in Debian's fonts-materialdesignicons-webfont package, with ImageMagick.
# Run from this folder; the PNG files are committed, so builds do not need the font.
set -eu

CONVERT=/usr/bin/convert          # the real ImageMagick, not a stand-in earlier on PATH
FONT=/usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf
CODES=/usr/share/fonts-materialdesignicons-webfont/scss/_variables.scss

BLUE='#48A8E9'                    # accent blue of the palette
DARK='#333333'
GREEN='#3BA55C'
RED='#D9534F'
ORANGE='#F08A24'
OUT_OPTS="-strip -define png:color-type=6 -define png:bit-depth=8 -define png:exclude-chunks=date,time"

glyph() {  # glyph NAME: the character of the font's icon NAME
    code=$(sed -n "s/^ *\"$1\": F\([0-9A-F]*\),.*/\1/p" "$CODES")
    [ -n "$code" ] || { echo "no icon $1" >&2; exit 1; }
    printf "\\U000F$code"
}

# single OUT ICON COLOUR [SIZE]: one glyph centred on a transparent square
single() {
    $CONVERT -size 100x100 xc:none -font "$FONT" -pointsize "${4:-96}" -fill "$3" \
        -gravity center -annotate +0+0 "$(glyph "$2")" $OUT_OPTS "PNG32:$1.png"
}

# pair OUT BACK BACKCOLOUR BACKSIZE BACKOFFSET FRONT FRONTCOLOUR FRONTSIZE FRONTOFFSET
# two glyphs, the front one on a white halo so it stays readable over the back one
pair() {
    $CONVERT -size 100x100 xc:none -font "$FONT" -gravity center \
        -pointsize "$4" -fill "$3" -annotate "$5" "$(glyph "$2")" \
        -pointsize "$8" -fill white -stroke white -strokewidth 8 -annotate "$9" "$(glyph "$6")" \
        -stroke none -fill "$7" -annotate "$9" "$(glyph "$6")" \
        $OUT_OPTS "PNG32:$1.png"
}

single bitcoin                 currency-btc      "$BLUE"
single cell_phone              cellphone         "$BLUE"
single chat_network            forum             "$BLUE"
pair   cloud_connected_computers cloud "$BLUE" 90 +0-14   lan "$DARK" 54 +0+24
single cloud_network           cloud-sync        "$BLUE"
single confirm                 check-circle      "$GREEN"
single connected_computers     lan               "$BLUE"
single deny                    close-circle      "$RED"
single quorvel_fish            fish              "$BLUE"
single internet                earth             "$BLUE"
single lock                    lock              "$BLUE"
single minus                   minus-circle      "$DARK"
pair   monitor_lock            monitor "$BLUE" 96 +0+0    lock "$DARK" 44 +0-8
single personal_connections    account-network   "$BLUE"
single plus                    plus-circle       "$DARK"
single rack                    server            "$BLUE"
single refresh                 refresh           "$DARK"
pair   satellite_to_cloud      cloud "$BLUE" 70 +14-18    satellite-variant "$DARK" 56 -20+20
pair   security_confirm        shield "$BLUE" 96 +0+0     check "$DARK" 46 +0+0
pair   security_global         shield "$BLUE" 96 +0+0     earth "$DARK" 44 +0+0
single settings                settings          "$DARK"
single shopping                cart              "$BLUE"
single social_network          google-circles-extended "$BLUE"
single wifi_signal             wifi              "$BLUE"
single wireless_router         router-wireless   "$BLUE"

# firewall: a brick wall with a flame in front of it
$CONVERT -size 100x100 xc:none -fill "$BLUE" \
    -draw "rectangle 6,40 46,56"  -draw "rectangle 50,40 94,56" \
    -draw "rectangle 6,60 24,76"  -draw "rectangle 28,60 72,76" -draw "rectangle 76,60 94,76" \
    -draw "rectangle 6,80 46,96"  -draw "rectangle 50,80 94,96" \
    -font "$FONT" -gravity center -pointsize 66 \
    -fill white -stroke white -strokewidth 8 -annotate +0-14 "$(glyph fire)" \
    -stroke none -fill "$ORANGE" -annotate +0-14 "$(glyph fire)" \
    $OUT_OPTS PNG32:firewall.png

# satellite dish: a bowl tilted towards the sky on a stand, with its feed arm
$CONVERT -size 100x100 xc:none -fill "$BLUE" -stroke "$BLUE" \
    -draw "translate 40,52 rotate 40 ellipse 0,0 38,18 0,180" \
    -strokewidth 6 -draw "line 40,52 66,22" -draw "circle 68,20 74,20" \
    -draw "line 44,60 52,88" -draw "line 30,92 74,92" \
    $OUT_OPTS PNG32:satellite_dish.png
