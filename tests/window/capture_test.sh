#!/usr/bin/env bash
# The window's capture keys under Xvfb.
#
# Ctrl+F5 writes the picture as the program shows it into the pictures folder of
# user-dirs.dirs: the recorder's --shot of the same screen, pixel for pixel, named
# lystran-YYYYMMDD-HHMMSS.png (-2, -3... when taken). Ctrl+Alt+F5 starts a GIF recording into the
# videos folder (a temporary meanwhile, "recording" in the title) and stops it: its frames are
# the recorder's frames of the same keys, and it lasts about as long as the time between the
# presses. A recording running when SIGTERM comes is saved, into the home folder when no
# user-dirs.dirs names one. A folder that cannot be written is one line on standard error and
# the viewer goes on. Exit status 77 (skipped) without Xvfb, xdotool, ImageMagick or setxkbmap.
#
# usage: capture_test.sh LYSTRAN DOCUMENT WORK_DIR LYSTRAN_RECORD
set -u

lystran=$(readlink -f "$1")
document=$(readlink -f "$2")
work=$3
recorder=$(readlink -f "$4")
source "$(dirname "$0")/xsession.sh"
xsession_require Xvfb xdotool import convert compare identify setxkbmap

rm -rf "$work"
mkdir -p "$work/run" "$work/home" "$work/config"
cp "$document" "$work/run/nolt.txt"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
# Folders xdg-user-dirs names but has not made: the first capture makes them.
cat >"$XDG_CONFIG_HOME/user-dirs.dirs" <<'EOF'
# written by hand, as xdg-user-dirs-update writes it
XDG_PICTURES_DIR="$HOME/Bilder"
XDG_VIDEOS_DIR="$HOME/Filme"
EOF
pictures="$HOME/Bilder" videos="$HOME/Filme"

# The recorder's frames of the same moments: the start screen, keypad + (speed 3), a page turn
# at speed 3 (114 frames), keypad - (speed 2), and the same keys as a GIF from the start screen on.
(cd "$work/run" && "$recorder" --shot 30:"$work/started.png" --keys "40:esc") >/dev/null ||
  fail "the recorder did not run"
(cd "$work/run" && "$recorder" --keys "40:kp+ 80:down 300:kp- 400:esc" --shot 60:"$work/plus.png" \
  --shot 290:"$work/turned.png" --shot 350:"$work/minus.png") >/dev/null || fail "the recorder did not run"
(cd "$work/run" && "$recorder" --keys "40:kp+ 80:down" --gif "$work/recorder.gif" --gif-start 30 --frames 290) \
  >/dev/null || fail "the recorder did not run"

xsession_start_xvfb 1280x1024
# X servers switch consoles on Ctrl+Alt+F1..F12 and never pass the keys on; here nothing to
# switch to, and the key must reach the window.
setxkbmap -option srvrkeys:none || fail "setxkbmap could not free Ctrl+Alt+F5"
xsession_start_viewer
wait_for 200 same_as "$work/started.png" started || fail "the window does not show the start screen"

# --- Ctrl+F5, three times: three files, each the recorder's shot.
png_lines() { grep -c "^lystran: picture saved to $pictures/lystran-" "$work/stderr"; }
png_lines_reach() { [ "$(png_lines)" -ge "$1" ]; }
press ctrl+F5
wait_for 100 png_lines_reach 1 || fail "no \"picture saved\" line after Ctrl+F5"
press ctrl+F5 ctrl+F5
wait_for 100 png_lines_reach 3 || fail "$(png_lines) \"picture saved\" lines after three Ctrl+F5"
mapfile -t saved < <(sed -n "s|^lystran: picture saved to ||p" "$work/stderr")
[ "$(ls "$pictures" | wc -l)" -eq 3 ] || fail "the pictures folder holds $(ls "$pictures")"
for file in "${saved[@]}"; do
  [[ "$(basename "$file")" =~ ^lystran-[0-9]{8}-[0-9]{6}(-[0-9]+)?\.png$ ]] || fail "a picture named $file"
  [ -f "$file" ] || fail "$file was said to be saved, and is not there"
  [ "$(identify -format '%wx%h' "$file")" = 640x480 ] || fail "$file is $(identify -format '%wx%h' "$file"), not 640x480"
  differing=$(compare -metric AE "$file" "$work/started.png" null: 2>&1)
  [ "$differing" = 0 ] || fail "$file: $differing pixels differ from the recorder's shot"
done
# Two in the same second share the time and get a number.
stamp() { basename "$1" | cut -c9-23; }
for ((i = 1; i < 3; i++)); do
  if [ "$(stamp "${saved[i]}")" = "$(stamp "${saved[i - 1]}")" ]; then
    [[ "${saved[i]}" =~ -[0-9]+\.png$ ]] || fail "two pictures of one second: ${saved[i - 1]} and ${saved[i]}"
  fi
done
echo "Ctrl+F5: ${#saved[@]} pictures equal to the recorder's shot, in $pictures"

