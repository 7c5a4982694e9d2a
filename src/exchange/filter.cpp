/*
 * Reads and writes the filter settings, keeps the eight filter lists sorted in a Windows-1252
 * order with no duplicates, and matches message texts against them. Each list's entries are split
 * into '&'-joined terms and compiled into an Aho-Corasick automaton cached per list; Changed drops
 * the cache whenever a list is loaded, added to or replaced, and the next match rebuilds it. For
 * the pattern list the automaton only picks which compiled programs are worth running.
 * JudgeMessage runs the checks in a fixed order (positive lists, pattern list, block lists,
 * heuristic, body list), and the first hit decides.
 */
#include "exchange/filter.h"

#include <algorithm>
#include <unordered_map>

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "platform/files.h"

namespace quill {

// ---------------------------------------------------------------- settings

void TFilterSettings::Read(const TIniFile& ini) {
  const std::string s = keys::kFiltereinstellungen;
  Heuristikfilter = ini.ReadBool(s, keys::kHeuristikfilter, true);
  Underscorereplace = ini.ReadBool(s, keys::kUnderscorereplace, false);
  SPAMDownload = ini.ReadBool(s, keys::kSPAMDownload, false);
  // A count below 1 (or an empty field) would filter every message, and
  // with "Gefilterte Mails löschen ?" delete it: it reads as the default.
  auto count = [&](const char* key, int fallback) {
    // Only the four counts below go through this check; Listeneintraege and MaximaleMailgroesse
    // are taken as read, so they may be zero or negative.
    const int v = ini.ReadInteger(s, key, fallback);
    return v < 1 ? fallback : v;
  };
  Grossbuchstabenzahl = count(keys::kGrossbuchstabenzahl, 8);
  Leerzeichenzahl = count(keys::kLeerzeichenzahl, 5);
  Ziffernzahl = count(keys::kZiffernzahl, 6);
  Listeneintraege = ini.ReadInteger(s, keys::kListeneintraege, -1);
  Sonderzeichen = count(keys::kSonderzeichen, 3);
  MaximaleMailgroesse = ini.ReadInteger(s, keys::kMaximaleMailgroesse, 200);
  Vorschau = ini.ReadBool(s, keys::kVorschau, false);
}

bool TFilterSettings::Write(TIniFile& ini) const {
  const std::string s = keys::kFiltereinstellungen;
  ini.BeginUpdate();  // one rewrite of the settings file for all values
  // Each write is called before "&& ok", so a failed write does not skip the ones after it; ok
  // only records that one failed.
  bool ok = ini.WriteBool(s, keys::kHeuristikfilter, Heuristikfilter);
  ok = ini.WriteBool(s, keys::kUnderscorereplace, Underscorereplace) && ok;
  ok = ini.WriteBool(s, keys::kSPAMDownload, SPAMDownload) && ok;
  ok = ini.WriteInteger(s, keys::kGrossbuchstabenzahl, Grossbuchstabenzahl) && ok;
  ok = ini.WriteInteger(s, keys::kLeerzeichenzahl, Leerzeichenzahl) && ok;
  ok = ini.WriteInteger(s, keys::kZiffernzahl, Ziffernzahl) && ok;
  ok = ini.WriteInteger(s, keys::kListeneintraege, Listeneintraege) && ok;
  ok = ini.WriteInteger(s, keys::kSonderzeichen, Sonderzeichen) && ok;
  ok = ini.WriteInteger(s, keys::kMaximaleMailgroesse, MaximaleMailgroesse) && ok;
  ok = ini.WriteBool(s, keys::kVorschau, Vorschau) && ok;
  // EndUpdate is always called, so the file is rewritten even when an earlier write failed.
  return ini.EndUpdate() && ok;
}

// ---------------------------------------------------------------- list kinds

const std::vector<TFilterListKind>& FilterListOrder() {
  // The order in which Filter_Laden and Filter_Speichern go through the lists.
  static const std::vector<TFilterListKind> order = {
      TFilterListKind::Allgemein, TFilterListKind::Betreff,  TFilterListKind::PosAbsender,
      TFilterListKind::PosEmpfaenger, TFilterListKind::Regexp, TFilterListKind::Absender,
      TFilterListKind::PosBetreff, TFilterListKind::Body};
  return order;
}

const char* FilterFileName(TFilterListKind kind) {
  switch (kind) {
    case TFilterListKind::Allgemein: return "allg_filter.lst";
    case TFilterListKind::Betreff: return "betreff_filter.lst";
    case TFilterListKind::PosAbsender: return "pos_absender.lst";
    case TFilterListKind::PosEmpfaenger: return "pos_Posempfaenger.lst";
    case TFilterListKind::Regexp: return "regsexp_filter.lst";
    case TFilterListKind::Absender: return "absender_filter.lst";
    case TFilterListKind::PosBetreff: return "pos_betreff.lst";
    case TFilterListKind::Body: return "body_filter.lst";
  }
  // Reached only for a value outside the enumeration.
  return "";
}

const char* FilterListName(TFilterListKind kind) {
  switch (kind) {
    case TFilterListKind::Allgemein: return "general";
    case TFilterListKind::Betreff: return "subject";
    case TFilterListKind::PosAbsender: return "positive-sender";
    case TFilterListKind::PosEmpfaenger: return "positive-recipient";
    case TFilterListKind::Regexp: return "pattern";
    case TFilterListKind::Absender: return "sender";
    case TFilterListKind::PosBetreff: return "positive-subject";
    case TFilterListKind::Body: return "body";
  }
  return "";
}

// ---------------------------------------------------------------- ordering

namespace {

// Windows-1252 letter folded to lower case.
unsigned char FoldCase(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Adds 32 over the range 0xC0..0xDE as in the ASCII case; 0xD7 is left as it is.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 16);  // Š Œ Ž
  if (c == 0x9F) return 0xFF;                                                        // Ÿ
  return c;
}

// Base letter of a lower-case Windows-1252 letter, 0 when it is none.
unsigned char BaseLetter(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c;
  switch (c) {
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE4: case 0xE5: case 0xE6: return 'a';
    case 0xE7: return 'c';
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: return 'e';
    case 0xEC: case 0xED: case 0xEE: case 0xEF: return 'i';
    case 0xF0: return 'd';
    case 0xF1: return 'n';
    case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF6: case 0xF8: case 0x9C: return 'o';
    case 0xF9: case 0xFA: case 0xFB: case 0xFC: return 'u';
    case 0xFD: case 0xFF: return 'y';
    case 0xDF: case 0x9A: return 's';
    case 0x9E: return 'z';
    case 0xFE: return 't';
  }
  // A zero result makes PrimaryWeight treat the byte as punctuation.
  return 0;
}

// Primary weight: punctuation (by code), then digits, then letters by base letter.
int PrimaryWeight(unsigned char c) {
  unsigned char f = FoldCase(c);
  // Letters sort far above digits, and digits far above everything else. For example 'Z' folds to
  // 'z' and weighs 0x37A, 'a' weighs 0x361, and '5' weighs 0x235.
  if (unsigned char b = BaseLetter(f)) return 0x300 + b;
  if (c >= '0' && c <= '9') return 0x200 + c;
  // Any other byte, punctuation included, weighs its own code, which stays below 0x200.
  return c;
}

}  // namespace

