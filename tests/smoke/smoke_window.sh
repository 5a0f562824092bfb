#!/usr/bin/env bash
# Smoke test of the real window: a keyed 850 Hz recording received in realtime
# under Xvfb; a screenshot of the X screen a few seconds in must show the
# window (the screen and the waterfall below it) with the status panel and the
# received marks in the picture, the signal in the waterfall's marked pass
# band, and the panel must match the program's own snapshot at the end of the
# run. Then the built-in demo, as a run with no capture device receives it,
# must show on the waterfall too, and the window is closed in the middle of a
# run. Last, the waterfall the X server shows is checked frame by frame.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

bash "$here/keyed_tone.sh" rec.wav 12 8000
printf 'Q9ZZX NONE\n' > CALLSIGN.TXT

cat > run.sh <<RUN
#!/usr/bin/env bash
"$feldhell" --audio-in rec.wav --speed realtime --stop-at 8 --report report.json --snapshot end.png &
pid=\$!
sleep 4
import -window root shot.png
wait \$pid
RUN
status=0
timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten unix" bash run.sh || status=$?
if [ "$status" -ne 0 ]; then
  echo "smoke_window: feldhell ended with status $status" >&2
  exit 1
fi
grep -q '"ended_by": "stop-at"' report.json || { echo "smoke_window: the run did not end at --stop-at" >&2; cat report.json >&2; exit 1; }

# The window sits somewhere on the black root window; cut it out. (The
# waterfall's oldest lines may still be black: the height is at most 608.)
geometry=$(convert shot.png -trim -format '%w %h %X %Y' info:)
read -r w h x y <<< "$geometry"
if [ "$w" != 640 ] || [ "$h" -le 496 ] || [ "$h" -gt 608 ]; then
  echo "smoke_window: expected a 640x608 window (the screen and the waterfall) on the screen, found ${w}x${h}" >&2
  exit 1
fi
convert shot.png -crop "640x480${x}${y}" +repage window.png
# The waterfall's lines (rows 496..607 of the window at x, y of the
# screenshot): the brightest column, averaged down the lines, lies in the
# pass band marked on the scale (3 dB edges at 766 and 920 Hz: columns 196
# and 235 of 640 for 0..2500 Hz).
waterfall_in_band() {   # screenshot x y what
  local peak
  peak=$(convert "$1" -crop "640x112+$2+$(($3 + 496))" +repage -colorspace gray -resize '640x1!' txt:- |
    awk -F'[,:() ]+' 'NR > 1 { v = $4 + 0; if (v > best) { best = v; col = $1 } } END { print col }')
  echo "smoke_window: the waterfall's brightest column for $4 is $peak"
  if [ -z "$peak" ] || [ "$peak" -le 196 ] || [ "$peak" -ge 235 ]; then
    echo "smoke_window: $4 is not in the waterfall's marked band" >&2
    exit 1
  fi
}
waterfall_in_band shot.png "$x" "$y" "the 850 Hz signal"
bash "$here/screen_check.sh" panel window.png
bash "$here/screen_check.sh" picture window.png
bash "$here/screen_check.sh" same-panel window.png end.png

# The demo, as a run with no option on a machine without a capture device
# receives it: its waterfall is drawn (its noise nearly everywhere, not
# black) with the demo's tone in the marked band.
cat > demo.sh <<RUN
#!/usr/bin/env bash
SDL_AUDIODRIVER=feldhell-test-none "$feldhell" --speed realtime --stop-at 6 --report demo.json 2> demo.err &
pid=\$!
sleep 5
import -window root demo.png
wait \$pid
RUN
status=0
timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten unix" bash demo.sh || status=$?
if [ "$status" -ne 0 ]; then
  echo "smoke_window: the demo run ended with status $status" >&2
  cat demo.err >&2
  exit 1
fi
grep -q 'receiving the built-in demo signal instead' demo.err ||
  { echo "smoke_window: the run did not fall back to the demo" >&2; cat demo.err >&2; exit 1; }
geometry=$(convert demo.png -trim -format '%w %h %X %Y' info:)
read -r w h x y <<< "$geometry"
[ "$w" = 640 ] || { echo "smoke_window: no window in the demo's screenshot (${w}x${h})" >&2; exit 1; }
lit=$(convert demo.png -crop "640x100+$x+$((y + 496))" +repage -colorspace gray -threshold 2% -format '%[fx:round(100*mean)]' info:)
echo "smoke_window: $lit% of the demo's newest waterfall lines are drawn"
[ "$lit" -ge 50 ] || { echo "smoke_window: the demo's waterfall is blank" >&2; exit 1; }
waterfall_in_band demo.png "$x" "$y" "the demo's tone"
# Closing the window (the close message a window manager sends) ends the
# run cleanly: status 0, and the report and snapshot are still written.
close_window="$(dirname "$feldhell")/feldhell_close_window"
cat > close.sh <<RUN
#!/usr/bin/env bash
"$feldhell" --audio-in rec.wav --speed realtime --report closed.json --snapshot closed.png &
pid=\$!
sleep 3
"$close_window" feldhell
wait \$pid
RUN
status=0
timeout 60 xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten unix" bash close.sh || status=$?
if [ "$status" -ne 0 ]; then
  echo "smoke_window: closing the window gave status $status" >&2
  exit 1
fi
grep -q '"ended_by": "window-closed"' closed.json || { echo "smoke_window: the close did not end the run" >&2; cat closed.json >&2; exit 1; }
bash "$here/screen_check.sh" panel closed.png

# The waterfall as the X server holds it, frame after frame (it is scrolled
# there), at scales 1 and 2: the waterfall's image at every frame, also
# while another window hides a part of it.
scroll_check="$(dirname "$feldhell")/feldhell_window_scroll_check"
for scale in 1 2; do
  timeout 60 xvfb-run -a -s "-screen 0 1600x1400x24 -nolisten unix" "$scroll_check" "$scale" ||
    { echo "smoke_window: the waterfall on the X server is not its image at scale $scale" >&2; exit 1; }
done
echo "smoke_window: passed"
