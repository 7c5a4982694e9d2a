/*
 * Checks both Windows-1252/UTF-8 conversions: all 256 byte values survive a round trip, the listed
 * characters convert both ways, and UTF-8 input with no Windows-1252 counterpart or with a broken
 * encoding turns into question marks.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"

using namespace quill;

TEST(Codepage, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST(Codepage, KnownCharacters) {
  struct Case { std::string cp; std::string utf8; } cases[] = {
      {"\xFC", "\xC3\xBC"},          // ü
      {"\x80", "\xE2\x82\xAC"},      // €
      {"\x84", "\xE2\x80\x9E"},      // „
      {"\xDF", "\xC3\x9F"},          // ß
      {"abc", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp);
  }
}

TEST(Codepage, UnmappableAndMalformedBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD"), "?");        // CJK character
  EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");              // cut sequence
  // An overlong two-byte form is rejected byte by byte and gives two marks, while a valid
  // four-byte sequence outside the codepage gives only one.
  EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "??");           // overlong "/"
  EXPECT_EQ(Utf8ToCp1252("\xF0\x9F\x98\x80x"), "?x");  // emoji
}
