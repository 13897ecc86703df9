#!/usr/bin/env bash
# Runs the browser build's link command ("$@") and fails it when Asyncify said that a pattern of its
# lists matched no function (CMakeLists.txt, RULE_LAUNCH_LINK). The outputs of such a link are
# removed, so the next build links again.
set -uo pipefail
messages="$(mktemp)"
trap 'rm -f "$messages"' EXIT
"$@" 2> >(tee "$messages" >&2)
status=$?
wait
if [ "$status" -eq 0 ] && grep -q "list contained a non-" "$messages"; then
  echo "check_link: a name in the Asyncify lists matches no function (host/web/CMakeLists.txt)" >&2
  status=1
fi
if [ "$status" -ne 0 ]; then
  out=""
  while [ $# -gt 0 ]; do
    if [ "$1" = "-o" ] && [ $# -gt 1 ]; then out="$2"; fi
    shift
  done
  [ -n "$out" ] && rm -f "$out" "${out%.js}.wasm"
fi
exit "$status"
