#!/usr/bin/env bash
# Runs the browser build's link command ("$@") and fails it when Asyncify said that a pattern of its
# lists matched no function, or when a caller of an instrumented function was left as it was
# (check_asyncify.py; CMakeLists.txt, RULE_LAUNCH_LINK). The outputs of such a link are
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
out=""
for ((i = 1; i < $#; ++i)); do
  if [ "${!i}" = "-o" ]; then j=$((i + 1)); out="${!j}"; fi
done
if [ "$status" -eq 0 ] && [ -n "$out" ]; then
  # Every caller of an instrumented function must be instrumented too (check_asyncify.py).
  wasm_dis="$(em-config BINARYEN_ROOT)/bin/wasm-dis"
  python3 "$(dirname "${BASH_SOURCE[0]}")/check_asyncify.py" "$wasm_dis" "${out%.js}.wasm" "$out.symbols" || status=1
fi
if [ "$status" -ne 0 ] && [ -n "$out" ]; then
  rm -f "$out" "${out%.js}.wasm"
fi
exit "$status"
