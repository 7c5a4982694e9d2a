#pragma once
// The filter lists that judge a fetched message by its header (and, after
// download, by its text body), the spam heuristic, and the filter settings.
//
// Eight lists live in memory for the whole run, one per file in the data
// directory; each is kept sorted (case-insensitive) and free of duplicates.
// Every change is written to its file at once (atomically), so a crash
// loses nothing; Filter_Speichern writes all of them again at close.
// All texts are Windows-1252 bytes.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/sgrep.h"

namespace quill {

class TIniFile;

// The switches and thresholds of section "Filtereinstellungen". The filter
// settings dialog edits this object directly, so a change acts on the next
// message at once.
struct TFilterSettings {
  bool Heuristikfilter = true;
  bool Underscorereplace = false;   // "_" in an entry stands for a blank
  bool SPAMDownload = false;
  int Grossbuchstabenzahl = 8;      // N: capitals in a row
  int Leerzeichenzahl = 5;          // K: blanks in a row
  int Ziffernzahl = 6;              // M: digits in a row
  int Listeneintraege = -1;         // stored, used by no check
  int Sonderzeichen = 3;            // S: special characters in a row
  int MaximaleMailgroesse = 200;    // KByte
  bool Vorschau = false;

  // Reads every key with its default for a missing key.
  void Read(const TIniFile& ini);
  // Writes every key in the dialog's order; false when the file could not be written.
  bool Write(TIniFile& ini) const;
};

enum class TFilterListKind {
  Allgemein,      // "allg_filter.lst": general block list, header lines
  Betreff,        // "betreff_filter.lst": subject block list
  PosAbsender,    // "pos_absender.lst": positive sender list
  PosEmpfaenger,  // "pos_Posempfaenger.lst": positive recipient list, To text
  Regexp,         // "regsexp_filter.lst": pattern list, raw header lines
  Absender,       // "absender_filter.lst": sender block list
  PosBetreff,     // "pos_betreff.lst": positive subject list
  Body,           // "body_filter.lst": body list, text body
};
inline constexpr int kFilterListCount = 8;
// The eight kinds in loading and saving order.
const std::vector<TFilterListKind>& FilterListOrder();
const char* FilterFileName(TFilterListKind kind);
// A short English name for reports ("general", "subject", ...).
const char* FilterListName(TFilterListKind kind);

// Order of the lists: without regard to case (Ä equals ä), accented letters
// next to their base letter, punctuation before digits before letters.
// Zero only for texts equal without regard to case.
int CompareFilterText(const std::string& a, const std::string& b);

// A sorted list that ignores duplicates (CompareFilterText).
class TFilterList {
 public:
  // True when the entry was added (false for a duplicate).
  bool Add(const std::string& entry);
  void Clear() { items_.clear(); }
  const std::vector<std::string>& Items() const { return items_; }
  size_t Count() const { return items_.size(); }
  // Replaces the entries by the lines of a file's text (CR LF, CR or LF).
  void SetText(const std::string& text);
  // Every entry followed by CR LF.
  std::string Text() const;

 private:
  std::vector<std::string> items_;
};

// Lower-cases ASCII letters only; umlauts keep their case.
std::string AsciiLower(std::string s);
// Cuts a term entry into its terms: with the underscore option every "_"
// becomes a blank; a term ends before each "&", and the "&" and the one
// character after it are dropped; a non-empty rest is the last term. Each
// term is lower-cased (ASCII). "kredit& billig" -> {"kredit", "billig"}.
std::vector<std::string> SplitTerms(const std::string& entry, bool underscore);
// True when there is at least one term and every term occurs in the
// target, which must already be lower-cased (AsciiLower). An empty term
// never occurs.
bool TermsMatch(const std::vector<std::string>& terms, const std::string& lowered_target);

// All entries of one list searched in a single pass over the target: one
// automaton (Aho-Corasick) over every distinct term of the list, built once
// when the list changes. An entry matches when each of its terms occurs;
// FirstMatch reports the first such entry in list order, so the result is
// the one of trying the entries one by one with TermsMatch (or, for literal
// texts, std::string::find). An entry without terms or with an empty term
// never matches.
class TTermAutomaton {
 public:
  // fold_ascii: the terms are lower-case and the target's ASCII capitals
  // count as small letters (term lists); false: bytes compare exactly.
  void Build(const std::vector<std::vector<std::string>>& entries, bool fold_ascii);
  // Index of the first entry whose terms all occur in target, or -1.
  int FirstMatch(std::string_view target) const;
  // Indices of every entry whose terms all occur in target, ascending.
  void AllMatches(std::string_view target, std::vector<int>& entries) const;

