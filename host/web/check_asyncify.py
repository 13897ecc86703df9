#!/usr/bin/env python3
"""Fails when a function of the linked module calls one that Asyncify instrumented without being
instrumented itself (host/web/CMakeLists.txt names the ways to a wait; this finds a way that is
missing). Such a caller would carry on as if the call had returned when a wait unwinds the stack
through it, and the program would resume in the wrong place.

usage: check_asyncify.py WASM_DIS VIEWER.wasm VIEWER.js.symbols

Reads the module as text (Binaryen's wasm-dis; without a name section it calls the defined
functions $0, $1, ... and the imports $fimport$N) and the symbol map of the link
(--emit-symbol-map: "index:name", imports first). A function is instrumented when it reads or
sets Asyncify's state global. Calls are the direct ones and those through an
exception trampoline (invoke_*) with a constant table index; indirect calls are named by hand.
"""
import re
import subprocess
import sys


def demangled(name):
    return re.sub(r"\\([0-9a-f]{2})", lambda m: chr(int(m.group(1), 16)), name)


def main():
    wasm_dis, wasm, symbols = sys.argv[1:4]
    text = subprocess.run([wasm_dis, wasm], check=True, capture_output=True, text=True).stdout
    names = {}
    with open(symbols, encoding="utf-8") as f:
        for line in f:
            index, _, name = line.rstrip("\n").partition(":")
            names[int(index)] = demangled(name)

    imports = {int(n): name for name, n in re.findall(r'\(import "[^"]*" "([^"]*)" \(func \$fimport\$(\d+)', text)}
    invokes = {n for n, name in imports.items() if name.startswith("invoke_")}
    import_count = len(imports)
    # The state global is the one asyncify_start_unwind sets first; found by name in the symbol
    # map, since an optimised link may shorten the export's.
    starter = [n - import_count for n, name in names.items() if name == "asyncify_start_unwind"]
    if len(starter) != 1:
        print("check_asyncify: the module has no asyncify_start_unwind", file=sys.stderr)
        return 1
    table = re.search(r"\(elem \(i32\.const (\d+)\) ([^\n]*)\)", text)
    table_base = int(table.group(1)) if table else 0
    table_entries = re.findall(r"\$(fimport\$\d+|\d+)", table.group(2)) if table else []

    bodies = {}
    for chunk in re.split(r"\n \(func \$", text)[1:]:
        head = re.match(r"(\d+)", chunk)
        if head:
            bodies[int(head.group(1))] = chunk
    state = re.search(r"global\.set \$(global\$\d+)", bodies[starter[0]]).group(1)

    def name_of(defined):
        return names.get(defined + import_count, "function %d" % defined)

    def callees(body):
        found = {int(n) for n in re.findall(r"\(call \$(\d+)\b", body)}
        for trampoline, index in re.findall(r"\(call \$fimport\$(\d+)\s*\(i32\.const (\d+)\)", body):
            if int(trampoline) not in invokes:
                continue
            at = int(index) - table_base
            if 0 <= at < len(table_entries) and not table_entries[at].startswith("fimport"):
                found.add(int(table_entries[at]))
        return found

    instrumented = {n for n, body in bodies.items() if re.search(r"global\.(get|set) \$%s\b" % re.escape(state), body)}
    missing = []
    for caller, body in bodies.items():
        if caller in instrumented:
            continue
        for callee in sorted(callees(body) & instrumented):
            missing.append("%s calls %s" % (name_of(caller), name_of(callee)))
    if missing:
        print("check_asyncify: functions on a way to a wait that Asyncify left as they were; name them in "
              "LYSTRAN_ASYNCIFY_ADD (host/web/CMakeLists.txt):", file=sys.stderr)
        for line in missing:
            print("  " + line, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