namespace {

// The two weights of every byte, looked up instead of worked out per
// comparison (lists are sorted with thousands of them).
struct TWeights {
  uint16_t primary[256];
  unsigned char folded[256];
  TWeights() {
    for (int c = 0; c < 256; ++c) {
      primary[c] = static_cast<uint16_t>(PrimaryWeight(static_cast<unsigned char>(c)));
      folded[c] = FoldCase(static_cast<unsigned char>(c));
    }
  }
};
// Built once at static initialisation and only read after that.
const TWeights kWeights;

}  // namespace

int CompareFilterText(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
  const auto* pb = reinterpret_cast<const unsigned char*>(b.data());
  for (size_t i = 0; i < n; ++i) {
    // Equal bytes are skipped without a lookup.
    if (pa[i] == pb[i]) continue;
    const int wa = kWeights.primary[pa[i]], wb = kWeights.primary[pb[i]];
    // Primary weights decide first, so "éa" comes before "eb" whatever the accents are.
    if (wa != wb) return wa < wb ? -1 : 1;
  }
  // A proper prefix comes first: "ab" before "abc".
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Same letters apart from accents: the plain letter first.
  for (size_t i = 0; i < n; ++i) {
    const unsigned char fa = kWeights.folded[pa[i]], fb = kWeights.folded[pb[i]];
    // The tie-break compares folded bytes. Plain 'e' (0x65) comes before the accented e, which
    // shares its primary weight but has a higher code. Two texts that differ only in case compare
    // equal, so Add treats them as duplicates.
    if (fa != fb) return fa < fb ? -1 : 1;
  }
  return 0;
}

