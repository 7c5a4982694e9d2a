/*
 * Tests the mail filter: how filter entries split into terms and match, the one-pass automaton
 * checked against a one-by-one search, sorted filter lists and their file round trip, the order in
 * which the positive, negative, body and pattern lists decide, the heuristic steps at their
 * thresholds, and filter settings in an INI file. File-backed tests each get a fresh temporary
 * directory and a TFilter rooted there, so lists load from and save to files under it. Several
 * tests work out the expected answer by brute force, with plain string search or Tsgrep, and
 * compare it with the filter's result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/inifile.h"
#include "exchange/filter.h"
#include "exchange/sgrep.h"
#include "platform/files.h"

using namespace quill;

namespace {

// mkdtemp replaces the trailing XXXXXX in the writable array with a unique name and creates the
// directory; the appended slash lets callers add a file name directly.
std::string TempDir() {
  char tmpl[] = "/tmp/quill-filter-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}
// The return value of ReadWholeFile is ignored; only the text left in s is returned.
std::string Contents(const std::string& f) {
  std::string s;
  ReadWholeFile(f, s);
  return s;
}

// The character after each ampersand is dropped, so "a&xb" loses the x and "a& b" loses the blank.
// A leading ampersand gives an empty first term, as in "&foo" giving "" and "oo". A trailing
// ampersand adds no term. With underscore on, "_" becomes a blank, and only ASCII letters are
// lowered.
TEST(FilterTerms, SplitAtAmpersandDroppingTheCharacterAfterIt) {
  struct Case {
    const char* entry;
    bool underscore;
    std::vector<std::string> terms;
  } cases[] = {
      {"a&b", false, {"a"}},
      {"a& b", false, {"a", "b"}},
      {"a&xb", false, {"a", "b"}},
      {"&foo", false, {"", "oo"}},
      {"kredit& billig", false, {"kredit", "billig"}},
      {"a&", false, {"a"}},
      {"a&&b", false, {"a", "b"}},
      {"", false, {}},
      {"Free_Money", true, {"free money"}},
      {"Free_Money", false, {"free_money"}},
      {"\xC4RGER&_Neu", true, {"\xC4rger", "neu"}},  // umlauts keep their case
  };
  // The entry is streamed after a failure so the failing case can be identified.
  for (const auto& c : cases)
    EXPECT_EQ(SplitTerms(c.entry, c.underscore), c.terms) << c.entry;
}

// Terms come out of SplitTerms already folded, and the target is lowered with AsciiLower before
// TermsMatch sees it. For "&foo" against "foo oo", the term "oo" occurs, but the empty first term
// fails the whole entry.
TEST(FilterTerms, EveryTermMustOccurAndAnEmptyTermNeverDoes) {
  struct Case {
    const char* entry;
    const char* target;
    bool match;
  } cases[] = {
      {"kredit& billig", "Billiger KREDIT sofort", true},   // any order, any case
      {"kredit& billig", "Kredit heute", false},
      {"&foo", "foo oo", false},
      {"", "anything", false},
      {"aba& bab", "abab", true},                           // terms may overlap
      {"\xE4rger", "\xC4RGER", false},                      // only ASCII is folded
      {"\xC4rger", "\xC4RGER", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TermsMatch(SplitTerms(c.entry, false), AsciiLower(c.target)), c.match) << c.entry;
}

// The one-pass automaton must name the same first entry as trying the
// entries one by one: terms inside terms, shared suffixes, repeated and
// empty terms, folded and unfolded bytes above 127, all 256 byte values.
TEST(FilterTerms, AutomatonFindsTheFirstEntryOfTheOneByOneSearch) {
  // A fixed seed makes every round repeatable, so the round and target numbers printed by a
  // failing assertion can be rerun.
  std::srand(20261212);
  // Letters in both cases, the blank, the ampersand, the underscore and bytes above 127 drive the
  // splitting and folding paths.
  const std::string alphabet = std::string("abAB &_") + "\xC4\xE4\x00\xFF" + "he";
  // Builds a random string of length 0 to max inclusive from the alphabet.
  auto text = [&](int max) {
    std::string t;
    for (int n = std::rand() % (max + 1); n > 0; --n) t += alphabet[static_cast<size_t>(std::rand()) % alphabet.size()];
    return t;
  };
  // Suffix-sharing words, a term inside another, an entry starting with an ampersand and an empty
  // entry; used on every third round.
  const std::vector<std::string> fixed = {"he", "she", "hers", "his", "a& a", "&x", "", "h& e"};
  for (int round = 0; round < 300; ++round) {
    std::vector<std::vector<std::string>> entries;
    std::vector<std::string> literal;
    const int count = 1 + std::rand() % 12;
    for (int i = 0; i < count; ++i) {
      const std::string e = round % 3 == 0 ? fixed[static_cast<size_t>(std::rand()) % fixed.size()] : text(6);
      // Even rounds split with underscore replacement on and odd rounds with it off, so both modes
      // reach the automaton.
      entries.push_back(SplitTerms(e, round % 2 == 0));
      literal.push_back(e);
    }
    // folded gets the split terms with folding on. exact gets each raw entry as a single unfolded
    // term, so it models a literal, case-sensitive search.
    TTermAutomaton folded, exact;
    folded.Build(entries, true);
    std::vector<std::vector<std::string>> single;
    for (const auto& e : literal) single.push_back({e});
    exact.Build(single, false);
    for (int t = 0; t < 20; ++t) {
      std::string target = text(30);
      // The first target of each round holds every byte value in ascending order.
      if (t == 0) {
        target.clear();
        for (int b = 0; b < 256; ++b) target += static_cast<char>(b);
      }
      // -1 means no entry matched. Each loop stops at the lowest matching index, the same
      // first-entry rule FirstMatch must keep.
      int want = -1, want_exact = -1;
      for (size_t i = 0; i < entries.size() && want < 0; ++i)
        if (TermsMatch(entries[i], AsciiLower(target))) want = static_cast<int>(i);
      // Empty literal entries are skipped because find("") succeeds on any target; the automaton
      // must never report them.
      for (size_t i = 0; i < literal.size() && want_exact < 0; ++i)
        if (!literal[i].empty() && target.find(literal[i]) != std::string::npos) want_exact = static_cast<int>(i);
      ASSERT_EQ(folded.FirstMatch(target), want) << round << " " << t;
      ASSERT_EQ(exact.FirstMatch(target), want_exact) << round << " " << t;
      // want_all lists each matching index once in ascending order, so AllMatches must report them
      // the same way.
      std::vector<int> all, want_all;
      exact.AllMatches(target, all);
      for (size_t i = 0; i < literal.size(); ++i)
        if (!literal[i].empty() && target.find(literal[i]) != std::string::npos) want_all.push_back(static_cast<int>(i));
      ASSERT_EQ(all, want_all) << round << " " << t;
    }
  }
  // An automaton built from no entries reports -1 for any text.
  TTermAutomaton none;
  none.Build({}, true);
  EXPECT_EQ(none.FirstMatch("anything"), -1);
}

// Add keeps the list sorted and drops an entry that equals an existing one when ASCII case is
// ignored. The first spelling added stays, so "Apfel" survives "apfel" and "APFEL", and "zebra"
// survives "Zebra". The entry starting with a byte above 127 is not folded and stays separate.
TEST(FilterLists, SortedWithoutDuplicatesIgnoringCase) {
  TFilterList list;
  for (const char* e : {"zebra", "Apfel", "apfel", "\xC4pfel", "b", "10", "!x", "APFEL", "Zebra"})
    list.Add(e);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"!x", "10", "Apfel", "\xC4pfel", "b", "zebra"}));
  // SetText splits at CRLF, LF and a lone CR. The blank line yields one empty item, which sorts
  // first, and the second "b" is dropped.
  list.SetText("b\r\na\nc\rb\r\n\r\nlast");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"", "a", "b", "c", "last"}));
  // Text ends every item, the last one included, with CRLF.
  EXPECT_EQ(list.Text(), "\r\na\r\nb\r\nc\r\nlast\r\n");
  // A file read at once keeps what adding its lines one by one keeps.
  list.SetText("zebra\r\nApfel\r\napfel\r\n\xC4pfel\r\nb\r\n10\r\n!x\r\nAPFEL\r\nZebra");
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"!x", "10", "Apfel", "\xC4pfel", "b", "zebra"}));
}

// dir is declared before filter, so it is initialised first and filter{dir} sees the finished
// path.
class FilterFiles : public ::testing::Test {
 protected:
  std::string dir = TempDir();
  TFilter filter{dir};
  std::string File(TFilterListKind k) { return dir + FilterFileName(k); }
};

TEST_F(FilterFiles, LoadsSavesSortedAndWritesEveryFileEvenEmpty) {
  // "VIAGRA" duplicates "viagra" under case folding and is dropped on load.
  WriteFileAtomic(dir + "betreff_filter.lst", "viagra\r\nCasino\r\nVIAGRA\r\n");
  WriteFileAtomic(dir + "regsexp_filter.lst", "@0From:\r\n");
  ASSERT_TRUE(filter.Filter_Laden());
  EXPECT_EQ(filter.List(TFilterListKind::Betreff).Items(),
            (std::vector<std::string>{"Casino", "viagra"}));
  // A list whose file is absent loads as empty, and the load still reports success.
  EXPECT_EQ(filter.List(TFilterListKind::Body).Count(), 0u);  // missing file: empty list
  ASSERT_TRUE(filter.Filter_Speichern());
  EXPECT_EQ(Contents(File(TFilterListKind::Betreff)), "Casino\r\nviagra\r\n");
  EXPECT_EQ(Contents(File(TFilterListKind::Regexp)), "@0From:\r\n");
  // Saving writes a file for every kind in FilterListOrder, including empty lists.
  for (TFilterListKind k : FilterListOrder()) EXPECT_TRUE(FileExists(File(k))) << FilterFileName(k);
  EXPECT_EQ(Contents(dir + "body_filter.lst"), "");
  EXPECT_TRUE(FileExists(dir + "pos_Posempfaenger.lst"));
  EXPECT_TRUE(FileExists(dir + "allg_filter.lst"));
}

// A change reaches its file at once, so a crash before close loses nothing.
TEST_F(FilterFiles, EveryChangeIsSavedAtOnce) {
  // Each successful AddEntry rewrites the list's file at once, sorted.
  ASSERT_TRUE(filter.AddEntry(TFilterListKind::Absender, "spam@example.com"));
  ASSERT_TRUE(filter.AddEntry(TFilterListKind::Absender, "Aaron <a@b.c>"));
  EXPECT_EQ(Contents(File(TFilterListKind::Absender)), "Aaron <a@b.c>\r\nspam@example.com\r\n");
  ASSERT_TRUE(filter.ReplaceList(TFilterListKind::PosBetreff, {"Rechnung", "", "Angebot"}));
  EXPECT_EQ(Contents(File(TFilterListKind::PosBetreff)), "\r\nAngebot\r\nRechnung\r\n");
  EXPECT_FALSE(FileExists(File(TFilterListKind::Body)));  // untouched lists are not written

  TFilter reloaded(dir);
  ASSERT_TRUE(reloaded.Filter_Laden());
  EXPECT_EQ(reloaded.List(TFilterListKind::Absender).Count(), 2u);

  // The file cannot be written here, so AddEntry fails and LastError names the file. The entry
  // still stays in memory, and the later full save fails as well.
  TFilter nowhere("/nonexistent-dir/");
  EXPECT_FALSE(nowhere.AddEntry(TFilterListKind::Body, "x"));
  EXPECT_NE(nowhere.LastError().find("body_filter.lst"), std::string::npos);
  EXPECT_EQ(nowhere.List(TFilterListKind::Body).Count(), 1u);  // kept for the save at close
  EXPECT_FALSE(nowhere.Filter_Speichern());
}

// Filter_Positiv takes sender, subject and recipients; Filter_Negativ takes subject, sender and
// header, in that order.
TEST_F(FilterFiles, ListsDecideInTheirOrder) {
  filter.ReplaceList(TFilterListKind::PosAbsender, {"freund@"});
  filter.ReplaceList(TFilterListKind::PosEmpfaenger, {"liste@verein"});
  filter.ReplaceList(TFilterListKind::PosBetreff, {"rechnung& nr"});
  filter.ReplaceList(TFilterListKind::Absender, {"@spam."});
  filter.ReplaceList(TFilterListKind::Betreff, {"casino"});
  filter.ReplaceList(TFilterListKind::Allgemein, {"x-mailer: bulk"});
  TFilterHit hit;
  // The sender list matches "Freund@" ignoring case. The subject "Casino" plays no part, because
  // Betreff belongs to the negative side.
  EXPECT_TRUE(filter.Filter_Positiv("\"F\"<Freund@x.de>", "Casino", "", &hit));
  EXPECT_EQ(hit.list, TFilterListKind::PosAbsender);
  EXPECT_TRUE(filter.Filter_Positiv("a@b", "x", "Liste liste@verein.de", &hit));
  EXPECT_EQ(hit.list, TFilterListKind::PosEmpfaenger);
  // Both terms of "rechnung& nr" occur once folded; "Rechnung" alone lacks "nr" and fails.
  EXPECT_TRUE(filter.Filter_Positiv("a@b", "Ihre RECHNUNG Nr. 5", "", &hit));
  EXPECT_EQ(hit.entry, "rechnung& nr");
  EXPECT_FALSE(filter.Filter_Positiv("a@b", "Rechnung", "", &hit));

  // Sender and subject both match here, and Absender is reported, so the sender list is checked
  // before the subject list.
  EXPECT_TRUE(filter.Filter_Negativ("Casino", "x@spam.de", "", &hit));
  EXPECT_EQ(hit.list, TFilterListKind::Absender);
  EXPECT_TRUE(filter.Filter_Negativ("CASINO royal", "x@y.de", "", &hit));
  EXPECT_EQ(hit.list, TFilterListKind::Betreff);
  // The general list is searched in the header, folded, so "x-mailer: bulk" matches "X-Mailer:
  // Bulk".
  EXPECT_TRUE(filter.Filter_Negativ("Hallo", "x@y.de", "From: x\r\nX-Mailer: Bulk 1.0", &hit));
  EXPECT_EQ(hit.list, TFilterListKind::Allgemein);
  EXPECT_FALSE(filter.Filter_Negativ("Hallo", "x@y.de", "From: x"));
}

// The setting is read on each call, so switching it needs no reload; with it on, "free_money"
// becomes "free money".
TEST_F(FilterFiles, UnderscoreOptionActsAtOnce) {
  filter.ReplaceList(TFilterListKind::Betreff, {"free_money"});
  filter.ReplaceList(TFilterListKind::Body, {"free_money"});
  EXPECT_FALSE(filter.Filter_Negativ("FREE MONEY NOW", "a@b", ""));
  EXPECT_FALSE(filter.Filter_Body("get free money"));
  filter.Settings().Underscorereplace = true;
  EXPECT_TRUE(filter.Filter_Negativ("FREE MONEY NOW", "a@b", ""));
  EXPECT_TRUE(filter.Filter_Body("get free money"));
}

// The body list searches the raw text: case counts, an ampersand is literal, and the empty entry
// never matches, as "ab" shows.
TEST_F(FilterFiles, BodyListIsCaseSensitiveLiteralText) {
  filter.ReplaceList(TFilterListKind::Body, {"Viagra", "a&b", ""});
  TFilterHit hit;
  EXPECT_FALSE(filter.Filter_Body("buy viagra"));
  EXPECT_TRUE(filter.Filter_Body("buy Viagra", &hit));
  EXPECT_EQ(hit.entry, "Viagra");
  EXPECT_TRUE(filter.Filter_Body("x a&b y"));  // no term splitting in the body list
  EXPECT_FALSE(filter.Filter_Body("ab"));
}

// The empty, blank and unclosed-quote entries never decide, so the hit comes from
// "Subject:*Gewinn".
TEST_F(FilterFiles, PatternListUsesTheCurrentEntries) {
  const std::string header = "From: a@b.de\r\nSubject: Gewinn\r\n";
  filter.ReplaceList(TFilterListKind::Regexp, {"", "   ", "\"unclosed", "Subject:*Gewinn"});
  TFilterHit hit;
  EXPECT_TRUE(filter.Filter_Regexp(header, &hit));
  EXPECT_EQ(hit.entry, "Subject:*Gewinn");
  // Empty and blank entries would match any text; they never decide.
  EXPECT_FALSE(filter.Filter_Regexp("no subject here"));
  filter.ReplaceList(TFilterListKind::Regexp, {"@0From:"});
  EXPECT_TRUE(filter.Filter_Regexp(header));
  // "@0From:" is expected to match a header starting with "From:" but not "X-From: a".
  EXPECT_FALSE(filter.Filter_Regexp("X-From: a"));
  filter.AddEntry(TFilterListKind::Regexp, "X-%A:");
  EXPECT_TRUE(filter.Filter_Regexp("X-From: a"));
  // No entry so far ran into the cut-off.
  EXPECT_TRUE(filter.ExhaustedPatterns().empty());

  // A hostile entry is cut off, counts as not matching, and the next entry still decides.
  filter.ReplaceList(TFilterListKind::Regexp, {"***z", "Subject:"});
  std::string big = std::string(100 * 1024, 'a') + "\r\nSubject: x";
  EXPECT_TRUE(filter.Filter_Regexp(big, &hit));
  EXPECT_EQ(hit.entry, "Subject:");
  EXPECT_EQ(filter.ExhaustedPatterns(), std::vector<std::string>{"***z"});
}

TEST_F(FilterFiles, PatternListDecidesAsTryingEveryEntryInOrder) {
  // Entries with and without a fixed beginning, sharing beginnings, and
  // beginnings that occur without the rest of the entry.
  const std::vector<std::string> entries = {
      "Subject:*Gewinn", "%A:", "From:*@spam", "X-Werbung", "@0Received", "\"Reply-To\"", "Sub",
      "To:*anna", "Gew", "[Gg]ratis", "Subject: Hallo", "@-1x", "Subject:*Gewinn*!"};
  const std::vector<std::string> headers = {
      "From: a@b.de\r\nSubject: Gewinn\r\n", "From: x@spam.example\r\n", "Received: from a\r\nTo: anna\r\n",
      "X-Werbung: ja\r\n", "subject: gratis\r\n", "Reply-To: a\r\n", "Subject: Hallo\r\n", "nothing at all",
      "", "abc x", "Subject: gewinn Gew"};
  // The reference compiles each entry in the list's sorted order, skips entries that fail to
  // compile or are empty, and takes the first one Execute accepts.
  Tsgrep grep;
  filter.ReplaceList(TFilterListKind::Regexp, entries);
  // The reference stays valid only while the list is not changed.
  const std::vector<std::string>& list = filter.List(TFilterListKind::Regexp).Items();  // in the list's order
  for (const std::string& h : headers) {
    std::string want;
    for (const std::string& e : list)
      if (const auto program = TsgrepProgram::Compile(e); program->Ok() && !program->Empty() && grep.Execute(*program, h)) {
        want = e;
        break;
      }
    TFilterHit hit;
    EXPECT_EQ(filter.Filter_Regexp(h, &hit), !want.empty()) << h;
    if (!want.empty()) EXPECT_EQ(hit.entry, want) << h;
  }
}

// Step 0 means no rule fired; each case puts one value just under and one just over a threshold.
TEST(FilterHeuristik, EachStepWithItsBoundaries) {
  struct Case {
    const char* subject;
    const char* sender;
    const char* recipients;
    const char* own;
    int step;
    // The default matches the Sonderzeichen default that the settings test below checks.
    int special = 3;
  } cases[] = {
      {"Hallo", "a.b-c+d_e&f@x.de", "\"Ich\"<ich@x.de>", "ich@x.de", 0},
      {"Hallo", "j\xFCrgen@x.de", "ich@x.de", "ich@x.de", 0},
      {"Hallo", "a b@x.de", "ich@x.de", "ich@x.de", 1},
      {"Hallo", "ren\xE9@x.de", "ich@x.de", "ich@x.de", 1},
      {"Re: Angebot", "a@x.de", "ich@x.de", "ich@x.de", 0},
      {"FWD: Angebot", "a@x.de", "ich@x.de", "ich@x.de", 2},
      {"  Adv.: neu", "a@x.de", "ich@x.de", "ich@x.de", 2},
      {"advice", "a@x.de", "ich@x.de", "ich@x.de", 0},
      {"fw so", "a@x.de", "ich@x.de", "ich@x.de", 2},
      {"ABCDEFGH", "a@x.de", "ich@x.de", "ich@x.de", 0},       // exactly N capitals
      {"ABCDEFGHI", "a@x.de", "ich@x.de", "ich@x.de", 3},      // N+1
      {"xABCDEFGH", "a@x.de", "ich@x.de", "ich@x.de", 0},      // last window not examined
      {"ABCD1234x", "a@x.de", "ich@x.de", "ich@x.de", 3},      // digits are not lowercase
      {"Preis 123456", "a@x.de", "ich@x.de", "ich@x.de", 0},   // last window not examined
      {"Preis 1234567", "a@x.de", "ich@x.de", "ich@x.de", 4},
      {"ab1.000,0ab", "a@x.de", "ich@x.de", "ich@x.de", 4},
      {"a    b", "a@x.de", "ich@x.de", "ich@x.de", 0, 10},     // K-1 blanks
      {"a     b", "a@x.de", "ich@x.de", "ich@x.de", 5, 10},
      {"a!!b", "a@x.de", "ich@x.de", "ich@x.de", 0},
      {"a!!!b", "a@x.de", "ich@x.de", "ich@x.de", 6},
      {"a: [b", "a@x.de", "ich@x.de", "ich@x.de", 6},
      {"Hallo", "a@x.de", "du@x.de", "ich@x.de", 7},
      {"Hallo", "a@x.de", "ICH@X.DE", "ich@x.de", 0},
      {"Hallo", "a@x.de", "ich@x.de", "", 7},                  // no own address
      {"Hallo", "a@x.de", "\"Undisclosed\"<ich@x.de>", "ich@x.de", 8},
      {"Hallo", "a@x.de", "ich@x.de,\"all recipients\"<l@x.de>", "ich@x.de", 8},
  };
  for (const auto& c : cases) {
    // Fresh settings per case keep every default except Sonderzeichen.
    TFilterSettings s;
    s.Sonderzeichen = c.special;
    EXPECT_EQ(HeuristikStep(c.subject, c.sender, c.recipients, c.own, s), c.step) << c.subject;
  }
  // With the count at 4, the five capitals in "ABCDEx" exceed it and give step 3.
  TFilter f;
  f.Settings().Grossbuchstabenzahl = 4;  // a changed count acts on the next message
  TFilterHit hit;
  EXPECT_TRUE(f.Filter_Heuristik("ABCDEx", "a@x.de", "ich@x.de", "ich@x.de", &hit));
  EXPECT_EQ(hit.step, 3);
}

// Read on a missing file gives the defaults. Write emits one section with keys in a fixed order,
// booleans as 1 or 0 and CRLF endings, and Read gets the changed values back.
TEST(FilterSettingsIni, DefaultsAndWriteOrder) {
  std::string dir = TempDir();
  TIniFile ini(dir + "q.ini");
  TFilterSettings s;
  s.Read(ini);
  EXPECT_TRUE(s.Heuristikfilter);
  EXPECT_FALSE(s.Underscorereplace || s.SPAMDownload || s.Vorschau);
  EXPECT_EQ(s.Grossbuchstabenzahl, 8);
  EXPECT_EQ(s.Leerzeichenzahl, 5);
  EXPECT_EQ(s.Ziffernzahl, 6);
  EXPECT_EQ(s.Listeneintraege, -1);
  EXPECT_EQ(s.Sonderzeichen, 3);
  EXPECT_EQ(s.MaximaleMailgroesse, 200);
  s.Grossbuchstabenzahl = 4;
  s.Underscorereplace = true;
  ASSERT_TRUE(s.Write(ini));
  EXPECT_EQ(Contents(dir + "q.ini"),
            "[Filtereinstellungen]\r\nHeuristikfilter=1\r\nUnderscorereplace=1\r\nSPAMDownload=0\r\n"
            "Grossbuchstabenzahl=4\r\nLeerzeichenzahl=5\r\nZiffernzahl=6\r\nListeneintraege=-1\r\n"
            "Sonderzeichen=3\r\nMaximaleMailgr\xF6\xDF" "e=200\r\nVorschau=0\r\n");
  TFilterSettings back;
  back.Read(ini);
  EXPECT_EQ(back.Grossbuchstabenzahl, 4);
  EXPECT_TRUE(back.Underscorereplace);
}

}  // namespace
