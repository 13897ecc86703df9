#!/bin/bash
# The document's generator: it writes the shipped document byte for byte, by either form of its
# command line, and a wrong command line writes nothing and exits 2.
# usage: make_nolt_test.sh SOURCE_DIR SCRATCH_DIR
set -u
source_dir=$1 scratch=$2
script=$source_dir/document/make_nolt.py
command -v python3 > /dev/null || { echo "no python3: skipped"; exit 77; }
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect_status() {  # expected status, what, then the arguments
  local want=$1 what=$2
  shift 2
  python3 "$script" "$@" > out.log 2> err.log
  local got=$?
  [ "$got" = "$want" ] || { fail "$what: exit $got, not $want"; cat out.log err.log; }
}

expect_status 0 "an output path" positional.txt
cmp -s positional.txt "$source_dir/document/nolt.txt" || fail "positional.txt differs from document/nolt.txt"
grep -q "^positional.txt: .* lines, .* bytes, .* pages$" out.log || fail "no summary: $(cat out.log)"
expect_status 0 "-o" -o option.txt
cmp -s option.txt "$source_dir/document/nolt.txt" || fail "option.txt differs from document/nolt.txt"
expect_status 0 "--help" --help
grep -q "^usage:" out.log || fail "--help printed no usage"

for args in "" "-o" "one two" "-o one two" "--unknown" "''"; do
  eval "expect_status 2 \"arguments [$args]\" $args"
  grep -q "^usage:" err.log || fail "arguments [$args]: no usage on standard error"
done
expect_status 1 "a folder that does not exist" missing/nolt.txt
grep -q "cannot write missing/nolt.txt" err.log || fail "the unwritable file is not named: $(cat err.log)"

# Nothing but the two outputs and the logs may have appeared.
extra=$(ls -A | grep -v -x -e positional.txt -e option.txt -e out.log -e err.log)
[ -z "$extra" ] || fail "files written by a wrong command line: $extra"

[ "$failures" = 0 ] && echo "make_nolt.py: all checks passed"
[ "$failures" = 0 ]