bool TFilterList::Add(const std::string& entry) {
  auto it = std::lower_bound(items_.begin(), items_.end(), entry,
                             [](const std::string& x, const std::string& y) {
                               return CompareFilterText(x, y) < 0;
                             });
  // An entry equal to one already listed is refused, and this includes entries that differ only in
  // case.
  if (it != items_.end() && CompareFilterText(*it, entry) == 0) return false;
  items_.insert(it, entry);
  return true;
}

void TFilterList::SetText(const std::string& text) {
  items_.clear();
  // Lines end at CR, LF or CRLF. A final line break gives no empty entry, but an empty line in the
  // middle of the text does.
  size_t i = 0;
  while (i < text.size()) {
    size_t end = text.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      items_.push_back(text.substr(i));
      break;
    }
    items_.push_back(text.substr(i, end - i));
    i = end + 1;
    if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
  }
  // Sorted once, the first of equal entries kept: the list Add builds one
  // line at a time, without moving the whole list for every line.
  // Files the program wrote are sorted already.
  const auto before = [](const std::string& x, const std::string& y) { return CompareFilterText(x, y) < 0; };
  // stable_sort keeps equal entries in file order, so unique below keeps the first of them in the
  // file.
  if (!std::is_sorted(items_.begin(), items_.end(), before)) std::stable_sort(items_.begin(), items_.end(), before);
  items_.erase(std::unique(items_.begin(), items_.end(),
                           [](const std::string& x, const std::string& y) { return CompareFilterText(x, y) == 0; }),
               items_.end());
}

std::string TFilterList::Text() const {
  std::string out;
  for (const auto& e : items_) {
    out += e;
    // Every entry ends in CRLF, so SetText reads back exactly the same list.
    out += "\r\n";
  }
  return out;
}

// ---------------------------------------------------------------- terms

std::string AsciiLower(std::string s) {
  // Only A-Z are lowered; bytes above 0x7F stay as they are.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::vector<std::string> SplitTerms(const std::string& entry, bool underscore) {
  std::string rest = entry;
  // With the setting on, underscores in the entry are compared as spaces.
  if (underscore) std::replace(rest.begin(), rest.end(), '_', ' ');
  std::vector<std::string> terms;
  size_t amp;
  while ((amp = rest.find('&')) != std::string::npos) {
    terms.push_back(AsciiLower(rest.substr(0, amp)));
    // This removes the '&' and the one byte after it.
    rest.erase(0, std::min(rest.size(), amp + 2));
  }
  if (!rest.empty()) terms.push_back(AsciiLower(rest));
  return terms;
}

bool TermsMatch(const std::vector<std::string>& terms, const std::string& lowered_target) {
  // An entry with no terms, or with an empty term, never matches.
  if (terms.empty()) return false;
  for (const auto& t : terms)
    if (t.empty() || lowered_target.find(t) == std::string::npos) return false;
  return true;
}

