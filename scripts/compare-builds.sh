#!/usr/bin/env bash
# Runs the recorder of two builds over one table of runs and compares, byte for byte, everything
# each run gives back: the JSON report on standard output, the exit status, standard error and
# every file the run leaves in its folder (trace, PNG shots, GIF, --stdout-file, and the document
# folder itself, which no run may change). Meant for a change that must not change behaviour (a
# refactoring, a new compiler or flags): build before and after, then
#
#   scripts/compare-builds.sh OLD_BUILD NEW_BUILD [DOCUMENT_DIR]
#
# OLD_BUILD and NEW_BUILD are build folders holding app/lystran-record; DOCUMENT_DIR holds the
# nolt.txt both were built for (default: the repository's document/). The odd documents of the
# table are made from it in a temporary folder. Prints `same NAME` or `DIFF NAME: what differs`
# per run, in table order; exit status 0 when every run is the same, 1 when one differs, 2 for a
# bad command line.
#
# Every run goes in a folder of its own, the same absolute path for both builds (the old one runs,
# its results are moved aside, then the new one runs there), so that paths in reports and messages
# are equal. Runs go in parallel: LYSTRAN_COMPARE_JOBS of them (default: the processor count, at
# most 8). LYSTRAN_COMPARE_KEEP=1 keeps the temporary folder and says where it is, to look at a
# difference.

set -euo pipefail

