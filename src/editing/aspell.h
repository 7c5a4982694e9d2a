#pragma once
// Spell checking through the GNU Aspell library, loaded at run time: the
// library is looked for under its Linux names and its function table is
// filled by name, so the program starts and works the same without it.
//
// Words and suggestions crossing this interface are program text
// (Windows-1252 bytes); every Aspell configuration made here asks Aspell for
// that encoding, so umlauts reach the dictionary as the letters they are.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill::spell {

// Aspell's opaque objects.
struct AspellConfig;
struct AspellSpeller;
struct AspellCanHaveError;
struct AspellWordList;
struct AspellStringEnumeration;
struct AspellDictInfoList;
struct AspellDictInfoEnumeration;
struct AspellKeyInfoEnumeration;
struct AspellModuleInfo;

// Records Aspell hands out, laid out as its C interface documents them.
struct AspellDictInfo {
  const char* name;
  const char* code;
  const char* jargon;
  int size;
  const char* size_str;
  const AspellModuleInfo* module;
};
struct AspellKeyInfo {
  const char* name;
  int type;
  const char* def;
  const char* desc;
  int flags;
  int other_data;
};

// The functions the program calls; an entry whose name the library lacks stays null.
struct TAspellfunctions {
  AspellConfig* (*new_aspell_config)() = nullptr;
  void (*delete_aspell_config)(AspellConfig*) = nullptr;
  int (*aspell_config_replace)(AspellConfig*, const char* key, const char* value) = nullptr;
  const char* (*aspell_config_retrieve)(AspellConfig*, const char* key) = nullptr;
  AspellKeyInfoEnumeration* (*aspell_config_possible_elements)(AspellConfig*, int include_extra) = nullptr;
  const AspellKeyInfo* (*aspell_key_info_enumeration_next)(AspellKeyInfoEnumeration*) = nullptr;
  int (*aspell_key_info_enumeration_at_end)(const AspellKeyInfoEnumeration*) = nullptr;
  void (*delete_aspell_key_info_enumeration)(AspellKeyInfoEnumeration*) = nullptr;
  AspellDictInfoList* (*get_aspell_dict_info_list)(AspellConfig*) = nullptr;
  AspellDictInfoEnumeration* (*aspell_dict_info_list_elements)(const AspellDictInfoList*) = nullptr;
  const AspellDictInfo* (*aspell_dict_info_enumeration_next)(AspellDictInfoEnumeration*) = nullptr;
  int (*aspell_dict_info_enumeration_at_end)(const AspellDictInfoEnumeration*) = nullptr;
  void (*delete_aspell_dict_info_enumeration)(AspellDictInfoEnumeration*) = nullptr;
  AspellCanHaveError* (*new_aspell_speller)(AspellConfig*) = nullptr;
  unsigned int (*aspell_error_number)(const AspellCanHaveError*) = nullptr;
  const char* (*aspell_error_message)(const AspellCanHaveError*) = nullptr;
  void (*delete_aspell_can_have_error)(AspellCanHaveError*) = nullptr;
  AspellSpeller* (*to_aspell_speller)(AspellCanHaveError*) = nullptr;
  int (*aspell_speller_check)(AspellSpeller*, const char* word, int size) = nullptr;
  const AspellWordList* (*aspell_speller_suggest)(AspellSpeller*, const char* word, int size) = nullptr;
  AspellStringEnumeration* (*aspell_word_list_elements)(const AspellWordList*) = nullptr;
  const char* (*aspell_string_enumeration_next)(AspellStringEnumeration*) = nullptr;
  void (*delete_aspell_string_enumeration)(AspellStringEnumeration*) = nullptr;
  int (*aspell_speller_add_to_session)(AspellSpeller*, const char* word, int size) = nullptr;
  int (*aspell_speller_add_to_personal)(AspellSpeller*, const char* word, int size) = nullptr;
  int (*aspell_speller_store_replacement)(AspellSpeller*, const char* mis, int mis_size, const char* cor,
                                          int cor_size) = nullptr;
  int (*aspell_speller_save_all_word_lists)(AspellSpeller*) = nullptr;
  void (*delete_aspell_speller)(AspellSpeller*) = nullptr;
};

// The names tried in order when no file is given: the versioned name of
// Debian's libaspell15 first, then the development link.
std::vector<std::string>& Librarynames();

// Loads the library (the file given, else the first of Librarynames() that
// loads) once and fills the table. True when every function above was found.
bool LoadSpellingLibrary(const std::string& file = "");
bool Spellinglibraryloaded();
const TAspellfunctions& Aspell();
// Forgets the loaded library's table (tests that hide it); the library
// itself stays mapped.
void UnloadSpellingLibrary();

// Letters that form words: A-Z, a-z and the letters of Windows-1252
// (umlauts, ß, é, à, ñ, š, œ ...). Digits, apostrophes and all else separate.
bool Isletter(unsigned char c);
// The next word of a line at or after `from`: false when there is none.
bool Nextword(std::string_view line, size_t from, size_t& start, size_t& end);
// Lower case of a Windows-1252 word (umlauts included).
std::string Lowercase(std::string_view word);

struct TDictionary {
  std::string Name, Code;
};
// The installed dictionaries in Aspell's order.
std::vector<TDictionary> Installeddictionaries();

struct TConfigentry {
  std::string Name, Value, Description;
};
// Every configuration key with its value for a language ("" = Aspell's default).
std::vector<TConfigentry> Configentries(const std::string& lang);
// One key's value for a language ("" when unknown).
std::string Configvalue(const std::string& lang, const std::string& key);

// One speller for one language; its word lists are saved when it goes.
class TSpeller {
 public:
  // Null when the library is not loaded or Aspell refuses (message in error).
  static std::unique_ptr<TSpeller> Create(const std::string& lang, std::string* error = nullptr);
  ~TSpeller();
  TSpeller(const TSpeller&) = delete;
  TSpeller& operator=(const TSpeller&) = delete;

  bool Check(std::string_view word) const;
  std::vector<std::string> Suggest(std::string_view word) const;
  void Addtosession(std::string_view word);
  void Addtopersonal(std::string_view word);
  void Storereplacement(std::string_view word, std::string_view replacement);
  void Saveallwordlists();

 private:
  explicit TSpeller(AspellSpeller* s) : speller_(s) {}
  AspellSpeller* speller_;
};

}  // namespace quill::spell
