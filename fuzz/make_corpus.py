#!/usr/bin/env python3
"""Writes the committed seed corpus of the fuzz targets (fuzz/corpus/<target>/).

byte_reader: [repeat][k][k operation bytes][file body]  (see byte_reader_fuzzer.cpp)
viewer:      [N - 1][flags][k][k x (frames, byte)][document]  (see viewer_fuzzer.cpp)
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SHIPPED = os.path.join(HERE, "..", "document", "nolt.txt")

ITEM, LINE, EOF, LEN = 0, 1, 2, 3


def reader(repeat, ops, body):
    return bytes([repeat, len(ops)]) + bytes(ops) + body


def viewer(items, flags, keys, document):
    out = bytes([items - 1, flags, len(keys)])
    for wait, byte in keys:
        out += bytes([wait, byte])
    return out + document


def lines(count, text=b"LINE %d"):
    return b"".join((text % i) + b"\r\n" for i in range(count))


READER = {
    "items-and-line": reader(0, [ITEM, ITEM, ITEM, LINE], b" ab ,c,\r\n"),
    "quoted": reader(0, [ITEM, EOF], b'"a, b\r\nc" ,  x"y"\r\n\t "q" z , end'),
    "lf-only": reader(0, [LINE, ITEM, EOF], b"one\ntwo\n\rthree\nfour"),
    "cr-only": reader(0, [LINE, LINE, ITEM], b"one\rtwo\rthree\r"),
    "ctrl-z": reader(0, [LINE, EOF, LEN, LINE], b"shown\r\n\x1ahidden\r\n"),
    "nul-bytes": reader(0, [ITEM, LINE], b"a\x00b,\x00\r\nc\x00\r\n"),
    "blanks-only": reader(0, [ITEM, ITEM], b"      "),
    "across-buffers": reader(7, [LINE, ITEM, EOF, LEN], lines(12, b"line %03d, item")),
    "long-line": reader(3, [LINE, EOF], b"x" * 700 + b"\r\n"),
    "empty": reader(0, [ITEM, LINE, EOF], b""),
}

DOWN, UP, PLUS, MINUS, F, R, G, B = 0x50, 0x48, 0x4E, 0x4A, 0x21, 0x13, 0x22, 0x30


def press(wait, code):
    return [(wait, code), (2, code | 0x80)]


with open(SHIPPED, "rb") as f:
    shipped = f.read()

VIEWER = {
    "shipped-turns": viewer(40, 0, press(40, DOWN) + press(200, UP) + press(200, PLUS) + press(20, DOWN),
                            shipped[:6000]),
    "colours-format": viewer(3, 2, press(40, R) + press(5, G) + press(5, B) + press(5, F) + press(20, MINUS),
                             lines(40)),
    "grey-keys": viewer(1, 4, [(40, 0xE0), (0, DOWN), (3, 0xE0), (0, DOWN | 0x80)], lines(60)),
    "too-few-items": viewer(20, 0, [], b"A,B,C\r\n"),
    "wrong-total": viewer(2, 1, press(40, DOWN), lines(30)),
    "odd-line-ends": viewer(1, 6, press(40, DOWN), b"one\ntwo\rthree\r\n\x00four\x1aafter"),
    "many-lines": viewer(1, 0, press(40, DOWN) + press(200, DOWN), lines(520, b"%d")),
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("byte_reader", READER)
    write("viewer", VIEWER)
    sys.exit(0)