void TTermAutomaton::Build(const std::vector<std::vector<std::string>>& entries, bool fold_ascii) {
  // With folding on, the scan treats A-Z in the target like a-z. The terms themselves are expected
  // to be lower case already, which Terms ensures through SplitTerms.
  fold_ = fold_ascii;
  std::fill(std::begin(class_of_), std::end(class_of_), uint16_t{0});
  entries_.assign(entries.size(), Entry{});
  entries_of_term_.clear();
  std::unordered_map<std::string, int32_t> term_ids;
  std::vector<std::string> terms;
  for (size_t e = 0; e < entries.size(); ++e) {
    const auto& list = entries[e];
    // Such an entry keeps need 0 and is linked to no term, so no scan can ever report it.
    if (list.empty() || std::any_of(list.begin(), list.end(), [](const auto& t) { return t.empty(); }))
      continue;  // never matches
    std::vector<int32_t> ids;
    for (const std::string& t : list) {
      // Term ids are shared by all entries, so a term used in several entries is put into the trie
      // only once.
      auto [it, added] = term_ids.emplace(t, static_cast<int32_t>(terms.size()));
      if (added) {
        terms.push_back(t);
        entries_of_term_.emplace_back();
      }
      // A term repeated within one entry counts once, which lets need equal the number of distinct
      // terms a scan must find.
      if (std::find(ids.begin(), ids.end(), it->second) == ids.end()) ids.push_back(it->second);
    }
    entries_[e].need = static_cast<uint32_t>(ids.size());
    for (int32_t id : ids) entries_of_term_[static_cast<size_t>(id)].push_back(static_cast<int32_t>(e));
  }
  // Byte classes: every byte of a term its own class, all others class 0,
  // which keeps the table small (a few dozen columns, not 256).
  classes_ = 1;
  for (const std::string& t : terms)
    for (unsigned char c : t)
      if (!class_of_[c]) class_of_[c] = static_cast<uint16_t>(classes_++);
  if (fold_)
    for (int c = 'A'; c <= 'Z'; ++c) class_of_[c] = class_of_[c + 32];
  // The trie.
  const size_t C = static_cast<size_t>(classes_);
  // Row 0 is the root state; each new state appends one row of C entries, with -1 meaning no edge
  // yet.
  next_.assign(C, -1);
  term_at_.assign(1, -1);
  for (size_t id = 0; id < terms.size(); ++id) {
    int32_t s = 0;
    for (unsigned char c : terms[id]) {
      int32_t& n = next_[static_cast<size_t>(s) * C + class_of_[c]];
      if (n < 0) {
        n = static_cast<int32_t>(term_at_.size());
        term_at_.push_back(-1);
        next_.resize(next_.size() + C, -1);
      }
      s = next_[static_cast<size_t>(s) * C + class_of_[c]];
    }
    // Term ids are unique, so each end state holds exactly one term.
    term_at_[static_cast<size_t>(s)] = static_cast<int32_t>(id);
  }
  // Failure links folded into a complete transition table, breadth first.
  const size_t states = term_at_.size();
  std::vector<int32_t> fail(states, 0);
  output_link_.assign(states, -1);
  std::vector<int32_t> queue;
  queue.reserve(states);
  // Missing edges of the root loop back to it, and every state at depth one fails to the root.
  for (size_t c = 0; c < C; ++c) {
    int32_t& n = next_[c];
    if (n < 0) {
      n = 0;
    } else {
      fail[static_cast<size_t>(n)] = 0;
      queue.push_back(n);
    }
  }
  for (size_t head = 0; head < queue.size(); ++head) {
    const size_t s = static_cast<size_t>(queue[head]);
    for (size_t c = 0; c < C; ++c) {
      int32_t& n = next_[s * C + c];
      // The fail state is shallower, so the breadth-first order has already completed its row;
      // via_fail is therefore always a real state.
      const int32_t via_fail = next_[static_cast<size_t>(fail[s]) * C + c];
      if (n < 0) {
        n = via_fail;
      } else {
        const size_t child = static_cast<size_t>(n);
        fail[child] = via_fail;
        const size_t f = static_cast<size_t>(via_fail);
        // output_link points to the nearest proper suffix state where a term ends, which is how
        // shorter terms inside a longer match are found.
        output_link_[child] = term_at_[f] >= 0 ? via_fail : output_link_[f];
        queue.push_back(n);
      }
    }
  }
  // The scan's table: entries are the next state's offset (state * C),
  // complemented when a term ends in that state, so the loop needs one load
  // per byte and tests a sign.
  for (int32_t& n : next_) {
    const size_t t = static_cast<size_t>(n);
    const bool ends = term_at_[t] >= 0 || output_link_[t] >= 0;
    // Stored as a row offset, so the scan adds the byte class to it directly without multiplying.
    n = static_cast<int32_t>(t * C);
    if (ends) n = ~n;
  }
  // The stamps let every scan reuse these arrays without clearing them.
  term_seen_.assign(terms.size(), 0);
  entry_stamp_.assign(entries_.size(), 0);
  entry_count_.assign(entries_.size(), 0);
  stamp_ = 0;
}

