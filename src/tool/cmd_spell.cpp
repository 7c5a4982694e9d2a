// quillpost-tool spell: checks a text file with the loaded Aspell library
// and the same word splitting as the spell-check window.
#include <cstdio>
#include <string>
#include <vector>

#include "editing/aspell.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tool/tool.h"

using namespace quill;
using namespace quill::tool;

namespace {
// How many suggestions a line shows.
constexpr size_t kShownSuggestions = 5;
}  // namespace

int ToolCommand_spell(Context& ctx) {
  std::vector<std::string> a = ctx.args;
  // --dicts lists the installed dictionaries and takes no file; otherwise exactly one file is
  // required. The library must load in either case, and a usage error or a missing library gives
  // status 2.
  const bool list = TakeFlag(a, "--dicts");
  std::string dict;
  TakeOption(a, "--dict", dict);
  if (list ? !a.empty() : a.size() != 1) {
    PrintError("Aufruf: quillpost-tool spell [--dict NAME] DATEI | spell --dicts");
    return 2;
  }
  if (!spell::LoadSpellingLibrary()) {
    PrintError("Die Rechtschreibpr\xFC" "fung braucht die Bibliothek libaspell.so.15 (Paket libaspell15).");
    return 2;
  }
  const std::vector<spell::TDictionary> dicts = spell::Installeddictionaries();
  if (list) {
    for (const spell::TDictionary& d : dicts) PrintLine(d.Name);
    return 0;
  }
  // Without a choice the first installed dictionary, as in the window.
  if (dict.empty() && !dicts.empty()) dict = dicts.front().Name;
  std::string error;
  // With no --dict and no installed dictionary, dict stays empty and no speller is made, so the
  // "nicht installiert" message follows.
  auto speller = dict.empty() ? nullptr : spell::TSpeller::Create(Arg(dict), &error);
  if (!speller) {
    PrintError("Kein W\xF6rterbuch \"" + Arg(dict) + "\": " + (error.empty() ? "nicht installiert" : error));
    return 2;
  }
  std::string data;
  if (!ReadWholeFile(ProgramPath(a[0]), data)) {
    PrintError("Die Datei " + Arg(a[0]) + " kann nicht gelesen werden.");
    return 2;
  }
  // Positions are counted in the converted text and printed as 1-based line:column. For example, a
  // word starting at index 4 of the second line prints as "2:5: word".
  const std::vector<std::string> lines = SplitFileLines(Utf8ToCp1252(data));
  int unknown = 0;
  for (size_t n = 0; n < lines.size(); ++n) {
    size_t from = 0, start = 0, end = 0;
    while (spell::Nextword(lines[n], from, start, end)) {
      const std::string word = lines[n].substr(start, end - start);
      // The search resumes after the word just found.
      from = end;
      if (speller->Check(word)) continue;
      ++unknown;
      std::string out = std::to_string(n + 1) + ":" + std::to_string(start + 1) + ": " + word;
      const std::vector<std::string> s = speller->Suggest(word);
      // At most kShownSuggestions are shown: the first follows " -> " and each later one follows
      // ", ".
      for (size_t i = 0; i < s.size() && i < kShownSuggestions; ++i) out += (i ? ", " : " -> ") + s[i];
      PrintLine(out);
    }
  }
  // The status is 1 when any word was unknown and 0 when every word was known.
  return unknown ? 1 : 0;
}
