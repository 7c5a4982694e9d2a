/*
 * Loads the Aspell shared library at run time, fills one process-wide table of its functions by
 * name, and wraps them in free functions and the TSpeller class. LoadSpellingLibrary must succeed
 * before the rest does any work: the free functions check Spellinglibraryloaded and return empty
 * results otherwise, while TSpeller's methods call the table directly and rely on Create having
 * succeeded. Each query builds a short-lived TConfig that asks for cp1252 and, when given, a
 * language. The letter helpers split Windows-1252 lines into words and need no library.
 */
#include "editing/aspell.h"

#include <dlfcn.h>

namespace quill::spell {

namespace {

// The single load state. When a name was missing, handle and fn are still set, but complete stays
// false.
struct TLoaded {
  void* handle = nullptr;
  bool complete = false;
  TAspellfunctions fn;
};

// A function-local static, so the state exists on first use whatever the order of static
// initialization.
TLoaded& Loaded() {
  static TLoaded l;
  return l;
}

// Looks up one symbol and casts it to the slot's pointer type. Returns false when the library
// lacks that name, which leaves the slot null.
template <typename F>
bool Fill(void* handle, F& slot, const char* name) {
  slot = reinterpret_cast<F>(::dlsym(handle, name));
  return slot != nullptr;
}

// Program text is Windows-1252; Aspell converts to and from the dictionary's
// own encoding when told which one we speak.
constexpr const char* kEncoding = "cp1252";

// A configuration for a language; deleted with the holder.
class TConfig {
 public:
  // A null result from new_aspell_config leaves get() null, and every caller gives up on that. An
  // empty lang keeps Aspell's default language.
  explicit TConfig(const std::string& lang) {
    const TAspellfunctions& a = Aspell();
    config_ = a.new_aspell_config();
    if (!config_) return;
    a.aspell_config_replace(config_, "encoding", kEncoding);
    if (!lang.empty()) a.aspell_config_replace(config_, "lang", lang.c_str());
  }
  // Frees only a config that was made, and needs the table to still be filled when the holder goes
  // out of scope.
  ~TConfig() {
    if (config_) Aspell().delete_aspell_config(config_);
  }
  // A copy would free the same config twice.
  TConfig(const TConfig&) = delete;
  TConfig& operator=(const TConfig&) = delete;
  AspellConfig* get() const { return config_; }

