#!/usr/bin/env bash
# Checks a 640x480 picture of the receive screen (ImageMagick only).
#   screen_check.sh panel IMAGE          the status panel is drawn (bright text at its places)
#   screen_check.sh picture IMAGE        dark marks among the first 40 painted picture columns
#   screen_check.sh same-panel A B       A and B show the same panel (at most 1% differs)
# Exits 1 with a reason when the check fails.
set -euo pipefail

# Pixels of the region brighter than the threshold (percent of full scale).
brighter() {   # image geometry percent
  convert "$1" -crop "$2" +repage -colorspace gray -threshold "$3" -format '%[fx:round(mean*w*h)]' info:
}

size=$(identify -format '%wx%h' "$2")
[ "$size" = 640x480 ] || { echo "$2: expected a 640x480 image, got $size" >&2; exit 1; }
case "$1" in
  panel)
    # The title and the settings lines: x 150..639, rows 0..99.
    n=$(brighter "$2" 490x100+150+0 62%)
    echo "$2: $n bright pixels in the status panel"
    [ "$n" -ge 1500 ] || { echo "$2: the status panel is missing" >&2; exit 1; }
    ;;
  picture)
    # The current picture line (both copies, rows 287..314) in its first 40
    # columns, painted in the first 2.3 s: light levels where the tone is
    # absent, dark where it is strong. Silence paints no dark levels.
    light=$(brighter "$2" 40x28+0+287 62%)
    dark=$((40 * 28 - $(brighter "$2" 40x28+0+287 23.5%)))
    echo "$2: $dark dark and $light light levels in the first 40 picture columns"
    [ "$light" -ge 150 ] || { echo "$2: the picture has not been painted" >&2; exit 1; }
    [ "$dark" -ge 150 ] || { echo "$2: the signal does not appear in the picture" >&2; exit 1; }
    ;;
  same-panel)
    a=$(mktemp --suffix=.png) b=$(mktemp --suffix=.png)
    convert "$2" -crop 490x150+150+0 +repage "$a"
    convert "$3" -crop 490x150+150+0 +repage "$b"
    differ=$(compare -metric AE -fuzz 16% "$a" "$b" null: 2>&1 || true)
    rm -f "$a" "$b"
    echo "$2 vs $3: $differ of 73500 panel pixels differ"
    [[ "$differ" =~ ^[0-9]+$ ]] && [ "$differ" -le 735 ] || { echo "$2 and $3 show different panels" >&2; exit 1; }
    ;;
  *)
    sed -n '2,6p' "$0" >&2
    exit 2
    ;;
esac