 private:
  // Notes in found_ every term that occurs in target; false when none can.
  bool Scan(std::string_view target) const;
  struct Entry {
    uint32_t need = 0;  // distinct terms
  };
  bool fold_ = true;
  int classes_ = 1;
  uint16_t class_of_[256] = {};
  std::vector<int32_t> next_;         // state * classes_ + class -> next state (see Build)
  std::vector<int32_t> term_at_;      // term ending at the state, or -1
  std::vector<int32_t> output_link_;  // nearest proper suffix state ending a term, or -1
  std::vector<std::vector<int32_t>> entries_of_term_;
  std::vector<Entry> entries_;
  // Scratch of FirstMatch, stamped per call instead of cleared.
  mutable std::vector<uint32_t> term_seen_, entry_stamp_, entry_count_;
  mutable std::vector<int32_t> found_;
  mutable uint32_t stamp_ = 0;
};

// Which list and entry (or which heuristic step) decided.
struct TFilterHit {
  TFilterListKind list = TFilterListKind::Allgemein;
  std::string entry;
  int step = 0;  // heuristic step 1..8, 0 otherwise
};

// The heuristic's steps, in order; returns the step that fires (1..8) or 0.
int HeuristikStep(const std::string& subject, const std::string& sender_address,
                  const std::string& recipients, const std::string& own_address,
                  const TFilterSettings& settings);

// The texts the checks receive, formed from a message's header (and body).
struct TFilterTexts {
  std::string sender;            // sender as displayed: "name"<address>, or the bare address
  std::string sender_address;    // the sender address alone
  std::string subject;           // decoded subject
  std::string recipients;        // To then Cc entries, each as displayed, joined by ","
  std::string to_text;           // comma-text of the To names, a blank, comma-text of the To addresses
  std::string header_lines;      // header lines joined by CR LF, decoded, "%" escapes decoded
  std::string raw_header_lines;  // header lines joined by CR LF, undecoded
  std::string body;              // plain-text body lines joined by CR LF
};

// Replaces every "%" followed by two hexadecimal digits by the character of
// that code; any other "%" stays.
std::string DecodePercentEscapes(const std::string& text);

class TFilter {
 public:
  // data_dir is program text ending with "/" (or empty: current directory).
  explicit TFilter(std::string data_dir = "");

  void SetDataDirectory(std::string data_dir) { data_dir_ = std::move(data_dir); }
  const std::string& DataDirectory() const { return data_dir_; }
  std::string FilePath(TFilterListKind kind) const;

  TFilterSettings& Settings() { return settings_; }
  const TFilterSettings& Settings() const { return settings_; }

  const TFilterList& List(TFilterListKind kind) const { return lists_[Index(kind)]; }

  // Loads all eight files in order; a missing or unreadable file leaves an
  // empty list and the others are still read. False when any file existed
  // but could not be read.
  bool Filter_Laden();
  // Writes all eight files in order, also empty ones. False when a file
  // could not be written (LastError names it); the others are still written.
  bool Filter_Speichern();
  bool SaveList(TFilterListKind kind);
  const std::string& LastError() const { return last_error_; }

  // Adds one entry and saves its file at once. False when the file could
  // not be written (the entry stays in memory and is written at close).
  bool AddEntry(TFilterListKind kind, const std::string& entry);
  // Replaces a whole list by edited lines and saves its file at once.
  bool ReplaceList(TFilterListKind kind, const std::vector<std::string>& lines);

  // Positive lists: sender, then recipients (To text), then subject.
  bool Filter_Positiv(const std::string& sender, const std::string& subject,
                      const std::string& to_text, TFilterHit* hit = nullptr);
  // Block lists: sender, then subject, then the general list on the header lines.
  bool Filter_Negativ(const std::string& subject, const std::string& sender,
                      const std::string& header_lines, TFilterHit* hit = nullptr);
  // Pattern list on the raw header lines. Empty entries never match.
  bool Filter_Regexp(const std::string& raw_header_lines, TFilterHit* hit = nullptr);
  // Body list, case-sensitive substrings of the text body.
  bool Filter_Body(const std::string& body, TFilterHit* hit = nullptr);
  // The heuristic with the current settings (whether it is switched on is
  // the caller's decision).
  bool Filter_Heuristik(const std::string& subject, const std::string& sender_address,
                        const std::string& recipients, const std::string& own_address,
                        TFilterHit* hit = nullptr);

  // Pattern entries whose search during the last Filter_Regexp ran out of
  // steps and therefore counted as not matching (for the fetch log).
  const std::vector<std::string>& ExhaustedPatterns() const { return exhausted_; }

 private:
  static int Index(TFilterListKind kind) { return static_cast<int>(kind); }
  void Changed(TFilterListKind kind);
  // The terms of every entry of a term list, cut with the current
  // underscore option (cut anew only when the list or the option changed).
  const std::vector<std::vector<std::string>>& Terms(TFilterListKind kind);
  bool MatchTermList(TFilterListKind kind, const std::string& target, TFilterHit* hit);

  struct Cache {
    bool valid = false;
    bool underscore = false;
    std::vector<std::vector<std::string>> terms;           // term lists
    TTermAutomaton automaton;                              // term lists and body list
    std::vector<std::shared_ptr<const TsgrepProgram>> programs;  // pattern list
    // Pattern list: a program can match only where its fixed beginning
    // occurs, so one pass of an automaton over the fixed beginnings names
    // the programs worth trying; those without one are always tried.
    std::vector<int> program_of_prefix;  // automaton entry -> program
    std::vector<int> always;             // programs without a fixed beginning
    std::vector<int> candidates;         // scratch
  };

  std::string data_dir_;
  TFilterSettings settings_;
  TFilterList lists_[kFilterListCount];
  Cache cache_[kFilterListCount];
  Tsgrep sgrep_;
  std::vector<std::string> exhausted_;
  std::string last_error_;
};

// The fetch run's order of judgement: positive lists, pattern list, block
// lists, heuristic (when switched on), then, for a message given with its
// body and not accepted as positive, the body list.
enum class TFilterDecision { Positive, Pattern, Blocked, Heuristic, Body, Accepted };
const char* FilterDecisionName(TFilterDecision d);  // "positive", "pattern", ...

struct TFilterVerdict {
  TFilterDecision decision = TFilterDecision::Accepted;
  TFilterHit hit;  // the list and entry, or the heuristic step, that decided
};
TFilterVerdict JudgeMessage(TFilter& filter, const TFilterTexts& texts,
                            const std::string& own_address, bool with_body);

}  // namespace quill
