// The Aspell library loaded at run time with Debian's aspell-de, and the
// word splitting the spell-check window and quillpost-tool share.
#include <gtest/gtest.h>

#include "toolrun.h"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "editing/aspell.h"

using namespace quill::spell;
using Words = std::vector<std::string>;

namespace {

// Collects every word Nextword finds in the line: each call reports the half-open span [start,
// end) and the next search starts at end, so "geht's" yields "geht" and then "s", and a line
// without letters yields an empty list.
Words Split(const std::string& line) {
  Words out;
  size_t from = 0, start = 0, end = 0;
  while (Nextword(line, from, start, end)) {
    out.push_back(line.substr(start, end - start));
    from = end;
  }
  return out;
}

// Aspell keeps personal word lists in the home folder; the tests use one of their own.
void PrivateHome() {
  // The directory is created only on the first call and then reused, so every test in the process
  // that calls this shares one set of personal word lists; later calls only set HOME again.
  static const std::string home = [] {
    char tmpl[] = "/tmp/quill-aspell-XXXXXX";
    return std::string(::mkdtemp(tmpl));
  }();
  ::setenv("HOME", home.c_str(), 1);
}

using Result = quill::test::TToolResult;
// Takes the arguments by value and moves them on, so callers can pass a brace list directly.
Result Runtool(std::vector<std::string> args) { return quill::test::RunTool(std::move(args)); }

}  // namespace

// Each case pairs a line with the exact words expected from it, in order; the escaped bytes are
// single-byte Windows-1252 text, not UTF-8.
TEST(Spellwords, SplitAtEverythingButWindows1252Letters) {
  const struct {
    std::string line;
    Words words;
  } cases[] = {
      {"Gr\xFC\xDF" "e aus K\xF6ln!", {"Gr\xFC\xDF" "e", "aus", "K\xF6ln"}},
      {"Caf\xE9, \xE0 la carte, Espa\xF1" "a", {"Caf\xE9", "\xE0", "la", "carte", "Espa\xF1" "a"}},
      {"geht's", {"geht", "s"}},                       // an apostrophe separates
      {"A4-Blatt 3x", {"A", "Blatt", "x"}},           // so do digits and hyphens
      {"\x8A" "koda \x9C" "uvre", {"\x8A" "koda", "\x9C" "uvre"}},  // Š and œ are letters
      {"5 \xD7 3 \xF7 2 \xAB" "ja\xBB", {"ja"}},  // × ÷ « » are not
      {"", {}},
      {"  ...  ", {}},
  };
  // The line is streamed after a failure so the failing case can be told apart.
  for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.words) << c.line;
  // Lowercase is checked on bytes above 127 as well as on ASCII, so it has to map capitals of the
  // single-byte encoding too, not only A to Z.
  EXPECT_EQ(Lowercase("\xC4RGER \x8A\x9F"), "\xE4rger \x9A\xFF");
}

TEST(Aspell, GermanDictionaryThroughTheLoadedLibrary) {
  // HOME must point at the private folder before any speller is created, because Aspell looks for
  // the personal lists there.
  PrivateHome();
  ASSERT_TRUE(LoadSpellingLibrary()) << "libaspell15 is a build dependency";
  const std::vector<TDictionary> dicts = Installeddictionaries();
  ASSERT_TRUE(std::any_of(dicts.begin(), dicts.end(), [](const TDictionary& d) { return d.Name == "de"; }));
  // Create returns something that tests false on failure, as the unknown language further down
  // shows.
  auto s = TSpeller::Create("de");
  ASSERT_TRUE(s);
  // Umlauts and ß reach the dictionary as letters.
  for (const char* known : {"Haus", "Gr\xFC\xDF" "e", "\xC4rger", "Stra\xDF" "e", "Caf\xE9"})
    EXPECT_TRUE(s->Check(known)) << known;
  for (const char* unknown : {"Huas", "Gr\xFC" "sse", "Strase"}) EXPECT_FALSE(s->Check(unknown)) << unknown;
  const Words suggestions = s->Suggest("Strase");
  EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "Stra\xDF" "e"), suggestions.end());
  // The session list is the speller's own.
  s->Addtosession("Quillpost");
  EXPECT_TRUE(s->Check("Quillpost"));
  EXPECT_FALSE(TSpeller::Create("de")->Check("Quillpost"));
  EXPECT_FALSE(TSpeller::Create("xx-keine-Sprache"));
  // Configvalue reads one Aspell option for the language, and Configentries lists all of them as
  // name and value pairs.
  EXPECT_FALSE(Configvalue("de", "personal-path").empty());
  const auto entries = Configentries("de");
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                          [](const TConfigentry& e) { return e.Name == "lang" && e.Value == "de"; }));
}

TEST(Aspell, MissingLibraryChangesNothingElse) {
  // The library names are saved first and restored at the end, so later tests in the same process
  // can load the real library again.
  const auto names = Librarynames();
  // Unloading comes before the names are changed; otherwise the library that is already loaded
  // would stay in use.
  UnloadSpellingLibrary();
  Librarynames() = {"libaspell-gibt-es-nicht.so"};
  EXPECT_FALSE(LoadSpellingLibrary());
  EXPECT_FALSE(Spellinglibraryloaded());
  EXPECT_TRUE(Installeddictionaries().empty());
  EXPECT_FALSE(TSpeller::Create("de"));
  Librarynames() = names;
  EXPECT_TRUE(LoadSpellingLibrary());
}

// The tool exits with 1 when it finds errors and with 2 when the file is missing or the dictionary
// is unknown; each error is printed as line:column: word -> suggestions.
TEST(SpellTool, FindsExactlyTheThreeErrors) {
  PrivateHome();
  const Result r = Runtool({"spell", "--dict", "de", QUILLPOST_TEST_DATA "/editing/drei-fehler.txt"});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> lines;
  // Splits the output at each newline; a final newline adds no empty entry because the loop stops
  // once i reaches the size.
  for (size_t i = 0; i < r.out.size();) {
    const size_t e = r.out.find('\n', i);
    lines.push_back(r.out.substr(i, e - i));
    i = e + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << r.out;
  // rfind with position 0 only matches at the very start, so this is a starts-with test.
  EXPECT_EQ(lines[0].rfind("2:8: Dnak -> ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("Dank"), std::string::npos);
  EXPECT_EQ(lines[1].rfind("2:68: Intresse -> ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("5:18: Gr\xC3\xBCssen", 0), 0u) << lines[2];  // UTF-8 out
  EXPECT_EQ(Runtool({"spell", "--dict", "de", QUILLPOST_SOURCE_DIR "/README.md.fehlt"}).status, 2);
  EXPECT_EQ(Runtool({"spell", "--dict", "xx", QUILLPOST_TEST_DATA "/editing/drei-fehler.txt"}).status, 2);
  const Result dicts = Runtool({"spell", "--dicts"});
  EXPECT_EQ(dicts.status, 0);
  EXPECT_NE(dicts.out.find("de\n"), std::string::npos);
}
