// Text modules, umlauts, the quoted paste, the attachment size report and
// mailto links.
#include <gtest/gtest.h>

#include "compose/composing.h"

using namespace quill::compose;

namespace {

// Shared context for the module tests; Now is the text the date placeholders and the empty-subject
// fallback take.
TModuleContext Context() {
  TModuleContext c;
  c.To = "\"Bert Brecht\" <bert@example.org>";
  c.Subject = "AW: Angebot";
  c.Ownname = "Anna";
  c.Ownaddress = "anna@example.org";
  c.Now = "12.12.2026 10:00";
  return c;
}

}  // namespace

TEST(Textmodules, ReplacedInsideWordsWithPlaceholdersAndLineBreaksModulesUnchanged) {
  // Modules start with '#' and an abbreviation, and the entry without '#' is no module. A '%n%' in
  // a module's text breaks the line, so one body line can turn into two.
  const TLines modules = {"#mfg Mit freundlichen Gr\xFC\xDF" "en,%n%%sn%", "keinbaustein", "#b Betreff: %b% an %en%"};
  const TLines before = modules;
  TLines body = {"Hallo,", "xx#mfgyy", "#b", "Datum %v%, #MFG bleibt"};
  TModuleContext c = Context();
  c.Datevalue = "01.01.2000 00:00";
  Textbausteine_Ersetzen(body, modules, c);
  // The abbreviation is replaced even inside a word but only in its exact case, so '#MFG' stays;
  // '%b%' gives the subject without its 'AW: ' prefix, '%en%' gives the name part of To, and '%v%'
  // gives Now rather than the Datevalue set before the call.
  EXPECT_EQ(body, (TLines{"Hallo,", "xxMit freundlichen Gr\xFC\xDF" "en,", "Annayy", "Betreff: Angebot an Bert Brecht",
                          "Datum 12.12.2026 10:00, #MFG bleibt"}));
  // The call writes the date it used back into the context.
  EXPECT_EQ(c.Datevalue, "12.12.2026 10:00");
  // The module list keeps its own placeholders and is not expanded in place.
  EXPECT_EQ(modules, before);
}

TEST(Textmodules, EmptySubjectGivesTheMailOfDateAndAModuleHoldingItsAbbreviationEndsOnce) {
  TLines body = {"ab %b%"};
  TModuleContext c = Context();
  c.Subject = "";
  Textbausteine_Ersetzen(body, {"ab abab"}, c);
  // Module 'ab' expands to 'abab', which holds its own abbreviation, yet it is replaced only once.
  // With an empty subject, '%b%' becomes the 'Ihre Mail vom' text followed by Now.
  EXPECT_EQ(body, (TLines{"abab Ihre Mail vom 12.12.2026 10:00"}));
}

TEST(Umlauts, TableInOrderExactCase) {
  TLines body = {"\xC4pfel \xFC" "ber Stra\xDF" "e \xD6l \xDC" "bel \xE4\xF6", "ohne Umlaute"};
  Umlauteumwandeln(body);
  // Each umlaut and the sharp s become a two-letter form whose first letter keeps the original
  // case, and lines without them stay unchanged.
  EXPECT_EQ(body, (TLines{"Aepfel ueber Strasse Oel Uebel aeoe", "ohne Umlaute"}));
}

TEST(Quotedpaste, WrappedAtWidthLessThreeEveryLineMarked) {
  // Width 13 wraps the text at 10 characters before the '> ' mark, so 'eins zwei ' fills exactly
  // 10. An empty line still gets its mark, and a word longer than the width is kept whole.
  const TLines q = Quotedtext("eins zwei drei-vier fuenf\r\n\r\nlangeswortohnebruch", 13);
  EXPECT_EQ(q, (TLines{"> eins zwei ", "> drei-vier ", "> fuenf", "> ", "> langeswortohnebruch"}));
}

TEST(Attachmentsize, CountBytesAndUploadTimes) {
  // The byte count gets a dot every three digits, and each upload time is in minutes with a
  // decimal comma, one line per line speed.
  EXPECT_EQ(Attachmentsizetext(3, 1234567),
            "3 Dateien mit 1.234.567 Bytes\r\nUpladzeit 8,57 Minuten bei 56 K Modem.\r\n"
            "Upladzeit 3,52 Minuten bei ISDN.\r\nUpladzeit 1,76 Minuten bei DSL.\r\n");
}

TEST(Mailto, AddressesAndQueryFieldsPercentDecodedAsUtf8) {
  // Each case gives the link, then the To, Cc and Bcc lists, the subject and the body lines
  // expected after decoding.
  struct Case {
    const char* url;
    TLines to, cc, bcc;
    const char* subject;
    TLines body;
  } cases[] = {
      {"mailto:bert@example.org", {"bert@example.org"}, {}, {}, "", {}},
      {"MAILTO:a@x.org,b@x.org?subject=Gr%C3%BC%C3%9Fe%20aus%20K%C3%B6ln&cc=c@x.org&body=Zeile%201%0D%0AZeile+2",
       {"a@x.org", "b@x.org"}, {"c@x.org"}, {}, "Gr\xFC\xDF" "e aus K\xF6ln", {"Zeile 1", "Zeile+2"}},
      {"mailto:?to=%22Bert%20B%22%20%3Cbert@x.org%3E&bcc=geheim@x.org&subject=%E2%82%AC%20und%20%C4%8D",
       {"\"Bert B\" <bert@x.org>"}, {}, {"geheim@x.org"}, "\x80 und ?", {}},
      {"mailto:a%2Cb@x.org?Subject=&x-unknown=1#frag", {"a", "b@x.org"}, {}, {}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_TRUE(Ismailto(c.url));
    // The scheme is matched in any case. Commas split addresses even when percent-encoded, '+'
    // stays a plus, CR LF splits the body into lines, and unknown keys and the fragment are
    // dropped.
    const TMailto m = Parsemailto(c.url);
    EXPECT_EQ(m.To, c.to);
    EXPECT_EQ(m.Cc, c.cc);
    EXPECT_EQ(m.Bcc, c.bcc);
    EXPECT_EQ(m.Subject, c.subject);
    EXPECT_EQ(m.Body, c.body);
  }
  // A bare address without the scheme is not taken as a mailto link.
  EXPECT_FALSE(Ismailto("bert@example.org"));
}