 private:
  AspellConfig* config_ = nullptr;
};

// Turns a null string from Aspell into "".
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace

// Returned by reference, so callers can change the names before LoadSpellingLibrary runs.
std::vector<std::string>& Librarynames() {
  static std::vector<std::string> names{"libaspell.so.15", "libaspell.so"};
  return names;
}

// Once loading is complete, later calls return true without opening anything, even when a
// different file is given. A given file is the only one tried; otherwise each name is tried in
// order until one opens. RTLD_NOW resolves symbols at open time.
bool LoadSpellingLibrary(const std::string& file) {
  TLoaded& l = Loaded();
  if (l.complete) return true;
  std::vector<std::string> names = file.empty() ? Librarynames() : std::vector<std::string>{file};
  void* handle = nullptr;
  for (const std::string& n : names)
    if ((handle = ::dlopen(n.c_str(), RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
  if (!handle) return false;
  TAspellfunctions f;
  bool all = true;
// `all` stands on the right of &&, so every Fill still runs after a failure and the table holds
// every name the library has.
#define QUILL_ASPELL_FILL(name) all = Fill(handle, f.name, #name) && all;
  QUILL_ASPELL_FILL(new_aspell_config)
  QUILL_ASPELL_FILL(delete_aspell_config)
  QUILL_ASPELL_FILL(aspell_config_replace)
  QUILL_ASPELL_FILL(aspell_config_retrieve)
  QUILL_ASPELL_FILL(aspell_config_possible_elements)
  QUILL_ASPELL_FILL(aspell_key_info_enumeration_next)
  QUILL_ASPELL_FILL(aspell_key_info_enumeration_at_end)
  QUILL_ASPELL_FILL(delete_aspell_key_info_enumeration)
  QUILL_ASPELL_FILL(get_aspell_dict_info_list)
  QUILL_ASPELL_FILL(aspell_dict_info_list_elements)
  QUILL_ASPELL_FILL(aspell_dict_info_enumeration_next)
  QUILL_ASPELL_FILL(aspell_dict_info_enumeration_at_end)
  QUILL_ASPELL_FILL(delete_aspell_dict_info_enumeration)
  QUILL_ASPELL_FILL(new_aspell_speller)
  QUILL_ASPELL_FILL(aspell_error_number)
  QUILL_ASPELL_FILL(aspell_error_message)
  QUILL_ASPELL_FILL(delete_aspell_can_have_error)
  QUILL_ASPELL_FILL(to_aspell_speller)
  QUILL_ASPELL_FILL(aspell_speller_check)
  QUILL_ASPELL_FILL(aspell_speller_suggest)
  QUILL_ASPELL_FILL(aspell_word_list_elements)
  QUILL_ASPELL_FILL(aspell_string_enumeration_next)
  QUILL_ASPELL_FILL(delete_aspell_string_enumeration)
  QUILL_ASPELL_FILL(aspell_speller_add_to_session)
  QUILL_ASPELL_FILL(aspell_speller_add_to_personal)
  QUILL_ASPELL_FILL(aspell_speller_store_replacement)
  QUILL_ASPELL_FILL(aspell_speller_save_all_word_lists)
  QUILL_ASPELL_FILL(delete_aspell_speller)
#undef QUILL_ASPELL_FILL
  l.handle = handle;
  // An incomplete table is stored anyway, but complete stays false, so Spellinglibraryloaded
  // reports false and a later call tries to load again.
  l.fn = f;
  l.complete = all;  // a library lacking one of them is not used at all
  return all;
}

bool Spellinglibraryloaded() { return Loaded().complete; }

const TAspellfunctions& Aspell() { return Loaded().fn; }

// Clears only the table and the flag. The handle is neither closed nor cleared, and a later
// LoadSpellingLibrary opens the library again.
void UnloadSpellingLibrary() {
  Loaded().fn = TAspellfunctions{};
  Loaded().complete = false;
}

// Examples: 0xE4 (ä) and 0xDF (ß) are at or above 0xC0 and count as letters, while 0xD7 and 0xF7
// do not. Bytes 0x80 to 0xBF other than the listed ones separate words.
bool Isletter(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  switch (c) {
    case 0x83:  // f with hook
    case 0x8A: case 0x8C: case 0x8E:  // Š Œ Ž
    case 0x9A: case 0x9C: case 0x9E: case 0x9F:  // š œ ž Ÿ
      return true;
    default:
      break;
  }
  return c >= 0xC0 && c != 0xD7 && c != 0xF7;  // À-ÿ without × and ÷
}

// Skips non-letters from `from`, then takes the run of letters, with end one past it. For "  Haus,
// Baum", from 0 gives 2 and 6, then from 6 gives 8 and 12. start and end are left untouched when
// it returns false.
bool Nextword(std::string_view line, size_t from, size_t& start, size_t& end) {
  size_t i = from;
  while (i < line.size() && !Isletter(static_cast<unsigned char>(line[i]))) ++i;
  if (i >= line.size()) return false;
  start = i;
  while (i < line.size() && Isletter(static_cast<unsigned char>(line[i]))) ++i;
  end = i;
  return true;
}

// Capitals sit 32 below their small letters for A-Z and 0xC0 to 0xDE (0xC4 becomes 0xE4), and 16
// below for 0x8A, 0x8C and 0x8E; 0x9F becomes 0xFF. 0xD7 is skipped, and 0xDF is outside the
// range, so it stays as it is.
std::string Lowercase(std::string_view word) {
  std::string out(word);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) ch = static_cast<char>(c + 32);
    else if (c == 0x8A || c == 0x8C || c == 0x8E) ch = static_cast<char>(c + 16);
    else if (c == 0x9F) ch = static_cast<char>(0xFF);
  }
  return out;
}

// Empty when the library is not loaded or any step returns null. The config has no language, and
// the walk stops at the first null entry.
std::vector<TDictionary> Installeddictionaries() {
  std::vector<TDictionary> out;
  if (!Spellinglibraryloaded()) return out;
  const TAspellfunctions& a = Aspell();
  TConfig config("");
  if (!config.get()) return out;
  AspellDictInfoList* list = a.get_aspell_dict_info_list(config.get());
  if (!list) return out;
  AspellDictInfoEnumeration* e = a.aspell_dict_info_list_elements(list);
  if (!e) return out;
  while (!a.aspell_dict_info_enumeration_at_end(e)) {
    const AspellDictInfo* d = a.aspell_dict_info_enumeration_next(e);
    if (!d) break;
    out.push_back({Text(d->name), Text(d->code)});
  }
  a.delete_aspell_dict_info_enumeration(e);
  return out;
}

// Walks the key enumeration of a config made for lang and pairs each key's name and description
// with the value retrieve gives for it in that same config.
std::vector<TConfigentry> Configentries(const std::string& lang) {
  std::vector<TConfigentry> out;
  if (!Spellinglibraryloaded()) return out;
  const TAspellfunctions& a = Aspell();
  TConfig config(lang);
  if (!config.get()) return out;
  AspellKeyInfoEnumeration* e = a.aspell_config_possible_elements(config.get(), 0);
  if (!e) return out;
  while (!a.aspell_key_info_enumeration_at_end(e)) {
    const AspellKeyInfo* k = a.aspell_key_info_enumeration_next(e);
    if (!k) break;
    out.push_back({Text(k->name), Text(a.aspell_config_retrieve(config.get(), k->name)), Text(k->desc)});
  }
  a.delete_aspell_key_info_enumeration(e);
  return out;
}

// Returns "" both when the library is missing and when Aspell returns null for the key.
std::string Configvalue(const std::string& lang, const std::string& key) {
  if (!Spellinglibraryloaded()) return "";
  TConfig config(lang);
  if (!config.get()) return "";
  return Text(Aspell().aspell_config_retrieve(config.get(), key.c_str()));
}

// ---------------------------------------------------------------- TSpeller

std::unique_ptr<TSpeller> TSpeller::Create(const std::string& lang, std::string* error) {
  // Three ways to fail. With no library, a fixed message is given. With a null config or null
  // result, error is left as it was. With an Aspell error, its message is given and the error
  // object is freed. On success the object becomes the speller instead.
  if (!Spellinglibraryloaded()) {
    if (error) *error = "Die Bibliothek libaspell.so.15 ist nicht installiert.";
    return nullptr;
  }
  const TAspellfunctions& a = Aspell();
  TConfig config(lang);
  if (!config.get()) return nullptr;
  AspellCanHaveError* made = a.new_aspell_speller(config.get());
  if (!made) return nullptr;
  if (a.aspell_error_number(made) != 0) {
    if (error) *error = Text(a.aspell_error_message(made));
    a.delete_aspell_can_have_error(made);
    return nullptr;
  }
  // The speller obtained here is owned by the TSpeller and freed in its destructor.
  return std::unique_ptr<TSpeller>(new TSpeller(a.to_aspell_speller(made)));
}

// Word lists are saved before the speller is freed, so additions made during a check persist.
// After UnloadSpellingLibrary the speller is neither saved nor freed.
TSpeller::~TSpeller() {
  if (!Spellinglibraryloaded()) return;  // the table is gone; so is any way to free it
  Saveallwordlists();
  Aspell().delete_aspell_speller(speller_);
}

// Only a result of exactly 1 counts as correct; any other value reads as misspelled.
bool TSpeller::Check(std::string_view word) const {
  return Aspell().aspell_speller_check(speller_, word.data(), static_cast<int>(word.size())) == 1;
}

// Copies each suggestion into out, in Aspell's order, before the enumeration is freed. Empty when
// Aspell gives no list.
std::vector<std::string> TSpeller::Suggest(std::string_view word) const {
  std::vector<std::string> out;
  const TAspellfunctions& a = Aspell();
  const AspellWordList* list = a.aspell_speller_suggest(speller_, word.data(), static_cast<int>(word.size()));
  if (!list) return out;
  AspellStringEnumeration* e = a.aspell_word_list_elements(list);
  if (!e) return out;
  while (const char* s = a.aspell_string_enumeration_next(e)) out.emplace_back(s);
  a.delete_aspell_string_enumeration(e);
  return out;
}

void TSpeller::Addtosession(std::string_view word) {
  Aspell().aspell_speller_add_to_session(speller_, word.data(), static_cast<int>(word.size()));
}

// Goes to the personal list, which Saveallwordlists and the destructor write out.
void TSpeller::Addtopersonal(std::string_view word) {
  Aspell().aspell_speller_add_to_personal(speller_, word.data(), static_cast<int>(word.size()));
}

// Both byte counts are passed, so neither string needs a terminator.
void TSpeller::Storereplacement(std::string_view word, std::string_view replacement) {
  Aspell().aspell_speller_store_replacement(speller_, word.data(), static_cast<int>(word.size()),
                                            replacement.data(), static_cast<int>(replacement.size()));
}

void TSpeller::Saveallwordlists() { Aspell().aspell_speller_save_all_word_lists(speller_); }

}  // namespace quill::spell
