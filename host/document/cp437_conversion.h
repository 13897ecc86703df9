// Characters into the code page 437 bytes the program draws. Every character code page 437 has
// becomes its byte; the rest become a close stand-in or "?". Bytes the program would act on
// instead of drawing never come out of here as such: they get a drawable stand-in.
#pragma once

#include <cstdint>
#include <string_view>

namespace document_prep {

// Whether the program, shown this byte on a page, would do something other than draw it: ring
// the bell (07h), move the cursor (0Bh, 0Ch, 1Ch-1Fh), end the line (0Ah, 0Dh), jump to a tab
// stop (09h), end its reading of the file (1Ah) or drop it while reading (00h).
bool IsActedOn(std::uint8_t byte);

// The byte drawn for `byte`: itself, or for a byte the program acts on other than the line ends
// and the tab, which the preparation handles itself, a stand-in of one column:
//   00h, 0Bh (vertical tab), 0Ch (form feed)  ->  a blank (they show as nothing)
//   07h, 1Ah, 1Ch, 1Dh, 1Eh, 1Fh              ->  a look-alike of their DOS glyph:
//   F9h (small dot for the bullet), 10h (the right-pointing triangle for the arrow), C0h (the
//   corner), '-', '^', 'v'.
std::uint8_t DrawableByte(std::uint8_t byte);

// The code page 437 bytes for a code point: its own byte, else a close stand-in (the base letter
// of an accented one, ASCII for typographic punctuation, the nearest box-drawing character, ...),
// else "?". Empty for a character that shows nothing (zero-width characters, variation
// selectors). Line ends, tabs and combining marks are for the caller; apart from those, never a
// byte the program acts on (the ASCII control characters come back as DrawableByte has them).
std::string_view Cp437For(char32_t code_point);

// Combining marks: shown, if at all, by composing with the letter before them.
bool IsCombiningMark(char32_t code_point);
// The code page 437 letter that ASCII letter `base` and combining `mark` make, or 0.
std::uint8_t Compose(char base, char32_t mark);

}  // namespace document_prep
