#!/usr/bin/env python3
# Writes nolt.txt (CP437, CR LF) from the text below; run by hand when the text changes:
#     python3 document/make_nolt.py document/nolt.txt
import argparse
import pathlib
import sys

BANNER = [
"╔═════════════════════════════════════════════════════════════════════════════╗",
"║ ░▒▓█   L Y S T R A N   v0.9   -   THE NOTES ON LYSTRAN, READ THEM HERE █▓▒░ ║",
"╚═════════════════════════════════════════════════════════════════════════════╝",
]

TEXT = r"""
  Welcome, reader, to LYSTRAN, the text viewer that turns its pages in hardware
  This file, NOLT.TXT, is the one document LYSTRAN was made for, and it tells
  you how to read it, what the keys do, and why the screen behaves as it does.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 1. WHAT YOU SEE                                                             │
└─────────────────────────────────────────────────────────────────────────────┘

  At the top, a bevelled bar in three shades of blue, and under it the title,
  LYSTRAN v0.9 - iNTERNAL!, crossed by a thin line. Below the title stand
  nineteen rows of text: one page of this file. At the bottom of the screen you
  find the status panel, with the page, the page count, the speed, the name of
  the file, its length in bytes, the format, and a small sample of the colour
  the text is drawn in. Under the panel, two rows of key help, in dark grey.

  The bottom part never moves. That is the trick of the split screen: the VGA
  shows the upper part of the screen from one place in video memory, and the
  lower part, from line 367 down, always from the very start of video memory,
  where we drew the panel, the keys, and the bars once, at start-up.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 2. THE KEYS                                                                 │
└─────────────────────────────────────────────────────────────────────────────┘

  CURSOR DOWN ......... next page (keypad 2 works too)
  CURSOR UP ........... previous page (keypad 8 works too)
  KEYPAD + ............ faster page turns, up to speed 4
  KEYPAD - ............ slower page turns, down to speed 1
  F ................... toggle the format: LEFT or MIDDLE
  R, G, B ............. sweep the red, green or blue part of the text colour
  ESC ................. leave LYSTRAN and go back to the prompt

  Hold a key, and it keeps acting. Hold cursor down, and the pages turn one
  after the other, until the last page; hold R, and the red of the text climbs,
  step by step, one step every frame, up to 63, then down again, to 0, and up.
  The + and - of the main keyboard do nothing, on purpose: use the keypad.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 3. TURNING PAGES                                                            │
└─────────────────────────────────────────────────────────────────────────────┘

  When you turn a page, the panel shows the new page number first. Then the
  title, the bar and the text slide up and out through the top of the screen,
  a few pixel lines every frame, while blank lines rise behind them. Out of
  sight, the new page is written. Then everything slides back down, with the
  new text in place. Nothing is copied: we only move the display start address
  of the VGA, once per frame, right after the vertical retrace, so the picture
  never tears.

  The speed says how far the view moves in one frame:

     SPEED 1 ....  2 pixel lines a frame, 169 frames each way, slow and smooth
     SPEED 2 ....  4 pixel lines a frame,  85 frames each way, the default
     SPEED 3 ....  6 pixel lines a frame,  57 frames each way
     SPEED 4 ....  8 pixel lines a frame,  43 frames each way, quick

  At sixty frames a second a turn at speed 2 takes a little under three
  seconds. While a page turns, LYSTRAN reads no key: a key you press and let go
  during the slide is simply not seen. Keep it held, and it acts afterwards.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 4. LEFT AND MIDDLE                                                          │
└─────────────────────────────────────────────────────────────────────────────┘

  Press F, and the panel switches between LEFT and MIDDLE. The rows already on
  screen keep their places: the new format shows with the next page you turn
  to. LEFT writes each line from the first column, MIDDLE centres it in the 79
  columns of a row, with the odd blank, if there is one, going to the right.

                     This line stands in the middle,
                          when MIDDLE is chosen,
                         and so does this one.

  A row never holds more than 79 characters. A longer line, like the next one,
  loses its tail, in both formats, so you will not read the end of it here:
This line is longer than a row of the page area, so its last words fall off: HIDDEN TAIL
Exactly seventy-nine characters make a full row, and this row holds just that!

┌─────────────────────────────────────────────────────────────────────────────┐
│ 5. COLOURS                                                                  │
└─────────────────────────────────────────────────────────────────────────────┘

  The text is drawn in one colour of the palette, number 7, which starts as a
  cool blue-green: red 10, green 30, blue 30, on a scale from 0 to 63. R, G and
  B each move one of the three parts, and each part keeps its own direction:
  it goes up until it reaches 63, turns, goes down to 0, and turns again. The
  whole page changes at once, because only the palette entry changes, not the
  pixels. Look at the panel, right of TEXT COLOUR: the three little blocks,
  ▒▓▒, change with the text. They are drawn in the same colour.

  Some colours worth a try, with the values you reach from the start:

     ░░ soft white ....... hold R until about 50, the others stay at 30
     ▒▒ deep green ....... hold G up, then R down to 0
     ▓▓ night blue ....... hold B up to 63, R and G down
     ██ invisible ........ all three at 0, on black: a page for spies only

  The bars, the title, the panel and the key help keep their colours, whatever
  you do with R, G and B.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 6. THE FILE ITSELF                                                          │
└─────────────────────────────────────────────────────────────────────────────┘

  LYSTRAN shows this one file, NOLT.TXT, from the folder it runs in. It reads
  the whole file at start-up, up to 501 lines, nineteen lines to a page. It
  also checks, before anything is shown, that the file is the one it was made
  for: the first items of the file, counted between commas and line ends, must
  add up to the right total. A file that was changed there, or cut short, or
  that is not there at all, is not shown: LYSTRAN goes straight to its goodbye.

  So please, do not edit the start of this file. Change the end, if you must,
  and LYSTRAN will still show it, but the first lines belong to us.

  The length in the panel is the size of the file in bytes, read from the open
  file. The page count is worked out from the number of lines: with a line
  count that leaves 18 or 0 on division by 19, the last page is empty. That is
  not a bug, it is a feature, and a place to rest your eyes.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 7. LEAVING                                                                  │
└─────────────────────────────────────────────────────────────────────────────┘

  Press ESC, and LYSTRAN switches back to the 80-column text mode, clears the
  screen, and leaves you three lines to remember it by:

     BRAXEL WISHES YOU...
     MUCH FUN WITH THE C00L DOS-PROMPT!!
     Lystran 0.9 - pre-release

  The first two in light cyan, the last one in cyan. Then the keyboard belongs
  to DOS again, and you are back at the prompt, with exit code 0, whatever
  happened. If anything at all goes wrong while LYSTRAN runs, a missing file,
  a broken one, you get the same three lines: no error numbers, no messages.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 8. QUESTIONS WE HEARD                                                       │
└─────────────────────────────────────────────────────────────────────────────┘

  Q: Why does the title show up twice while a page slides?
  A: It does not, quite. The lower copy is the one at the start of video
     memory, seen below the split line. Look closely: it holds still.

  Q: Can I turn the pages faster than speed 4?
  A: No. Speed 4 moves eight pixel lines a frame, which is about as fast as the
     eye still calls it a slide, and not a jump.

  Q: Why does holding F make the format flicker between LEFT and MIDDLE?
  A: Because a held key acts on every pass. Let go when you see the one you
     want; the last one shown is the one you keep.

  Q: Where is the mouse?
  A: On your desk. LYSTRAN does not need it.

  Q: Can I print this file?
  A: With the DOS command PRINT, yes, or with COPY to your printer. LYSTRAN
     itself only reads; it never writes a file, anywhere.

  Q: Is there a version 1.0?
  A: There will be, when the sun shines, and the pizza is hot, and the compiler
     is kind to us. Until then, this is a pre-release, and it is labelled so.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 9. HOW IT WORKS, FOR THE CURIOUS                                            │
└─────────────────────────────────────────────────────────────────────────────┘

  The screen runs in the 640x480 mode with sixteen colours, in four planes of
  80 bytes a line. Text rows are 16 pixel lines high, 30 of them fit on the
  screen. Video memory has room for more than 800 lines, and we use that: the
  view above the split starts at line 80 of video memory, so lines 0 to 79
  hold the panel, which the lower part of the screen shows, and a page turn
  moves the view down to line 416 and beyond, where nothing is drawn, and back.

  The keyboard is read straight from its controller, port 60h, while its
  interrupt is switched off, so no key piles up in a buffer, and no key makes
  DOS beep at you. When LYSTRAN leaves, the interrupt is switched back on.

  Every wait is a wait for the vertical retrace. There is no timer. On a slow
  machine or a fast one, a turn at speed 2 takes 170 frames, exactly.

┌─────────────────────────────────────────────────────────────────────────────┐
│ 10. THANKS AND GREETINGS                                                    │
└─────────────────────────────────────────────────────────────────────────────┘

  Code, idea, and far too much coffee: BRAXEL.
  Testing, nagging, and the colour values: the rest of the crew.

  Greetings go out to everyone who still knows what a split screen is, to the
  people who write to the VGA registers by hand, to the sysops of the boards
  that carry our files, and to you, reader, for getting this far.

  Bugs, ideas, and postcards are welcome. Tell us what you would like to see,
  a search key, a second file, a scroll bar, and we will think about it.

 ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░
 ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒
 ▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓▓
 ████████████████████████████████████████████████████████████████████████████

                         END OF NOLT.TXT - PRESS ESC
""".strip("\n").split("\n")


