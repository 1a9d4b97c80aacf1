#!/bin/sh
# Draws the snapshot overlays (our own art) with ImageMagick, into this folder. Every overlay
# is a 1920x1080 transparent PNG laid over the bottom of a screenshot: the dark mask behind the
# labels, a portrait per hero (file name: the hero code in lower case), a banner per kill
# count. Run once after a change; the PNG files are committed and the build lists their MD5.
set -eu
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
# No timestamps in the files, so that a rerun gives the same bytes and digests.
save="-depth 8 -strip -define png:exclude-chunks=date,time -define png:compression-level=9"

# shellcheck disable=SC2086
convert -size 1920x440 'gradient:rgba(0,0,0,0)-rgba(0,0,0,0.82)' \
    -background none -gravity south -extent 1920x1080 $save PNG32:mask.png

portrait() { # name, fill colour, shade colour
    # shellcheck disable=SC2086
    convert -size 1920x1080 xc:none \
        -fill "$2" -stroke '#e8c15a' -strokewidth 8 -draw 'circle 175,905 175,757' \
        -stroke none -fill "$3" -draw 'circle 175,868 175,820' \
        -draw 'ellipse 175,1000 88,62 180,360' \
        -draw 'rectangle 87,1000 263,1020' \
        $save "PNG32:$1.png"
}
portrait arin '#3a6ea5' '#16263d'
portrait borok '#a5453a' '#3d1916'
portrait cyra '#4c9a5b' '#173d20'

banner() { # kill count, text
    # shellcheck disable=SC2086
    convert -size 1920x1080 xc:none \
        -fill '#00000080' -draw 'roundrectangle 736,846 1196,1006 28,28' \
        -fill '#d99a1e' -stroke '#fff2b0' -strokewidth 5 \
        -draw 'roundrectangle 728,838 1188,998 28,28' \
        -font "$font" -pointsize 104 -fill white -stroke '#7a4a00' -strokewidth 4 \
        -gravity northwest -annotate +854+850 "$2" \
        $save "PNG32:kill_$1.png"
}
banner 3 '三杀'
banner 4 '四杀'
banner 5 '五杀'
banner 6 '六杀'
