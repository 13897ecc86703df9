#!/usr/bin/env bash
# How the window shows the picture, under Xvfb without a window manager (which would keep the
# window from taking any size asked for):
#
# --fill: at any window size the picture is the largest 4:3 rectangle, centred, on black: across
# the whole width or the whole height. Its content is the recorder's frame scaled (close to it,
# for a smooth scale; exactly it at a whole multiple), in graphics and in text mode.
# --crt: at 2x every second row is the row above at half brightness; the others are the
# recorder's frame exactly.
# The settings file says the same, the command line wins over it, and a bad line in it (or a bad
# option) is one line on standard error and exit status 2. Exit status 77 (skipped) without Xvfb,
# xdotool or ImageMagick.
#
# usage: look_test.sh LYSTRAN DOCUMENT WORK_DIR LYSTRAN_RECORD
set -u

lystran=$(readlink -f "$1")
document=$(readlink -f "$2")
work=$3
recorder=$(readlink -f "$4")
source "$(dirname "$0")/xsession.sh"
xsession_require Xvfb xdotool import convert compare

rm -rf "$work"
mkdir -p "$work/run" "$work/home/.config/lystran"
cp "$document" "$work/run/nolt.txt"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
settings="$XDG_CONFIG_HOME/lystran/lystran.conf"
(cd "$work/run" && "$recorder" --shot 30:"$work/started.png" --keys "40:esc" --shot last:"$work/farewell.png") \
  >/dev/null || fail "the recorder did not run"
# The start screen at 2x, and with every second row at half brightness.
convert "$work/started.png" -sample 200% "$work/started-2x.png"
convert "$work/started-2x.png" -fx 'j % 2 == 1 ? floor(u * 255 / 2 + 0.0001) / 255 : u' "$work/started-crt.png"

