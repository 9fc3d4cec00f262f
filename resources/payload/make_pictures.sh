#!/usr/bin/env bash
# Draws the pictures of the Arbolix help (GIF and JPEG) with ImageMagick's convert; gif.py
# writes the GIFs. The pictures are committed, so the build needs no image tool; run this
# again after a change. Random fills take fixed seeds, so the same convert draws the same
# pictures.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here/content/Help"
mkdir -p Images Setup Using Documents Samples

# A toolbar-sized sign: background colour, foreground colour, drawing primitive.
sign() {
  convert -size 16x16 "xc:$2" -fill "$3" -stroke black -draw "$4" -colors 16 +dither -depth 8 ppm:- |
    python3 "$here/gif.py" "$1"
}

# A schematic window: file, width, height, then extra drawing primitives on the client area.
window() {
  local file=$1 w=$2 h=$3
  shift 3
  convert -size "${w}x${h}" xc:'#c0c0c0' \
    -fill navy -draw "rectangle 0,0 $((w - 1)),13" \
    -fill '#c0c0c0' -stroke black -draw "rectangle $((w - 12)),3 $((w - 4)),10" \
    -stroke none -fill white -draw "rectangle 0,14 0,$((h - 1))" \
    -fill '#808080' -draw "rectangle $((w - 1)),14 $((w - 1)),$((h - 1))" \
    "$@" -colors 16 +dither -depth 8 ppm:- | python3 "$here/gif.py" "$file"
}

# A tree: file, seed, sky colours, crown colour, crown shape (ellipse radii), trunk colour.
tree() {
  convert -size 120x90 -seed "$2" "plasma:$3" -blur 0x1 \
    -fill '#3c6e28' -draw "rectangle 0,74 119,89" \
    -fill "$6" -draw "rectangle 56,44 63,78" \
    -fill "$4" -draw "ellipse 60,38 $5 0,360" \
    -strip -quality 80 -sampling-factor 2x2 "$1"
}

# Two pictures too small to gain from compression.
convert -size 7x7 xc:white -fill '#008000' -draw "circle 3,3 3,0" -colors 4 +dither -strip Images/bullet.gif
convert -size 3x3 xc:white -fill '#008000' -draw "point 1,1" -strip Images/dot.gif

convert -size 64x64 xc:white -fill '#008000' -stroke black -draw "circle 30,24 30,4" \
  -fill '#808000' -draw "rectangle 26,40 34,58" -draw "line 8,58 56,58" \
  -fill blue -draw "rectangle 40,38 60,60" -fill yellow -stroke none \
  -draw "rectangle 49,39 51,59" -draw "rectangle 41,48 59,50" -colors 16 +dither -depth 8 ppm:- | python3 "$here/gif.py" Images/logo.gif
convert -size 400x60 -seed 7 plasma:'#9fd08a'-'#2f6a2a' -blur 0x2 -strip -quality 75 Images/banner.jpg

sign Images/arrow.gif white blue "polygon 3,5 9,5 9,2 14,8 9,14 9,11 3,11"
sign Images/next.gif white '#008000' "polygon 4,2 12,8 4,14"
sign Images/back.gif white '#008000' "polygon 12,2 4,8 12,14"
sign Images/up.gif white '#008000' "polygon 2,12 8,4 14,12"
sign Images/note.gif white yellow "rectangle 3,1 12,14"
sign Images/tip.gif white yellow "circle 8,6 8,2"
sign Images/warning.gif white red "polygon 8,1 15,14 1,14"

window Setup/dialog.gif 200 120 -fill white -stroke black -draw "rectangle 10,40 150,52" \
  -fill '#c0c0c0' -draw "rectangle 156,40 190,52" -fill white -draw "rectangle 10,64 18,72" \
  -fill '#c0c0c0' -draw "rectangle 90,96 136,110" -draw "rectangle 144,96 190,110"
window Setup/browse.gif 160 140 -fill white -stroke black -draw "rectangle 10,24 150,110" \
  -fill '#ffff80' -draw "rectangle 20,34 36,44" -draw "rectangle 28,52 44,62" \
  -draw "rectangle 28,70 44,80" -fill '#c0c0c0' -draw "rectangle 60,118 100,132" \
  -draw "rectangle 108,118 150,132"
window Setup/progress.gif 200 60 -fill black -stroke none -draw "rectangle 12,30 150,34"
window Setup/complete.gif 180 80 -fill blue -stroke black -draw "circle 24,40 24,28" \
  -fill '#c0c0c0' -draw "rectangle 70,60 110,74"
window Setup/question.gif 180 80 -fill blue -stroke black -draw "circle 24,40 24,28" \
  -fill '#c0c0c0' -draw "rectangle 20,60 60,74" -draw "rectangle 70,60 110,74" \
  -draw "rectangle 120,60 160,74"