bool TTermAutomaton::Scan(std::string_view target) const {
  // When there are no terms the scan finds nothing; AllMatches then gives an empty list and
  // FirstMatch gives -1.
  if (entries_of_term_.empty()) return false;
  // entry_count_ needs no clearing, because a count is reset whenever its entry's stamp is out of
  // date.
  if (++stamp_ == 0) {  // wrapped: forget every old stamp
    std::fill(term_seen_.begin(), term_seen_.end(), 0);
    std::fill(entry_stamp_.begin(), entry_stamp_.end(), 0);
    stamp_ = 1;
  }
  found_.clear();
  const size_t C = static_cast<size_t>(classes_);
  const int32_t* next = next_.data();
  size_t s = 0;  // offset of the state in next_
  for (unsigned char c : target) {
    const int32_t n = next[s + class_of_[c]];
    if (n >= 0) {
      s = static_cast<size_t>(n);
      continue;
    }
    s = static_cast<size_t>(~n);
    // The offset is turned back into the state number for term_at_ and output_link_.
    const size_t state = s / C;
    for (int32_t o = term_at_[state] >= 0 ? static_cast<int32_t>(state) : output_link_[state]; o >= 0;
         o = output_link_[static_cast<size_t>(o)]) {
      const size_t term = static_cast<size_t>(term_at_[static_cast<size_t>(o)]);
      // The whole suffix chain was walked when that term was first noted, so the terms further
      // along are noted already.
      if (term_seen_[term] == stamp_) break;  // it and its suffixes are noted already
      term_seen_[term] = stamp_;
      found_.push_back(static_cast<int32_t>(term));
    }
  }
  return true;
}

void TTermAutomaton::AllMatches(std::string_view target, std::vector<int>& entries) const {
  entries.clear();
  if (!Scan(target)) return;
  for (int32_t term : found_) {
    for (int32_t e : entries_of_term_[static_cast<size_t>(term)]) {
      const size_t i = static_cast<size_t>(e);
      if (entry_stamp_[i] != stamp_) {
        entry_stamp_[i] = stamp_;
        entry_count_[i] = 0;
      }
      // Each term is found at most once per scan, so the count reaches need exactly when every
      // distinct term of the entry has occurred.
      if (++entry_count_[i] == entries_[i].need) entries.push_back(e);
    }
  }
  // Entries are found in the order their last term appeared, so they are sorted back into list
  // order here.
  std::sort(entries.begin(), entries.end());
}

int TTermAutomaton::FirstMatch(std::string_view target) const {
  if (!Scan(target)) return -1;
  int best = -1;
  for (int32_t term : found_) {
    for (int32_t e : entries_of_term_[static_cast<size_t>(term)]) {
      if (best >= 0 && e >= best) break;  // entries of a term are in list order
      const size_t i = static_cast<size_t>(e);
      if (entry_stamp_[i] != stamp_) {
        entry_stamp_[i] = stamp_;
        entry_count_[i] = 0;
      }
      // The entries of one term are visited in rising order, so best can only get smaller. The
      // result is the lowest-numbered entry whose terms all occur: with "gewinn&los" (need 2), the
      // subject "Gewinn im Los" matches it.
      if (++entry_count_[i] == entries_[i].need) best = e;
    }
  }
  return best;
}

// ---------------------------------------------------------------- heuristic