# --- Ctrl+Alt+F5: a recording of keypad + and a page turn.
recording_started() { title_is "Lystran - recording" && stderr_has "lystran: recording to $videos/lystran-"; }
t0=$(date +%s%N)
press ctrl+alt+F5
wait_for 100 recording_started || fail "Ctrl+Alt+F5 did not start a recording (title \"$(window_title)\")"
t1=$(date +%s%N)
target=$(sed -n "s|^lystran: recording to \(.*\.gif\) .*|\1|p" "$work/stderr")
[ -e "$target" ] && fail "$target exists before the recording is stopped"
temporaries() { find "$videos" -name ".lystran-*.gif.??????" | wc -l; }
[ "$(temporaries)" -eq 1 ] || fail "while recording, $videos holds: $(ls -a "$videos")"
press KP_Add
wait_for 100 same_as "$work/plus.png" plus || fail "keypad + while recording did not show speed 3"
press Down
wait_for 100 same_as "$work/turned.png" turned || fail "the page turn while recording did not end on page 2"
t2=$(date +%s%N)
press ctrl+alt+F5
wait_for 100 stderr_has "lystran: recording saved to $target" || fail "Ctrl+Alt+F5 did not stop the recording"
t3=$(date +%s%N)
wait_for 50 title_is Lystran || fail "after the recording the title is \"$(window_title)\""
[ -s "$target" ] || fail "$target is not there"
[ "$(temporaries)" -eq 0 ] || fail "a temporary is left: $(ls -a "$videos")"
[ "$(identify -format '%Wx%H\n' "$target" | sort -u)" = 640x480 ] || fail "$target is not 640x480"

# The pictures of the recording, each once in a row, are the recorder's pictures of the same keys.
pictures_of() { convert "$1" -coalesce -format '%#\n' info: | uniq; }
pictures_of "$target" >"$work/window.frames"
pictures_of "$work/recorder.gif" >"$work/recorder.frames"
[ "$(wc -l <"$work/recorder.frames")" -gt 100 ] || fail "the recorder's GIF has only $(wc -l <"$work/recorder.frames") pictures"
cmp -s "$work/window.frames" "$work/recorder.frames" ||
  fail "the recording's $(wc -l <"$work/window.frames") pictures are not the recorder's $(wc -l <"$work/recorder.frames")"
# Its length, the delays added up, is the time from the first press taking effect to the second:
# the frames' own times, which follow the real clock. Each press took effect somewhere between
# its xdotool starting and the window showing it, so the length lies between the shortest and the
# longest time those allow (within 0.3 s and a tenth, a frame's rounding on each delay included):
# a busy machine widens the bounds, a recording on a clock of its own falls outside them.
lasted_ms=$(identify -format '%T\n' "$target" | awk '{cs += $1} END {print cs * 10}')
shortest_ms=$(((t2 - t1) / 1000000)) longest_ms=$(((t3 - t0) / 1000000))
((lasted_ms > shortest_ms - 300 - shortest_ms / 10 && lasted_ms < longest_ms + 300 + longest_ms / 10)) ||
  fail "the recording lasts $lasted_ms ms; the presses took effect $shortest_ms to $longest_ms ms apart"
echo "Ctrl+Alt+F5: $(wc -l <"$work/window.frames") pictures as the recorder's, $lasted_ms ms for presses $shortest_ms to $longest_ms ms apart"

# --- A folder that cannot be made (below a file): one line each, and the viewer goes on.
touch "$HOME/a-file"
printf 'XDG_PICTURES_DIR="$HOME/a-file/pics"\nXDG_VIDEOS_DIR="$HOME/a-file/videos"\n' >"$XDG_CONFIG_HOME/user-dirs.dirs"
lines_before=$(wc -l <"$work/stderr")
press ctrl+F5
wait_for 100 stderr_has "lystran: no picture saved: cannot make the folder $HOME/a-file/pics: Not a directory" ||
  fail "no line saying the picture could not be saved"
press ctrl+alt+F5
wait_for 100 stderr_has "lystran: no recording: cannot make the folder $HOME/a-file/videos: Not a directory" ||
  fail "no line saying the recording could not start"
[ "$(($(wc -l <"$work/stderr") - lines_before))" -eq 2 ] || fail "more than one line for each capture that failed"
title_is Lystran || fail "a recording that could not start left the title \"$(window_title)\""
press KP_Subtract
wait_for 100 same_as "$work/minus.png" minus || fail "after the failed captures keypad - did not show speed 2"
echo "a folder that cannot be written: one line each, the viewer goes on"

# --- SIGTERM while recording, without user-dirs.dirs: the recording is saved in the home folder.
rm "$XDG_CONFIG_HOME/user-dirs.dirs"
press ctrl+alt+F5
wait_for 100 title_is "Lystran - recording" || fail "the second recording did not start"
wait_for 100 stderr_has "lystran: recording to $HOME/lystran-" || fail "the second recording is not in $HOME"
kill -TERM "$viewer_pid"
wait_for 100 stopped || fail "the viewer did not leave on SIGTERM"
wait "$viewer_pid"
status=$?
viewer_pid=""
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
second=$(sed -n "s|^lystran: recording to \($HOME/lystran-.*\.gif\) .*|\1|p" "$work/stderr")
stderr_has "lystran: recording saved to $second" || fail "no \"recording saved\" line after SIGTERM"
identify "$second" >/dev/null 2>&1 || fail "$second is not a GIF"
[ -z "$(find "$HOME" -maxdepth 1 -name '.lystran-*')" ] || fail "a temporary is left in $HOME"
echo "SIGTERM while recording: $(identify "$second" | wc -l) pictures saved in $HOME"
echo "PASS"
