#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the images that show how tavro-logo's pictures look where the sample photographs do not:
# a screenshot of a terminal's text, a very dark photograph, pixel art, a flat drawing, a
# navy-to-orange gradient and a page of warm near-white paper, drawn by ImageMagick into
# FOLDER, the same every time.
#   make-look-fixtures.sh SAMPLES FOLDER   (SAMPLES: the sample photographs' folder)
set -euo pipefail

samples=${1:?usage: make-look-fixtures.sh SAMPLES FOLDER}
folder=${2:?usage: make-look-fixtures.sh SAMPLES FOLDER}
mkdir -p "$folder"
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
[ -f "$font" ] || { echo "make-look-fixtures: $font is missing (fonts-dejavu-core)" >&2; exit 1; }

# A terminal: light grey text on black, a prompt in green, times whose last digit matters.
text=$(cat <<'TEXT'
total 48
drwxr-xr-x  2 ada ada  4096 Jan  3 16:39 bin
-rw-r--r--  1 ada ada  1234 Jan  3 16:30 notes.txt
-rwxr-xr-x  1 ada ada 40834 Jan  2 09:18 win2.com
-rw-r--r--  1 ada ada   512 Dec 31 23:59 sunset.rle
TEXT
)
convert -size 640x480 xc:black -font "$font" -pointsize 15 \
  -fill '#55ff55' -annotate +12+24 'ada@host:~/pics$ ls -l' \
  -fill '#c8c8c8' -annotate +12+46 "$text" \
  -fill '#55ff55' -annotate +12+170 'ada@host:~/pics$ date' \
  -fill '#c8c8c8' -annotate +12+192 'Sun Jan  3 16:39:07 UTC 2027' \
  -fill '#55ff55' -annotate +12+214 'ada@host:~/pics$ _' \
  -fill '#e0e0e0' -pointsize 22 -annotate +12+300 'The quick brown fox 0123456789' \
  -fill '#9cdcfe' -pointsize 12 -annotate +12+340 'if (mode == 0x1F) return table[16] + 30; /* 8l vs 81 */' \
  "$folder/text.png"

# A sample photograph at 3% of its light, in linear light: a scene at dusk.
convert "$samples/chelsea.png" -colorspace RGB -evaluate multiply 0.03 -colorspace sRGB \
  "$folder/dark.png"

# Pixel art at its own size, 80 x 60: tavro-logo enlarges it 8 times.
convert -size 80x60 xc:'#5c94fc' \
  -fill '#f8f8f8' -draw 'rectangle 8,8 23,11' -draw 'rectangle 11,5 19,8' \
  -fill '#fcd800' -draw 'rectangle 62,4 69,11' \
  -fill '#00a800' -draw 'rectangle 0,44 79,59' \
  -fill '#c84c0c' -draw 'rectangle 0,48 79,59' -draw 'rectangle 30,28 45,43' \
  -fill '#fcbcb0' -draw 'rectangle 34,32 41,39' \
  -fill '#000000' -draw 'rectangle 36,34 36,35' -draw 'rectangle 39,34 39,35' \
  -fill '#800080' -draw 'rectangle 52,36 57,43' -draw 'rectangle 54,30 55,35' \
  "$folder/pixelart.png"

# A flat drawing: a blue sky that no single colour of the 16 shows, hills, a sun and a house.
convert -size 640x480 xc:'#4a90d9' \
  -fill '#87b5e5' -draw 'rectangle 0,0 639,120' \
  -fill '#ffe066' -draw 'circle 520,90 560,90' \
  -fill '#6ab04c' -draw 'ellipse 160,480 300,160 180,360' \
  -fill '#3c8d2f' -draw 'ellipse 500,500 320,190 180,360' \
  -fill '#f5f0e1' -draw 'rectangle 250,260 390,380' \
  -fill '#b33939' -draw 'polygon 240,260 320,200 400,260' \
  -fill '#6d4c41' -draw 'rectangle 305,320 335,380' \
  "$folder/flat.png"

# Navy to orange, top to bottom: colours outside what the 16 mix.
convert -size 640x480 gradient:navy-orange "$folder/gradient.png"

# A page: warm near-white paper, a little darker at the foot, with a few lines of print.
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
convert -size 640x480 gradient:'#f7f4ee'-'#ece6da' -font "$sans" \
  -pointsize 16 -fill '#2b2b2b' -annotate +40+60 'Minutes of the meeting, 3 January' \
  -pointsize 13 -fill '#444444' -annotate +40+100 "$(printf '%s\n' \
    'The committee met at ten. Present were the chair,' \
    'the secretary and four members. The accounts for the' \
    'year were read and approved without change.')" \
  "$folder/paper.png"
