/*
 * Checks Wrapatblanks, which rewraps a list of lines in place so that each piece ends after the
 * last blank or tab that still fits the width. The cases pin down the rules: blanks stay at the
 * end of a broken piece, a word longer than the width gets a line of its own, spans in double
 * quotes or paired apostrophes are not split, CR LF inside an entry starts new lines, and a width
 * of zero or less still ends.
 */
#include <gtest/gtest.h>

#include "compose/mailroutines.h"

namespace quill::compose {
namespace {

struct WrapCase {
  const char* what;
  TLines in;
  int width;
  TLines out;
};

TEST(Wrapatblanks, BreaksAfterTheLastBlankWithinTheWidth) {
  const WrapCase cases[] = {
      {"short lines stay", {"kurz", "", "auch kurz"}, 10, {"kurz", "", "auch kurz"}},
      {"blank stays at the end", {"eins zwei drei"}, 10, {"eins zwei ", "drei"}},
      {"exactly the width", {"eins zwei"}, 9, {"eins zwei"}},
      {"blank in the last column", {"eins zwei drei"}, 5, {"eins ", "zwei ", "drei"}},
      {"tab is a break point", {"eins\tzwei drei"}, 10, {"eins\tzwei ", "drei"}},
      {"broken again", {"a b c d e f g"}, 4, {"a b ", "c d ", "e f ", "g"}},
      {"long word ends its own line",
       {"Donaudampfschifffahrt ist lang"}, 10, {"Donaudampfschifffahrt ", "ist lang"}},
      {"long word alone stays", {"Donaudampfschifffahrt"}, 10, {"Donaudampfschifffahrt"}},
      {"run of blanks stays together", {"eins     zwei"}, 6, {"eins     ", "zwei"}},
      {"only trailing blanks: no break", {"eins zwei       "}, 10, {"eins zwei       "}},
      {"no break inside double quotes",
       {"er sagte \"das ist gut\" dann"}, 14, {"er sagte ", "\"das ist gut\" ", "dann"}},
      {"no break inside apostrophes",
       {"x 'a b c d e' y"}, 6, {"x ", "'a b c d e' ", "y"}},
      {"lone apostrophe is ordinary text",
       {"geht's gut und weiter"}, 10, {"geht's ", "gut und ", "weiter"}},
      {"existing breaks inside an entry are kept",
       {"eins zwei\r\ndrei vier\r\n"}, 5, {"eins ", "zwei", "drei ", "vier", ""}},
      {"quoted lines", {"> eins zwei drei"}, 8, {"> eins ", "zwei ", "drei"}},
      {"leading blank is not a break point", {" abcdefgh ij"}, 5, {" abcdefgh ", "ij"}},
  };
  // Each case copies its input because Wrapatblanks changes the vector it is given.
  for (const WrapCase& c : cases) {
    TLines lines = c.in;
    Wrapatblanks(lines, c.width);
    EXPECT_EQ(lines, c.out) << c.what;
  }
}

// With width 0 every blank still breaks; with -5 a word without blanks is left as it is.
TEST(Wrapatblanks, NonPositiveWidthStillTerminates) {
  TLines lines = {"a b c"};
  Wrapatblanks(lines, 0);
  EXPECT_EQ(lines, (TLines{"a ", "b ", "c"}));
  lines = {"abc"};
  Wrapatblanks(lines, -5);
  EXPECT_EQ(lines, TLines{"abc"});
}

}  // namespace
}  // namespace quill::compose
