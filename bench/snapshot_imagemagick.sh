#!/bin/sh
# The snapshot decoration done with ImageMagick's command line, as a user might script it:
# decode a screenshot, lay the mask, hero and kill overlays over its bottom 1920x1080 pixels,
# write the three labels, encode a JPEG at quality 90. Prints the mean time per picture for
# 1920x1080 and 2560x1440 screenshots; compare with snapshot_decoration_bench's "decoration".
# usage: bench/snapshot_imagemagick.sh [runs]   (CONVERT=<program> to choose the convert)
set -eu
runs=${1:-5}
convert=${CONVERT:-convert}
images=$(cd "$(dirname "$0")/../assets/img" && pwd)
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_ms() { date +%s%3N; }

for size in 1920x1080 2560x1440; do
    height=${size#*x}
    base=$((height - 1080))
    "$convert" -size "$size" plasma:fractal -seed 7 -quality 90 "$work/shot.jpg"
    start=$(now_ms)
    i=0
    while [ "$i" -lt "$runs" ]; do
        "$convert" "$work/shot.jpg" \
            "$images/mask.png" -geometry "+0+$base" -composite \
            "$images/arin.png" -geometry "+0+$base" -composite \
            "$images/kill_5.png" -geometry "+0+$base" -composite \
            -font "$font" -fill white -gravity northwest \
            -pointsize 30 -annotate "+345+$((base + 818))" '双杀之后再来一次五杀！' \
            -pointsize 29 -annotate "+350+$((base + 928))" '时间：2026-03-07 09:05' \
            -pointsize 29 -annotate "+350+$((base + 998))" '模式：排位赛  余烬峡谷' \
            -quality 90 "$work/decorated.jpg"
        i=$((i + 1))
    done
    end=$(now_ms)
    echo "imagemagick_decoration/$size $(((end - start) / runs)) ms"
done