usage() {
  echo "usage: $0 OLD_BUILD NEW_BUILD [DOCUMENT_DIR]" >&2
  exit 2
}
if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage; fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
recorder() {
  local r="$1/app/lystran-record"
  [ -x "$r" ] || { echo "$0: no recorder at $r (build it with --target lystran-record)" >&2; exit 2; }
  realpath "$r"
}
old_recorder=$(recorder "$1")
new_recorder=$(recorder "$2")
document_dir=${3:-$root/document}
[ -f "$document_dir/nolt.txt" ] || { echo "$0: no nolt.txt in $document_dir" >&2; exit 2; }
shipped=$(realpath "$document_dir/nolt.txt")
for tool in python3 timeout cmp; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is needed" >&2; exit 2; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/compare-builds.XXXXXX")
cleanup() {
  if [ "${LYSTRAN_COMPARE_KEEP:-0}" = 1 ]; then
    echo "kept: $tmp (results under $tmp/result/{old,new}/NAME)" >&2
  else
    rm -rf "$tmp"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP
mkdir -p "$tmp/docs" "$tmp/rows" "$tmp/work" "$tmp/result/old" "$tmp/result/new" "$tmp/verdict"

# ---- The documents: each a folder, copied whole into a run's folder as doc/. ----
doc() { mkdir -p "$tmp/docs/$1" && cd "$tmp/docs/$1"; }
(doc shipped && cp "$shipped" nolt.txt)
(doc none)
(doc empty && : >nolt.txt)
(doc lf && tr -d '\r' <"$shipped" >nolt.txt)
(doc cr && tr -d '\n' <"$shipped" >nolt.txt)
# The check items lie in the first 20 lines of the shipped document: 12 hold too few, 25 enough
# for the check and a second page.
(doc few && head -n 12 "$shipped" >nolt.txt)
(doc short && head -n 25 "$shipped" >nolt.txt)
# Past the table's 501 lines: the rest is left unread.
(doc long && { cat "$shipped"; printf '  added line %d of 400; the table keeps the first 501 lines\r\n' $(seq 400); } >nolt.txt)
# Ctrl-Z ends the text: among the check items, or on a later page.
(doc ctrlz-early && { head -n 5 "$shipped"; printf 'cut \x1a here\r\n'; tail -n +6 "$shipped"; } >nolt.txt)
(doc ctrlz-late && { head -n 40 "$shipped"; printf '  the text stops at the Ctrl-Z: \x1a, never shown\r\n'; tail -n +41 "$shipped"; } >nolt.txt)
(doc nul && python3 -c 'import sys; d = open(sys.argv[1], "rb").read().split(b"\r\n"); d[30:30] = [b"  NULs: \0\0\0 here, one at the end\0", b"\0"]; sys.stdout.buffer.write(b"\r\n".join(d))' "$shipped" >nolt.txt)
(doc upper && cp "$shipped" NOLT.TXT)
(doc mixed && cp "$shipped" Nolt.Txt)
(doc folder && mkdir -p nolt.txt/inside && cp "$shipped" nolt.txt/inside/)
# Items as the check reads them: blanks and tabs around, empty fields, a quoted field over a line
# end. Its first 10 items total 94; with LF alone for line ends, the first 8 total 119.
(doc items && printf '  Alpha, beta ,\tgamma  \r\n"a quoted item, with a comma\r\nand a line end" , after it\r\n,,empty items,\r\n\t  tabbed and blanked   \r\nLast line of the items, 10\r\nmore text that is only shown\r\n' >nolt.txt)
(doc items-lf && tr -d '\r' <../items/nolt.txt >nolt.txt)

# ---- The table: NAME DOCUMENT 'RECORDER ARGUMENTS' (as the shell reads them), one run a row. ----
# Every run starts in a folder of its own with the document folder as doc/; outputs are named
# relative to it. A document written here:NAME is copied into the run's folder itself instead.
# --realtime has no row: on the real clock the frames depend on the machine's speed and load, so
# two runs of one build already differ.
# Speeds: a turn takes 2 x 169, 85, 57, 43 frames at speeds 1 to 4; the viewer starts at 2.
rows=()
row() {
  [ -e "$tmp/docs/${2#here:}" ] || { echo "$0: row $1: no document ${2#here:}" >&2; exit 2; }
  [ ! -e "$tmp/rows/$1" ] || { echo "$0: row $1 twice" >&2; exit 2; }
  printf '%s\n%s\n' "$2" "$3" >"$tmp/rows/$1"
  rows+=("$1")
}
# Start, Esc, and turns by every key that turns.
row start             shipped  '--dir doc --frames 30 --shot 30:start.png --trace trace.jsonl'
row esc               shipped  '--dir doc --keys 60:esc --shot 59:page.png --shot last:farewell.png --trace trace.jsonl'
row down-grey         shipped  '--dir doc --keys "60:down/2 300:esc" --shot 150:mid.png --shot 250:page2.png --gif run.gif --gif-every 2 --trace trace.jsonl'
row down-bytes        shipped  '--dir doc --keys "60:50 62:D0 300:E0,50 302:E0,D0 540:01 541:81" --shot 250:page2.png --shot 500:page3.png --trace trace.jsonl'
row down-up           shipped  '--dir doc --keys "60:down/2 300:up/2 540:esc" --shot 450:back.png --gif run.gif --gif-every 3 --trace trace.jsonl'
row down-up-keypad    shipped  '--dir doc --keys "60:kp2/2 300:kp8/2 540:esc" --shot 250:page2.png --shot 450:back.png --trace trace.jsonl'
row down-held         shipped  '--dir doc --keys "60:down/300 600:esc" --shot 500:page3.png --trace trace.jsonl'
row same-frame        shipped  '--dir doc --keys "60:50,D0 100:esc" --trace trace.jsonl --shot last:last.png'
# Speeds 1 to 4 and their limits, by keypad and by the main row (the window sends the keypad code
# after the main row's own; the main row's code alone means nothing).
row speed1            shipped  '--dir doc --keys "50:kp- 55:kp- 80:down/2 500:up/2 900:esc" --shot 70:panel.png --shot 300:mid.png --trace trace.jsonl'
row speed3            shipped  '--dir doc --keys "50:kp+ 80:down/2 300:up/2 520:esc" --shot 70:panel.png --trace trace.jsonl'
row speed4            shipped  '--dir doc --keys "50:kp+ 55:kp+ 60:kp+ 65:kp+ 80:down/2 200:up/2 320:esc" --shot 70:panel.png --gif run.gif --gif-start 60 --trace trace.jsonl'
row speed-main-row    shipped  '--dir doc --keys "50:0D,4E 51:8D,CE 60:0C,4A 61:8C,CA 62:0C,4A 63:8C,CA 80:down/2 500:esc" --shot 70:panel.png --trace trace.jsonl'
row main-row-alone    shipped  '--dir doc --keys "50:0D 51:8D 60:0C 61:8C 80:down/2 300:esc" --shot 70:panel.png --trace trace.jsonl'
row speed-in-turn     shipped  '--dir doc --keys "60:down/2 100:kp+ 130:kp+/200 400:up/2 600:esc" --trace trace.jsonl --shot last:last.png'
# Alignment and the colour sweeps (one step a frame while held; long holds turn the sweep round).
row align             shipped  '--dir doc --keys "60:f 80:down/2 300:f 320:up/2 540:esc" --shot 70:panel.png --shot 290:centred.png --shot 530:left.png --trace trace.jsonl'
row align-short       short    '--dir doc --keys "60:f/3 70:f 80:f 90:down/2 300:esc" --shot 290:page2.png --trace trace.jsonl'
row red               shipped  '--dir doc --keys "60:r/30 120:esc" --shot 100:red.png --trace trace.jsonl'
row green-long        shipped  '--dir doc --keys "60:g/150 250:esc" --shot 240:green.png --trace trace.jsonl'
row blue-long         shipped  '--dir doc --keys "60:b/400 500:esc" --shot 490:blue.png --trace trace.jsonl'
row colour-mix        shipped  '--dir doc --keys "60:r/20 100:g/40 160:b/60 240:down/2 460:r/5,g/5 480:esc" --gif run.gif --gif-every 3 --shot 470:mix.png --trace trace.jsonl'
row colour-in-turn    shipped  '--dir doc --keys "60:down/2 100:r/50 300:b/20 400:esc" --shot 350:after.png --trace trace.jsonl'
# Keys the program does not look at, then Esc.
row ignored-keys      shipped  '--dir doc --keys "60:pgdn 70:pgup 80:space 90:enter 100:q 110:home 120:end 130:tab 140:backspace 150:ins 160:del 170:left 180:right 190:a 200:z 300:esc" --shot 290:still.png --trace trace.jsonl'
row ignored-modifiers shipped  '--dir doc --keys "60:alt/3,enter 70:ctrl/3,c 80:shift/3 90:rshift 100:rctrl 110:ralt 120:kp5 130:kp* 140:E0,35 141:E0,B5 150:kp. 160:kpenter 170:kp0 180:7F 190:FF 300:esc" --shot 290:still.png --trace trace.jsonl'
# Page edges: back at the first page, on to the end of the document and past it.
row up-at-first       shipped  '--dir doc --keys "60:up/2 100:kp8/2 200:esc" --shot 190:still.png --trace trace.jsonl'
row short-edges       short    '--dir doc --keys "60:down/2 300:down/2 500:up/2 700:up/2 900:esc" --shot 290:page2.png --shot 690:page1.png --trace trace.jsonl'
row to-the-end        shipped  '--dir doc --keys "50:kp+ 55:kp+ 100:down 200:down 300:down 400:down 500:down 600:down 700:down 800:down 900:down 1000:down 1100:down 1200:down 1300:up 1450:esc" --shot 1290:last-page.png --shot 1440:back.png --gif run.gif --gif-start 1000 --gif-every 2 --trace trace.jsonl'
row to-the-end-held   shipped  '--dir doc --keys "50:kp+ 55:kp+ 60:down/1200 1400:up/400 1900:esc" --shot 1390:last-page.png --trace trace.jsonl'
row to-the-end-slow   shipped  '--dir doc --keys "50:kp- 60:down/3800 4000:esc" --shot 3990:last-page.png --trace trace.jsonl'
row long-end          long     '--dir doc --keys "50:kp+ 55:kp+ 60:down/2600 2800:esc" --shot 2790:last-page.png --trace trace.jsonl'
# GIFs.
row gif-every1        shipped  '--dir doc --keys "60:down/2 300:esc" --gif run.gif --gif-every 1'
row gif-every2-start  shipped  '--dir doc --keys "90:down/2" --frames 350 --gif run.gif --gif-start 30 --gif-every 2'
row gif-every3-start  shipped  '--dir doc --keys "60:f 70:down/2 300:r/20 330:esc" --gif run.gif --gif-start 31 --gif-every 3'
row gif-start-late    shipped  '--dir doc --keys 60:esc --gif run.gif --gif-start 500'
# Shots: several, one frame twice, text mode, and a frame that never comes.
row shots             shipped  '--dir doc --keys "60:down/2 400:esc" --shot 1:f1.png --shot 30:f30.png --shot 100:f100.png --shot 100:again.png --shot 230:f230.png --shot last:last.png'
row shot-never        shipped  '--dir doc --keys 60:esc --shot 30:page.png --shot 500:late.png --trace trace.jsonl'
# DOS versions: below 2 it leaves at once, 2.0 says it needs 2.10 (to the file here).
row dos-1.0           shipped  '--dir doc --dos-version 1.0 --shot last:last.png --trace trace.jsonl'
row dos-2.0           shipped  '--dir doc --dos-version 2.0 --shot last:last.png --trace trace.jsonl'
row dos-2.0-stdout    shipped  '--dir doc --dos-version 2.0 --stdout-file out.txt --shot last:last.png --trace trace.jsonl'
row dos-2.10          shipped  '--dir doc --dos-version 2.10 --keys "60:down/2 300:esc" --shot 250:page2.png --trace trace.jsonl'
row dos-3.30-stdout   shipped  '--dir doc --dos-version 3.30 --stdout-file out.txt --keys "60:esc" --shot last:last.png'
row dos-7.10          shipped  '--dir doc --dos-version 7.10 --keys "60:esc" --shot last:last.png'
row stdout-file       shipped  '--dir doc --stdout-file out.txt --keys "60:down/2 300:esc" --shot last:last.png --trace trace.jsonl'
# The integrity test (40:1107 is the shipped document's own pair).
row integrity-good    shipped  '--dir doc --integrity 40:1107 --keys 60:esc --shot 59:page.png'
row integrity-wrong   shipped  '--dir doc --integrity 40:1106 --keys 60:esc --shot last:last.png --trace trace.jsonl'
row integrity-items   items    '--dir doc --integrity 10:94 --keys "60:f 80:down/2 300:esc" --shot 59:page.png --shot 290:centred.png --trace trace.jsonl'
row integrity-items-x items    '--dir doc --integrity 10:95 --keys 60:esc --shot last:last.png --trace trace.jsonl'
row integrity-past    items    '--dir doc --integrity 50:94 --keys 60:esc --shot last:last.png --trace trace.jsonl'
# Frame limits: the run stops with the program still running.
row frames-1          shipped  '--dir doc --frames 1 --shot last:last.png --trace trace.jsonl'
row frames-mid-turn   shipped  '--dir doc --frames 150 --keys 60:down/2 --shot last:last.png --gif run.gif --trace trace.jsonl'
row frames-before-esc shipped  '--dir doc --frames 100 --keys 150:esc --shot last:last.png --trace trace.jsonl'
# Documents.
row doc-default-dir   here:shipped '--keys "60:down/2 300:esc" --shot 250:page2.png --trace trace.jsonl'
row doc-missing       none     '--dir doc --keys 60:esc --shot last:last.png --trace trace.jsonl'
row doc-empty         empty    '--dir doc --keys 60:esc --shot last:last.png --trace trace.jsonl'
row doc-lf            lf       '--dir doc --keys "60:down/2 300:esc" --shot last:last.png --trace trace.jsonl'
row doc-lf-shown      items-lf '--dir doc --integrity 8:119 --keys "60:down/2 300:esc" --shot 59:page.png --trace trace.jsonl'
row doc-cr            cr       '--dir doc --keys "60:down/2 300:esc" --shot 59:page.png --shot last:last.png --trace trace.jsonl'
row doc-few           few      '--dir doc --keys 60:esc --shot last:last.png --trace trace.jsonl'
row doc-ctrlz-early   ctrlz-early '--dir doc --keys 60:esc --shot last:last.png --trace trace.jsonl'
row doc-ctrlz-late    ctrlz-late '--dir doc --keys "60:kp+ 65:kp+ 70:down/300 500:esc" --shot 59:page.png --shot 490:end.png --trace trace.jsonl'
row doc-nul           nul      '--dir doc --keys "60:down/2 300:esc" --shot 250:page2.png --trace trace.jsonl'
row doc-upper         upper    '--dir doc --keys 60:esc --shot 59:page.png --trace trace.jsonl'
row doc-mixed         mixed    '--dir doc --keys 60:esc --shot 59:page.png --trace trace.jsonl'
row doc-folder        folder   '--dir doc --keys 60:esc --shot last:last.png --trace trace.jsonl'
# The command line and outputs that cannot be written.
row help              none     '--help'
row version           none     '--version'
row bad-option        none     '--colour red'
row bad-key           shipped  '--dir doc --keys 60:nokey'
row bad-dos-version   shipped  '--dir doc --dos-version five'
row bad-frames        shipped  '--dir doc --frames 0'
row no-folder         none     '--dir nowhere --keys 60:esc'
row output-document   shipped  '--dir doc --keys 60:esc --trace doc/nolt.txt'
row output-twice      shipped  '--dir doc --keys 60:esc --trace out.bin --gif out.bin'
row output-unwritable shipped  '--dir doc --keys 60:esc --trace missing/trace.jsonl --shot 30:page.png'

# ---- One run of one row with both builds, then the comparison. ----
run_row() {
  local name=$1 doc args side work result
  { read -r doc; read -r args; } <"$tmp/rows/$name"
  eval "set -- $args"
  work="$tmp/work/$name"
  for side in old new; do
    local recorder_var="${side}_recorder"
    result="$tmp/result/$side/$name"
    mkdir -p "$work" "$result"
    if [ "${doc#here:}" != "$doc" ]; then
      cp -a "$tmp/docs/${doc#here:}/." "$work/"
    else
      cp -a "$tmp/docs/$doc" "$work/doc"
    fi
    local status=0
    (cd "$work" && exec timeout -k 5 120 "${!recorder_var}" "$@") \
      </dev/null >"$result/stdout" 2>"$result/stderr" || status=$?
    echo "$status" >"$result/status"
    mv "$work" "$result/files"
  done
  compare_row "$name" >"$tmp/verdict/$name"
}

compare_row() {
  local name=$1 old="$tmp/result/old/$1" new="$tmp/result/new/$1" what=() f
  # A run cut off by the timeout is never the same, whatever it left.
  [ "$(cat "$old/status")" != 124 ] || what+=("old timed out")
  [ "$(cat "$new/status")" != 124 ] || what+=("new timed out")
  cmp -s "$old/stdout" "$new/stdout" || what+=("report")
  cmp -s "$old/status" "$new/status" || what+=("exit status $(cat "$old/status") -> $(cat "$new/status")")
  cmp -s "$old/stderr" "$new/stderr" || what+=("stderr")
  listing() { (cd "$1" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort); }
  listing "$old/files" >"$old/listing"
  listing "$new/files" >"$new/listing"
  while IFS= read -r f; do what+=("${f#? } only from old"); done < <(LC_ALL=C comm -23 "$old/listing" "$new/listing")
  while IFS= read -r f; do what+=("${f#? } only from new"); done < <(LC_ALL=C comm -13 "$old/listing" "$new/listing")
  while IFS= read -r f; do
    [ "${f%% *}" = f ] || continue
    f=${f#f }
    cmp -s "$old/files/$f" "$new/files/$f" || what+=("$f")
  done < <(LC_ALL=C comm -12 "$old/listing" "$new/listing")
  if [ ${#what[@]} -eq 0 ]; then
    echo "same $name"
  else
    local joined
    joined=$(printf '%s, ' "${what[@]}")
    echo "DIFF $name: ${joined%, }"
  fi
}

export tmp old_recorder new_recorder
export -f run_row compare_row
jobs=${LYSTRAN_COMPARE_JOBS:-$(nproc)}
[ "$jobs" -le 8 ] || jobs=8
printf '%s\n' "${rows[@]}" | xargs -P "$jobs" -I{} bash -c 'run_row "$1"' _ {}

differ=0
for name in "${rows[@]}"; do
  if [ -s "$tmp/verdict/$name" ]; then
    cat "$tmp/verdict/$name"
    grep -q '^same ' "$tmp/verdict/$name" || differ=$((differ + 1))
  else
    echo "DIFF $name: the comparison did not run"
    differ=$((differ + 1))
  fi
done
if [ "$differ" -eq 0 ]; then
  echo "all ${#rows[@]} runs the same"
else
  echo "$differ of ${#rows[@]} runs differ"
  exit 1
fi