namespace {

bool IsUmlaut(unsigned char c) {
  // These seven byte values count as letters in IsWordChar, as well as ASCII letters and digits.
  return c == 196 || c == 214 || c == 220 || c == 223 || c == 228 || c == 246 || c == 252;
}
bool IsWordChar(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         IsUmlaut(c);
}
bool IsAddressChar(unsigned char c) {
  return IsWordChar(c) || c == '&' || c == '+' || c == '-' || c == '.' || c == '@' || c == '_';
}

const char* const kWerbepraefixe[] = {"adv.:", "adv:",   "ad.:",  "ad:", "ad ", "adv ", "attn: ",
                                      "attn.:", "attn ", "attn:", "fwd:", "fwd ", "fw:", "fw "};

// Windows of `width` characters starting at 0 .. len-width-1: the window
// that ends at the last character is not examined.
template <typename Pred>
bool AnyWindow(const std::string& s, int width, Pred all_match) {
  // The count may be zero or negative, and then no window is examined. With width 8 a subject of 8
  // characters is never checked.
  long long count = static_cast<long long>(s.size()) - width;
  for (long long p = 0; p < count; ++p) {
    size_t from = std::min(static_cast<size_t>(p), s.size());
    // A negative width is treated as 0.
    size_t len = std::min(s.size() - from, static_cast<size_t>(std::max(width, 0)));
    if (all_match(std::string_view(s).substr(from, len))) return true;
  }
  return false;
}

std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

// Returns the number of the first heuristic step that flags the message, from 1 to 8, or 0 when
// none does. The steps are tested in a fixed order, and the first one that hits decides.
int HeuristikStep(const std::string& subject, const std::string& sender_address,
                  const std::string& recipients, const std::string& own_address,
                  const TFilterSettings& settings) {
  // Step 1: any byte outside letters, digits and "&+-.@_" in the sender address. An empty address
  // passes this step.
  for (unsigned char c : sender_address)
    if (!IsAddressChar(c)) return 1;

  std::string lowered = TrimBlanks(AsciiLower(subject));
  for (const char* prefix : kWerbepraefixe)
    if (lowered.compare(0, std::char_traits<char>::length(prefix), prefix) == 0) return 2;

  if (AnyWindow(subject, settings.Grossbuchstabenzahl, [](std::string_view w) {
        // Step 3: a window of the given width that contains no a-z. Digits, spaces and punctuation
        // count towards it, so "GRATIS ANGEBOT!" with width 8 flags at "GRATIS A".
        return std::none_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
      }))
    return 3;

  if (AnyWindow(subject, settings.Ziffernzahl, [](std::string_view w) {
        // Step 4: a window made only of digits, commas and periods, as in "1.000.000,00" with the
        // default width of 6.
        return std::all_of(w.begin(), w.end(),
                           [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; });
      }))
    return 4;

  // Step 5: that many spaces in a row anywhere in the subject.
  if (settings.Leerzeichenzahl > 0 &&
      subject.find(std::string(static_cast<size_t>(settings.Leerzeichenzahl), ' ')) !=
          std::string::npos)
    return 5;

  int run = 0, longest = 0;
  for (unsigned char c : subject) {
    // Step 6: spaces count as special characters here, so with the default of 3 the subject "Hallo
    // ?!" flags on " ?!". The same default also flags three spaces in a row, before step 5's five
    // would be reached.
    run = IsWordChar(c) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  if (longest >= settings.Sonderzeichen) return 6;

  std::string rcpt = AsciiLower(recipients);
  // Step 7: the account's own address is not among the recipients (compared in ASCII lower case),
  // and this step always flags when the own address is empty.
  if (own_address.empty() || rcpt.find(AsciiLower(own_address)) == std::string::npos) return 7;

  // Step 8: the recipients text contains "undisclosed" or "recipient" in any ASCII case.
  if (rcpt.find("undisclosed") != std::string::npos || rcpt.find("recipient") != std::string::npos)
    return 8;
  return 0;
}

// ---------------------------------------------------------------- TFilter

TFilter::TFilter(std::string data_dir) : data_dir_(std::move(data_dir)) {}

std::string TFilter::FilePath(TFilterListKind kind) const { return data_dir_ + FilterFileName(kind); }

// Only marks the cache; Terms, Filter_Regexp or Filter_Body rebuild it when the list is next
// matched.
void TFilter::Changed(TFilterListKind kind) { cache_[Index(kind)].valid = false; }

bool TFilter::Filter_Laden() {
  bool ok = true;
  for (TFilterListKind kind : FilterListOrder()) {
    TFilterList& list = lists_[Index(kind)];
    list.Clear();
    Changed(kind);
    std::string path = FilePath(kind);
    // A missing file leaves the list empty and is not counted as a failure.
    if (!FileExists(path)) continue;
    std::string text;
    if (!ReadWholeFile(path, text)) {
      // A file that cannot be read makes the result false, but the remaining lists are still
      // loaded.
      ok = false;
      continue;
    }
    list.SetText(text);
  }
  return ok;
}

bool TFilter::SaveList(TFilterListKind kind) {
  // last_error_ is set only on failure, so after a success it still holds the message of an
  // earlier failure.
  if (WriteFileAtomic(FilePath(kind), lists_[Index(kind)].Text())) return true;
  last_error_ = "Die Datei " + FilePath(kind) + " konnte nicht geschrieben werden.";
  return false;
}

bool TFilter::Filter_Speichern() {
  bool ok = true;
  // SaveList is called before "&& ok", so every list is written even after one has failed.
  for (TFilterListKind kind : FilterListOrder()) ok = SaveList(kind) && ok;
  return ok;
}

bool TFilter::AddEntry(TFilterListKind kind, const std::string& entry) {
  // A duplicate leaves the list and the file as they are and still counts as success.
  if (!lists_[Index(kind)].Add(entry)) return true;  // already there, file unchanged
  Changed(kind);
  return SaveList(kind);
}

bool TFilter::ReplaceList(TFilterListKind kind, const std::vector<std::string>& lines) {
  TFilterList& list = lists_[Index(kind)];
  list.Clear();
  // Add sorts each line into place and drops duplicates, so the saved list can be shorter than the
  // lines given.
  for (const auto& line : lines) list.Add(line);
  Changed(kind);
  return SaveList(kind);
}

const std::vector<std::vector<std::string>>& TFilter::Terms(TFilterListKind kind) {
  Cache& c = cache_[Index(kind)];
  // The cache is also rebuilt when the underscore setting has changed since it was built, because
  // that setting changes the terms themselves.
  if (!c.valid || c.underscore != settings_.Underscorereplace) {
    c.terms.clear();
    for (const auto& e : lists_[Index(kind)].Items())
      c.terms.push_back(SplitTerms(e, settings_.Underscorereplace));
    // With folding on, a term list matches the target in any ASCII case.
    c.automaton.Build(c.terms, true);
    c.underscore = settings_.Underscorereplace;
    c.valid = true;
  }
  return c.terms;
}

bool TFilter::MatchTermList(TFilterListKind kind, const std::string& target, TFilterHit* hit) {
  Terms(kind);
  // Terms holds one term list per item, in the same order, so the automaton's entry index is also
  // the index into Items.
  const int i = cache_[Index(kind)].automaton.FirstMatch(target);
  if (i < 0) return false;
  if (hit) {
    hit->list = kind;
    hit->entry = lists_[Index(kind)].Items()[static_cast<size_t>(i)];
    hit->step = 0;
  }
  return true;
}

bool TFilter::Filter_Positiv(const std::string& sender, const std::string& subject,
                             const std::string& to_text, TFilterHit* hit) {
  // The lists are tried in this order and stop at the first hit, so the hit names the first list
  // that matched.
  return MatchTermList(TFilterListKind::PosAbsender, sender, hit) ||
         MatchTermList(TFilterListKind::PosEmpfaenger, to_text, hit) ||
         MatchTermList(TFilterListKind::PosBetreff, subject, hit);
}

bool TFilter::Filter_Negativ(const std::string& subject, const std::string& sender,
                             const std::string& header_lines, TFilterHit* hit) {
  // Sender first, then subject, then the general list over all the header lines.
  return MatchTermList(TFilterListKind::Absender, sender, hit) ||
         MatchTermList(TFilterListKind::Betreff, subject, hit) ||
         MatchTermList(TFilterListKind::Allgemein, header_lines, hit);
}

bool TFilter::Filter_Regexp(const std::string& raw_header_lines, TFilterHit* hit) {
  const int k = Index(TFilterListKind::Regexp);
  Cache& c = cache_[k];
  // This cache does not depend on the underscore setting, so it is rebuilt only after Changed.
  if (!c.valid) {
    c.programs.clear();
    c.program_of_prefix.clear();
    c.always.clear();
    std::vector<std::vector<std::string>> prefixes;
    for (const auto& e : lists_[k].Items()) {
      const int i = static_cast<int>(c.programs.size());
      // A program is pushed for every item, even one that fails to compile, so that program
      // indices equal item indices.
      c.programs.push_back(TsgrepProgram::Compile(e));
      const TsgrepProgram& p = *c.programs.back();
      if (!p.Ok() || p.Empty()) continue;
      if (p.prefix.empty()) {
        c.always.push_back(i);
      } else {
        // Only programs with a literal prefix go into the automaton, without case folding.
        // Programs without one are tried for every message.
        prefixes.push_back({p.prefix});
        c.program_of_prefix.push_back(i);
      }
    }
    c.automaton.Build(prefixes, false);
    c.valid = true;
  }
  exhausted_.clear();
  // The programs worth trying, in list order: the first that matches wins.
  std::vector<int>& tried = c.candidates;
  c.automaton.AllMatches(raw_header_lines, tried);
  // program_of_prefix rises with the automaton's entry index, so the mapped list stays sorted.
  // Both halves are therefore sorted, which inplace_merge requires, and the merged list is in list
  // order.
  for (int& e : tried) e = c.program_of_prefix[static_cast<size_t>(e)];
  if (!c.always.empty()) {
    const size_t middle = tried.size();
    tried.insert(tried.end(), c.always.begin(), c.always.end());
    std::inplace_merge(tried.begin(), tried.begin() + static_cast<std::ptrdiff_t>(middle), tried.end());
  }
  for (const int t : tried) {
    const size_t i = static_cast<size_t>(t);
    const TsgrepProgram& p = *c.programs[i];
    // An empty line in the list would otherwise match every message.
    if (!p.Ok() || p.Empty()) continue;
    bool found = sgrep_.Execute(p, raw_header_lines);
    // Every program tried whose run reports Exhausted is recorded, whether or not it matched.
    if (sgrep_.Exhausted()) exhausted_.push_back(lists_[k].Items()[i]);
    if (found) {
      if (hit) {
        hit->list = TFilterListKind::Regexp;
        hit->entry = lists_[k].Items()[i];
        hit->step = 0;
      }
      return true;
    }
  }
  return false;
}

bool TFilter::Filter_Body(const std::string& body, TFilterHit* hit) {
  const int k = Index(TFilterListKind::Body);
  Cache& c = cache_[k];
  if (!c.valid || c.underscore != settings_.Underscorereplace) {
    // Each entry is one literal text (no "&" terms), compared with case.
    std::vector<std::vector<std::string>> texts;
    for (std::string e : lists_[k].Items()) {
      if (settings_.Underscorereplace) std::replace(e.begin(), e.end(), '_', ' ');
      texts.push_back({std::move(e)});
    }
    c.automaton.Build(texts, false);
    c.underscore = settings_.Underscorereplace;
    c.valid = true;
  }
  // Returns the first item in list order that occurs anywhere in the body.
  const int i = c.automaton.FirstMatch(body);
  if (i < 0) return false;
  if (hit) {
    hit->list = TFilterListKind::Body;
    hit->entry = lists_[k].Items()[static_cast<size_t>(i)];
    hit->step = 0;
  }
  return true;
}

bool TFilter::Filter_Heuristik(const std::string& subject, const std::string& sender_address,
                               const std::string& recipients, const std::string& own_address,
                               TFilterHit* hit) {
  int step = HeuristikStep(subject, sender_address, recipients, own_address, settings_);
  // Only entry and step are set; hit->list keeps whatever value it had before.
  if (step && hit) {
    hit->entry.clear();
    hit->step = step;
  }
  return step != 0;
}

// ---------------------------------------------------------------- texts

std::string DecodePercentEscapes(const std::string& text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // There must be two more characters after the '%': "%41" gives "A", while a "%4" at the end of
    // the text is kept as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Decoded bytes are not scanned again: "%2541" gives "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// ---------------------------------------------------------------- judgement

const char* FilterDecisionName(TFilterDecision d) {
  switch (d) {
    case TFilterDecision::Positive: return "positive";
    case TFilterDecision::Pattern: return "pattern";
    case TFilterDecision::Blocked: return "blocked";
    case TFilterDecision::Heuristic: return "heuristic";
    case TFilterDecision::Body: return "body";
    case TFilterDecision::Accepted: return "accepted";
  }
  return "";
}

TFilterVerdict JudgeMessage(TFilter& filter, const TFilterTexts& t, const std::string& own_address,
                            bool with_body) {
  TFilterVerdict v;
  // The positive lists are checked first, so a positive hit lets a message through even when a
  // block list or the heuristic would filter it.
  if (filter.Filter_Positiv(t.sender, t.subject, t.to_text, &v.hit)) {
    v.decision = TFilterDecision::Positive;
  } else if (filter.Filter_Regexp(t.raw_header_lines, &v.hit)) {
    v.decision = TFilterDecision::Pattern;
  } else if (filter.Filter_Negativ(t.subject, t.sender, t.header_lines, &v.hit)) {
    v.decision = TFilterDecision::Blocked;
  } else if (filter.Settings().Heuristikfilter &&
             filter.Filter_Heuristik(t.subject, t.sender_address, t.recipients, own_address,
                                     &v.hit)) {
    v.decision = TFilterDecision::Heuristic;
  } else if (with_body && filter.Filter_Body(t.body, &v.hit)) {
    v.decision = TFilterDecision::Body;
  } else {
    // When nothing matched, the verdict is reset to a default-constructed one.
    v = TFilterVerdict{};
  }
  return v;
}

}  // namespace quill