convert -size 120x90 xc:teal -fill white -stroke black -draw "rectangle 10,10 42,42" \
  -fill '#008000' -draw "circle 26,24 26,14" -colors 16 +dither -depth 8 ppm:- | python3 "$here/gif.py" Setup/desktop.gif
convert -size 140x100 xc:teal -fill '#c0c0c0' -stroke black -draw "rectangle 0,20 60,99" \
  -draw "rectangle 60,40 130,70" -fill '#008000' -draw "circle 70,55 70,49" \
  -colors 16 +dither -depth 8 ppm:- | python3 "$here/gif.py" Setup/startmenu.gif
window Setup/programs.gif 220 150 -fill white -stroke black -draw "rectangle 10,24 210,120" \
  -fill navy -stroke none -draw "rectangle 11,40 209,50" -fill '#c0c0c0' -stroke black \
  -draw "rectangle 150,128 210,142"

window Using/window.gif 220 160 -fill white -stroke black -draw "rectangle 2,16 217,157" \
  -stroke '#000080' -draw "line 10,26 90,26" -draw "line 20,38 120,38" \
  -draw "line 30,50 110,50" -draw "line 30,62 140,62" -draw "line 20,74 100,74"
window Using/scroll.gif 160 120 -fill white -stroke black -draw "rectangle 2,16 157,117" \
  -fill '#c0c0c0' -draw "rectangle 142,16 157,117" -draw "rectangle 142,40 157,70"
window Using/select.gif 160 80 -fill white -stroke black -draw "rectangle 2,16 157,77" \
  -stroke none -fill navy -draw "rectangle 20,30 110,40"
convert -size 160x60 xc:white -fill '#e0e0e0' -stroke black -draw "roundrectangle 6,10 44,48 4,4" \
  -draw "roundrectangle 60,10 98,48 4,4" -draw "roundrectangle 114,10 152,48 4,4" \
  -colors 16 +dither -depth 8 ppm:- | python3 "$here/gif.py" Using/keys.gif

convert -size 160x120 xc:white -stroke navy -draw "line 10,12 70,12" -stroke gray \
  -draw "line 10,28 150,28" -stroke black -draw "line 10,44 90,44" -draw "line 24,56 120,56" \
  -draw "line 38,68 130,68" -draw "line 24,80 100,80" -colors 16 +dither -depth 8 ppm:- | python3 "$here/gif.py" Documents/layout.gif
convert -size 160x100 xc:white -fill '#008000' -stroke black -draw "rectangle 10,10 40,22" \
  -fill '#00c000' -draw "rectangle 40,34 70,46" -fill '#80ff80' -draw "rectangle 70,58 100,70" \
  -fill none -draw "polyline 25,22 25,40 40,40" -draw "polyline 55,46 55,64 70,64" -colors 16 +dither \
  -depth 8 ppm:- | python3 "$here/gif.py" Documents/levels.gif

# The trees of the samples: name, seed, sky, crown colour, crown radii, trunk colour.
while read -r name seed sky crown radii trunk; do
  tree "Samples/$name.jpg" "$seed" "$sky" "$crown" "$radii" "$trunk"
done <<'TREES'
oak 11 skyblue-white #2d5a1e 34,26 #5a3a1a
beech 12 lightblue-white #4f7a2a 30,30 #7a6a5a
birch 13 skyblue-lavender #8fbf4f 18,30 #f0f0f0
pine 14 lightsteelblue-white #1e4a2e 16,34 #5a3a1a
spruce 15 skyblue-white #1a3f2a 14,36 #4a2a1a
larch 16 lightblue-khaki #9abf3a 16,32 #6a4a2a
willow 17 skyblue-white #9acd32 36,22 #6a5a3a
maple 18 lightskyblue-white #b8401a 32,26 #5a3a1a
ash 19 lightblue-white #5f8f3f 30,28 #8a7a6a
elm 20 skyblue-white #3f6f2f 28,30 #5a4a3a
lime 21 lightblue-white #6fa03f 30,32 #6a5a4a
chestnut 22 skyblue-white #3a6a1a 34,28 #4a2a1a
walnut 23 lightsteelblue-white #4a7a3a 34,24 #5a4a3a
cherry 24 skyblue-white #f0b0c8 28,24 #6a3a2a
apple 25 lightblue-white #5a9a3a 26,22 #6a4a2a
pear 26 skyblue-white #f8f8f0 20,30 #5a4a3a
rowan 27 lightblue-white #c83a1a 22,26 #6a5a4a
yew 28 lightsteelblue-white #1a3a1a 24,30 #6a2a1a
holly 29 skyblue-white #1f4f1f 20,28 #7a7a6a
hazel 30 lightblue-khaki #7a9a3a 30,22 #7a5a3a
alder 31 skyblue-white #3a5a2a 22,32 #4a3a3a
poplar 32 lightblue-white #5a8a2a 10,36 #8a8a7a
cedar 33 skyblue-white #2a4a3a 36,18 #5a3a2a
olive 34 khaki-white #8a9a6a 30,20 #6a6a5a
TREES
