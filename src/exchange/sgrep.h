#pragma once
// The small search-pattern engine behind the pattern filter list.
//
// A pattern is compiled once into a list of operations (TsgrepProgram) and
// then searched for in a text: the list is tried from offset 0, 1, ... up to
// the text's length and the first offset from which every item succeeds is
// the match. Repeats are shortest first and give back one occurrence at a
// time to the rest of the pattern; an alternative commits to the first branch
// that succeeds. Patterns and texts are 8-bit (Windows-1252) bytes, compared
// exactly.
//
// Every search is bounded: a step budget and a nesting limit per search keep
// hostile patterns (nested runs over a long header) from hanging the fetch
// run; a search that runs out counts as "no match" and Exhausted() says so.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// One compiled operation. Links are indices into the program's op list, -1
// for none: `next` is the following item of the same sequence, `sub` the
// body of a group, the item of a repeat or the left branch of an
// alternative, `alt` the right branch, `up` the enclosing group, repeat or
// alternative.
struct TsgrepOp {
  char kind = 0;           // see the kinds in sgrep.cpp (Dump_Oplist shows them)
  bool negated = false;    // complement class, or "@-" counted from the end
  bool repeated = false;   // a run of 0 to 32767 characters of its class
  int next = -1, sub = -1, alt = -1, up = -1;
  int i1 = 0, i2 = 0;      // repeat counts, anchor offset, character code
  std::string text;        // literal text, set as written, class or directive letter
  std::array<uint64_t, 4> set{};  // characters an item of one character accepts
  // Characters the items after this one (from `next` on) can begin with;
  // meaningful only when follow_nonempty (they always consume something).
  std::array<uint64_t, 4> follow{};
  bool follow_nonempty = false;
  bool Accepts(unsigned char c) const { return (set[c >> 6] >> (c & 63)) & 1u; }
};

class TsgrepProgram {
 public:
  // Compiles a pattern; never throws. A program with an error never matches.
  static std::shared_ptr<const TsgrepProgram> Compile(std::string_view pattern);

  const std::string& Pattern() const { return pattern_; }
  bool Ok() const { return error_.empty(); }
  // The error text without the "(error) " prefix; empty when it compiled.
  const std::string& Error() const { return error_; }
  // True when the pattern holds no item at all (empty or only blanks); it
  // then matches at offset 0 of every text.
  bool Empty() const { return ops.size() <= 1 || ops[0].next < 0; }

  // ops[0] is the list head; its `next` is the first item.
  std::vector<TsgrepOp> ops;
  // The fixed text every match begins with (the leading fixed characters
  // and literals of the pattern); lets a search jump to candidate offsets.
  std::string prefix;
  // Characters a match can begin with; only meaningful when a match always
  // consumes at least one character (starts_nonempty).
  std::array<uint64_t, 4> first_set{};
  bool starts_nonempty = false;

  // Checks that every link of a built op list points to an existing op and
  // that no op is reached twice; returns the error text or "".
  static std::string CheckLinks(const std::vector<TsgrepOp>& ops);

 private:
  std::string pattern_;
  std::string error_;
};

class Tsgrep {
 public:
  using TextCallback = std::function<void(const std::string&)>;

  // Receives "(error) " followed by the message of a compiling or search error.
  void SetErrorCallback(TextCallback cb) { on_error_ = std::move(cb); }
  // Receives the text of the output directives of a successful match.
  void SetOutputCallback(TextCallback cb) { on_output_ = std::move(cb); }

  // Compiles the pattern for Matchfirst/Matchnext (reusing the compiled form
  // when it is the pattern already set). False when it does not compile; the
  // error has then reached the error callback.
  bool SetPattern(std::string_view pattern);
  // Uses an already compiled program (shared, never changed).
  void SetProgram(std::shared_ptr<const TsgrepProgram> program);
  const TsgrepProgram* Program() const { return program_.get(); }

  // Sets the pattern and tells whether it occurs anywhere in the text.
  bool Execute(std::string_view pattern, std::string_view text);
  // The same with a compiled program; no copy of the text is kept.
  bool Execute(const TsgrepProgram& program, std::string_view text);

  // Offset of the first match of the pattern set before, or -1. Keeps a copy
  // of the text for Matchnext.
  int Matchfirst(std::string_view text);
  // Offset of the next match (searched from one past the previous match's
  // start), or -1 when there is none or no search is under way.
  int Matchnext();
  // Forgets the pattern, the text and the search position.
  void Clear();

  // One line per compiled operation: kind, index, negation mark, repeat
  // mark, the four links, the two numbers and the text in double quotes.
  void Dump_Oplist(std::vector<std::string>& lines) const;

  // True when the last search stopped because it ran out of steps or
  // nesting depth (and therefore reported no match).
  bool Exhausted() const { return exhausted_; }
  // Steps one search may take; the default keeps a search well under a
  // second on a 100 kB header.
  void SetStepBudget(uint64_t steps) { budget_ = steps; }
  static constexpr uint64_t kDefaultStepBudget = 20'000'000;
  // Off: every offset is tried, no candidate offsets are skipped. Only for
  // checking that skipping never changes a result.
  void SetCandidateSkipping(bool on) { skipping_ = on; }
  static constexpr int kMaxDepth = 2000;

 private:
  int Search(const TsgrepProgram& program, std::string_view text, size_t from);
  void ReportError(const std::string& message) const;

  std::shared_ptr<const TsgrepProgram> program_;
  std::string text_;
  int last_ = -1;           // start of the previous match, -1 when none
  bool have_text_ = false;
  bool exhausted_ = false;
  bool skipping_ = true;
  uint64_t budget_ = kDefaultStepBudget;
  TextCallback on_error_;
  TextCallback on_output_;
};

}  // namespace quill