# The largest 4:3 rectangle of a W x H window, centred: "WIDTHxHEIGHT+X+Y".
fill_rect() {
  local w=$1 h=$2 pw ph
  if ((w * 3 <= h * 4)); then pw=$w ph=$((w * 3 / 4)); else ph=$h pw=$((h * 4 / 3)); fi
  echo "${pw}x${ph}+$(((w - pw) / 2))+$(((h - ph) / 2))"
}
# filled EXPECTED.png W H NAME: the window is W x H, black but for the picture's rectangle, which
# is EXPECTED scaled to it (a root mean square difference under 5%: a rectangle one pixel off
# differs by 8% and more).
filled() {
  local expected=$1 w=$2 h=$3 name=$4 rect colours
  size_is "${w}x$h" && shot "$name" || return 1
  rect=$(fill_rect "$w" "$h")
  # Black around the rectangle: painted black over it, the window is one colour.
  colours=$(convert "$work/$name-window.png" -fill black -draw "rectangle $(rect_corners "$rect")" -format '%k %[fx:maxima]' info:)
  [ "$colours" = "1 0" ] || { why="not black around $rect ($colours)"; return 1; }
  convert "$expected" -resize "${rect%%+*}!" "$work/$name-expected.png"
  convert "$work/$name-window.png" -crop "$rect" +repage "$work/$name-picture.png"
  rmse=$(compare -metric RMSE "$work/$name-picture.png" "$work/$name-expected.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/')
  awk -v e="$rmse" 'BEGIN { exit !(e < 0.05) }' || { why="the picture in $rect differs from the frame by $rmse"; return 1; }
}
rect_corners() {  # "WxH+X+Y" to "X,Y X2,Y2" (inclusive)
  local size=${1%%+*} at=${1#*+}
  local w=${size%x*} h=${size#*x} x=${at%+*} y=${at#*+}
  echo "$x,$y $((x + w - 1)),$((y + h - 1))"
}

xsession_start_xvfb 2048x1536

# --- --fill at sizes of every kind: wider and narrower than 4:3, below 1x, a whole multiple.
xsession_start_viewer --fill
wait_for 200 same_as "$work/started.png" fill-first || fail "--fill: the window does not show the start screen"
why=""
for size in 1000x700 777x999 1366x768 500x333 1920x1080 641x481; do
  xdotool windowsize "$window" "${size%x*}" "${size#*x}" 2>/dev/null
  wait_for 100 filled "$work/started.png" "${size%x*}" "${size#*x}" "fill-$size" ||
    fail "--fill at $size: ${why:-the window is $(window_size)}"
  echo "--fill at $size: the picture is $(fill_rect "${size%x*}" "${size#*x}"), RMSE $rmse"
done
xdotool windowsize "$window" 1280 960 2>/dev/null
wait_for 100 same_as "$work/started.png" fill-2x || fail "--fill at 1280x960 is not the frame at 2x exactly"
# Text mode: the farewell's 720 columns squeezed into the picture the same way (its cursor blinks).
xdotool windowsize "$window" 1000 700 2>/dev/null
wait_for 100 size_is 1000x700 || fail "the window did not take 1000x700"
# Held until the farewell shows (see press).
xdotool windowfocus --sync "$window" 2>/dev/null
xdotool keydown Escape 2>/dev/null
wait_for 150 filled "$work/farewell.png" 1000 700 fill-text ||
  { xdotool keyup Escape 2>/dev/null; fail "--fill, text mode: ${why:-no farewell}"; }
xdotool keyup Escape 2>/dev/null
echo "--fill, text mode at 1000x700: RMSE $rmse"
xsession_leave || fail "exit status $? with --fill"

# --- --crt at 2x: every second row darker.
crt_at_2x() { shot crt && [ "$(compare -metric AE "$work/crt-window.png" "$work/started-crt.png" null: 2>&1)" = 0 ]; }
no_crt_at_2x() { shot plain && [ "$(compare -metric AE "$work/plain-window.png" "$work/started-2x.png" null: 2>&1)" = 0 ]; }
xsession_start_viewer --crt --scale 2
wait_for 200 crt_at_2x || fail "--crt at 2x: not every second row at half brightness"
echo "--crt: every second row at half brightness"
xsession_leave || fail "exit status $? with --crt"

# --- The settings file, and the command line over it.
printf '# the look\nfill = true\ncrt = yes   # scan lines\nscale = 1\n' >"$settings"
xsession_start_viewer
wait_for 200 same_as "$work/started.png" settings-1x || fail "settings: the window does not show the start screen"
size_is 640x480 || fail "settings: scale = 1 opened a window of $(window_size)"
xdotool windowsize "$window" 1280 960 2>/dev/null
wait_for 100 crt_at_2x || fail "settings: crt = yes drew no scan lines at 2x"
xdotool windowsize "$window" 1000 700 2>/dev/null
wait_for 100 filled "$work/started.png" 1000 700 settings-fill || fail "settings: fill = true: ${why:-}"
xsession_leave || fail "exit status $? with the settings file"
echo "settings: fill, crt and scale from $settings"
xsession_start_viewer --no-crt --scale 2
wait_for 200 no_crt_at_2x || fail "--no-crt --scale 2 over the settings: not the plain frame at 2x"
size_is 1280x960 || fail "--scale 2 over scale = 1 opened a window of $(window_size)"
xsession_leave || fail "exit status $? with --no-crt --scale 2"
echo "the command line over the settings file"

# --- What cannot be taken: one line, exit status 2, no window.
refused() {  # refused EXPECTED_LINE ARG...: the viewer says EXPECTED_LINE alone and exits 2
  local expected=$1
  shift
  (cd "$work/run" && exec timeout 20 "$lystran" "$@") </dev/null >"$work/stdout" 2>"$work/stderr"
  local status=$?
  [ "$status" -eq 2 ] || fail "$*: exit status $status, not 2"
  [ "$(cat "$work/stderr")" = "$expected" ] || fail "$*: standard error is not the line \"$expected\""
  [ -s "$work/stdout" ] && fail "$*: something on standard output"
  return 0
}
printf 'fill = true\n\nzoom = 2\n' >"$settings"
refused "lystran: $settings:3: unknown setting \"zoom\" (the settings are fill, crt and scale)"
printf 'crt = perhaps\n' >"$settings"
refused "lystran: $settings:1: crt = perhaps: crt is true or false (also yes/no, on/off, 1/0)"
rm "$settings"
refused "lystran: --scale: \"0\" is not a whole number from 1 to 25 (see lystran --help)" --scale 0
echo "a bad settings line or option: one line, exit status 2"
echo "PASS"
