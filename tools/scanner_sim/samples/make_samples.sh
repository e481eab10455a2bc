#!/bin/sh
# Regenerates the simulator's sample pages and scanner picture with ImageMagick.
# The outputs are committed; the build embeds them and never runs this script.
set -eu
cd "$(dirname "$0")"
CONVERT=${CONVERT:-/usr/bin/convert}

# A white page with a dark heading and grey bars for lines of text.
# $1 = dpi, $2 = width, $3 = height, then the output options and file.
page() {
  dpi=$1 w=$2 h=$3
  shift 3
  px() { echo "$1 * $w / 600" | bc; }
  bars=""
  y=150
  for para in 6 5 7 4; do
    i=1
    while [ "$i" -le "$para" ]; do
      right=540
      [ "$i" -eq "$para" ] && right=380
      bars="$bars rectangle $(px 60),$(px $y) $(px $right),$(px $((y + 10)))"
      y=$((y + 22))
      i=$((i + 1))
    done
    y=$((y + 26))
  done
  "$CONVERT" -size "${w}x${h}" xc:white \
    -fill '#404040' -draw "rectangle $(px 60),$(px 60) $(px 540),$(px 100)" \
    -fill '#a8a8a8' -draw "$bars" \
    -fill '#2060c0' -draw "circle $(px 505),$(px 80) $(px 520),$(px 80)" \
    -fill white -font DejaVu-Sans -pointsize "$(px 22)" -annotate "+$(px 74)+$(px 88)" 'DS-Sim 900 sample page' \
    -density "$dpi" -units PixelsPerInch "$@"
}

page 300 600 848 -strip -quality 50 page_300.jpg
page 200 400 566 -strip -quality 50 page_200.jpg
page 300 600 848 -strip -colorspace Gray -threshold 70% -monochrome -compress Group4 page_300.tif
page 200 400 566 -strip -colorspace Gray -threshold 70% -monochrome -compress Group4 page_200.tif

# The scanner: a grey body with a feeder tray and a sheet on top, an output tray, a panel and buttons.
"$CONVERT" -size 300x200 xc:white \
  -fill '#e8e8e8' -stroke '#707070' -strokewidth 2 -draw "polygon 90,20 210,20 230,70 70,70" \
  -fill white -stroke '#909090' -strokewidth 1 -draw "polygon 105,8 195,8 205,62 95,62" \
  -stroke '#c0c0c0' -draw "line 112,22 188,22 line 113,32 190,32 line 114,42 191,42" \
  -fill '#5a6470' -stroke '#303840' -strokewidth 2 -draw "roundrectangle 30,66 270,150 12,12" \
  -fill '#3c444e' -stroke none -draw "rectangle 60,96 240,104" \
  -fill '#9fd3ff' -stroke '#20303c' -strokewidth 1 -draw "rectangle 190,116 250,136" \
  -fill '#44c060' -stroke none -draw "circle 55,126 61,126" \
  -fill '#e0e0e0' -draw "circle 80,126 86,126" \
  -fill '#d8dce0' -stroke '#707070' -strokewidth 2 -draw "polygon 50,150 250,150 275,185 25,185" \
  -strip -depth 8 page_scanner.png
mv page_scanner.png scanner.png
