#include <gtest/gtest.h>

#include "compose/mailroutines.h"

namespace quill::compose {
namespace {

TEST(Htmltotext, BreaksParagraphsAndDropsTags) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"a<br>b<BR>c", "a\r\nb\r\nc"},
      {"<p>eins</P>zwei", "eins\r\n\r\nzwei"},
      {"<b>fett</b> und <a href=\"x\">Link</a>", "fett und Link"},
      // Every form of the line break tag breaks the line.
      {"a<br/>b<br class=x>c<br />d<BR/>e", "a\r\nb\r\nc\r\nd\r\ne"},
      {"<brief>x</bravo>", "x"},
      {"<td\r\n align=left>Zelle</td>", "Zelle"},
      {"Text < und mehr", "Text "},
      {"ohne Tags", "ohne Tags"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Htmltotext(c.html), c.text) << c.html;
}

TEST(Decodeentities, ReplacesTheTableInOrderAndExactCase) {
  const struct {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"&Auml;&auml;&szlig;", "\xC4\xE4\xDF"},
      {"a&nbsp;b", "a b"},
      {"&quot;x&quot; &lt;y&gt; &amp; z", "\"x\" <y> & z"},
      {"&iexcl;&yuml;&ETH;&eth;&times;&divide;", "\xA1\xFF\xD0\xF0\xD7\xF7"},
      // "&amp;" goes last, so an escaped entity stays escaped text.
      {"&amp;lt;", "&lt;"}, {"&amp;uuml; &amp;quot;", "&uuml; &quot;"},
      // One pass per entity: its own output is not rescanned by it.
      {"&amp;amp;", "&amp;"},
      // Names wholly in capitals are not entities.
      {"&AUML; &NBSP; &AMP;", "&AUML; &NBSP; &AMP;"},
      // Numeric references and unknown names stay.
      {"&#228; &euro; &auml", "&#228; &euro; &auml"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decodeentities(c.text), c.decoded) << c.text;
}

TEST(Decodepercent, DecodesHexPairsAndKeepsTheRest) {
  const struct {
    const char* text;
    const char* decoded;
  } cases[] = {
      {"a%20b", "a b"},           {"%C4%e4", "\xC4\xE4"}, {"100%", "100%"},
      {"%4", "%4"},               {"%zz%41", "%zzA"},     {"%2541", "%41"},
      {"%%41", "%A"},             {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Decodepercent(c.text), c.decoded) << c.text;
  EXPECT_EQ(Decodepercent("a%00b"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace quill::compose
