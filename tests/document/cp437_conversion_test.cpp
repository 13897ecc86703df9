// The character table: every character of code page 437 finds its byte, and nothing at all comes
// out as a byte the program would act on.
#include <gtest/gtest.h>

#include "host/document/cp437_conversion.h"
#include "pc/font.h"

namespace {

using document_prep::Cp437For;
using document_prep::IsActedOn;

TEST(Cp437Conversion, EveryCharacterOfTheCodePageFindsItsByte) {
  for (int byte = 0x01; byte <= 0xff; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    const char32_t cp = pc::Font::cp437_to_unicode(b);
    SCOPED_TRACE(testing::Message()
                 << "byte " << std::hex << byte << ", U+" << static_cast<std::uint32_t>(cp));
    const std::string_view cells = Cp437For(cp);
    if (IsActedOn(b)) {
      // Its glyph is drawn some other way: never as the byte itself.
      EXPECT_FALSE(cells.empty());
      EXPECT_EQ(cells.find(static_cast<char>(b)), std::string_view::npos);
    } else {
      EXPECT_EQ(cells, std::string_view(reinterpret_cast<const char*>(&b), 1));
    }
  }
}

TEST(Cp437Conversion, NoCodePointBecomesAByteTheProgramActsOn) {
  for (char32_t cp = 0x80; cp < 0x110000; ++cp) {
    if (cp >= 0xd800 && cp < 0xe000) continue;
    const std::string_view cells = Cp437For(cp);
    ASSERT_LE(cells.size(), 3u) << std::hex << static_cast<std::uint32_t>(cp);
    for (char c : cells) {
      ASSERT_FALSE(IsActedOn(static_cast<std::uint8_t>(c)))
          << std::hex << static_cast<std::uint32_t>(cp);
    }
  }
}

TEST(Cp437Conversion, BytesTheProgramActsOnGetOneDrawableColumn) {
  for (int byte = 0; byte <= 0xff; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (b == 0x09 || b == 0x0a || b == 0x0d) continue;  // tab and line ends: the preparation's
    const std::uint8_t drawn = document_prep::DrawableByte(b);
    EXPECT_FALSE(IsActedOn(drawn)) << byte;
    if (!IsActedOn(b)) {
      EXPECT_EQ(drawn, b) << byte;
    }
  }
}

}  // namespace