def document():
    """The document's bytes and its lines, checked against what the viewer is made to show."""
    lines = BANNER + [""] + TEXT
    data = ("\r\n".join(lines) + "\r\n").encode("cp437")
    assert b"\t" not in data and all(b >= 0x20 or b in (0x0d, 0x0a) for b in data)
    raw = [l.encode("cp437") for l in lines]
    assert 150 <= len(raw) <= 300, len(raw)
    assert any(len(l) == 79 for l in raw) and any(len(l) > 79 for l in raw)
    assert any(len(l) == 0 for l in raw)
    assert sum(1 for l in raw if b"," in l) > 30
    return data, raw


def parse_command_line(argv):
    parser = argparse.ArgumentParser(
        prog="make_nolt.py",
        usage="%(prog)s [-h] (OUTPUT | -o OUTPUT)",
        description="Writes the viewer's document, nolt.txt (CP437, CR LF line ends), from the "
        "text kept in this script. The repository's copy is document/nolt.txt.",
        epilog="example: python3 document/make_nolt.py document/nolt.txt")
    parser.add_argument("output", nargs="?", metavar="OUTPUT", help="the file to write")
    parser.add_argument("-o", "--output", dest="output_option", metavar="OUTPUT",
                        help="the file to write, as an option")
    args = parser.parse_args(argv)
    if args.output is not None and args.output_option is not None:
        parser.error("give the output once: OUTPUT or -o OUTPUT, not both")
    target = args.output if args.output is not None else args.output_option
    if target is None:
        parser.error("the output file is missing: OUTPUT or -o OUTPUT")
    if target == "":
        parser.error("the output file name is empty")
    return pathlib.Path(target)


def main(argv):
    target = parse_command_line(argv)
    data, raw = document()
    try:
        target.write_bytes(data)
    except OSError as e:
        print(f"make_nolt.py: cannot write {target}: {e.strerror or e}", file=sys.stderr)
        return 1
    print(f"{target}: {len(raw)} lines, {len(data)} bytes, {(len(raw)+1)//19 + 1} pages")
    print("lines over 79:", [i for i, l in enumerate(raw) if len(l) > 79])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
