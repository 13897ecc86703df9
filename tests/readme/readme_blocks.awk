# Splits a README into its command blocks: indented code blocks and fenced blocks marked sh, bash,
# shell or nothing. Block N goes to OUT/N.sh; OUT/N.info holds "LINE<TAB>SKIP-REASON" (the reason
# empty when the block runs). A marker `<!-- readme-test: skip (REASON) -->` on a line of its own
# skips the next block; anything but blank lines between the marker and its block is an error,
# and so is a marker without a reason.
#
# usage: awk -v out=DIR -f readme_blocks.awk README.md
function flush() {
  if (n_lines == 0) return
  # Blank lines at the end of an indented block belong to the text after it.
  while (n_lines > 0 && lines[n_lines] ~ /^[ \t]*$/) n_lines--
  blocks++
  file = out "/" blocks ".sh"
  printf "" > file
  for (i = 1; i <= n_lines; i++) print lines[i] > file
  close(file)
  printf "%d\t%s\n", start, skip > (out "/" blocks ".info")
  close(out "/" blocks ".info")
  n_lines = 0
  skip = ""
  pending = 0
}
function bad(message) {
  printf "README line %d: %s\n", NR, message > "/dev/stderr"
  failed = 1
  exit 1
}
BEGIN { blocks = 0; n_lines = 0; fence = ""; pending = 0; skip = ""; indented = 0; previous_blank = 1 }
{
  line = $0
  if (fence != "") {
    closing = line
    sub(/^ */, "", closing)
    sub(/[ \t]*$/, "", closing)
    if (closing == fence) {
      if (run_fence) flush(); else { n_lines = 0; if (pending) bad("the marker's block is not a shell block") }
      fence = ""
    } else if (run_fence) {
      lines[++n_lines] = line
    }
    previous_blank = 0
    next
  }
  if (indented) {
    if (line ~ /^(    |\t)/ || line ~ /^[ \t]*$/) {
      sub(/^(    |\t)/, "", line)
      lines[++n_lines] = line
      next
    }
    indented = 0
    flush()
  }
  if (match(line, /^<!-- readme-test: skip/)) {
    if (line !~ /^<!-- readme-test: skip \([^)]+\) -->[ \t]*$/) bad("a skip marker needs a reason: <!-- readme-test: skip (WHY) -->")
    if (pending) bad("two skip markers in a row")
    reason = line
    sub(/^<!-- readme-test: skip \(/, "", reason)
    sub(/\) -->[ \t]*$/, "", reason)
    pending = 1
    skip = reason
    marker_line = NR
    previous_blank = 0
    next
  }
  if (!indented && match(line, /^(   |  | |)(```|~~~)/)) {
    fence = substr(line, RLENGTH - 2, 3)
    info = substr(line, RLENGTH + 1)
    gsub(/^[ \t`~]+|[ \t]+$/, "", info)
    run_fence = (info == "" || info == "sh" || info == "bash" || info == "shell")
    start = NR + 1
    n_lines = 0
    next
  }
  if (previous_blank && line ~ /^(    |\t)/ && line !~ /^[ \t]*[-*+] / ) {
    indented = 1
    start = NR
    sub(/^(    |\t)/, "", line)
    lines[++n_lines] = line
    next
  }
  if (line ~ /^[ \t]*$/) {
    previous_blank = 1
    next
  }
  if (pending) bad("the skip marker of line " marker_line " is not followed by a block")
  previous_blank = 0
}
END {
  if (failed) exit 1
  if (indented) flush()
  if (fence != "") { printf "README: a fenced block is never closed\n" > "/dev/stderr"; exit 1 }
  if (pending) { printf "README: the skip marker of line %d is not followed by a block\n", marker_line > "/dev/stderr"; exit 1 }
  print blocks
}
