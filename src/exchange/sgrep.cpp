/*
 * Compiles a text pattern into a flat list of operations and searches texts with it by
 * backtracking. Parser turns the pattern into ops in source order, and Linker wires their
 * next/sub/alt/up links using a stack of open groups. CheckLinks then walks those links to reject
 * bad indices and cycles, and Compile derives a literal prefix and first-character sets that let a
 * search skip start offsets. Tsgrep holds a compiled program and a copy of the text for
 * Matchfirst/Matchnext. Search runs one Matcher over successive start offsets, so a single step
 * budget and depth limit cover the whole search, and output directives are reported only for the
 * offset that matches.
 */
#include "exchange/sgrep.h"

#include <cstdio>

// Operation kinds (the letter Dump_Oplist shows):
//   '^' list head (always op 0)     'c' one fixed character (I1 = its code)
//   '"' literal text                '[' one character of a set
//   '?' any one character           '*' any run of 0..32767 characters
//   '%' one character of a class (n, a, x, w), a run of them when `repeated`
//   '{' repeat of `sub` I1..I2 times
//   '(' group, body at `sub` (I1 = index of its ')')   ')' end of a group
//   '|' alternative between `sub` and `alt`
//   '@' anchor at offset I1 (from the end when `negated`)
//   '!' output directive (text "A", "B", "S" or "T")

namespace quill {

namespace {

// Upper count for '*', for a repeated '%' class and for an open-ended "{n:}" repeat.
constexpr int kMaxRun = 32767;
// ParseNumber clamps to this, so v * 10 + digit in long long cannot overflow and the int cast
// stays in range; "99999999999" reads as 1000000000.
constexpr int kNumberCap = 1'000'000'000;

// Every control byte from 1 to 32 counts as a blank, so tab, CR and LF all separate items; byte 0
// does not.
bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Returns -1 for a non-hex byte, so callers test with >= 0.
int HexValue(unsigned char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A 256-bit byte set in four 64-bit words: c >> 6 picks the word and c & 63 the bit, so byte 65
// sets bit 1 of word 1.
void SetBit(std::array<uint64_t, 4>& set, unsigned char c) { set[c >> 6] |= uint64_t{1} << (c & 63); }

// 'w' covers the same range as IsBlank; an unknown class letter accepts nothing.
bool ClassAccepts(char cls, unsigned char c) {
  switch (cls) {
    case 'n': return IsDigit(c);
    case 'a': return IsLetter(c);
    case 'x': return IsDigit(c) || IsLetter(c);
    case 'w': return c >= 1 && c <= 32;
  }
  return false;
}

// One left-to-right pass with cursor i_; each case leaves i_ just past what it consumed, and every
// failure writes its message through Fail.
class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  // Fills ops with the flat operation list; false with error set on failure.
  bool Parse(std::vector<TsgrepOp>& ops, std::string& error) {
    ops_ = &ops;
    error_ = &error;
    // The head '^' always sits at index 0; Linker chains the top level from it and CheckLinks
    // insists on it.
    TsgrepOp head;
    head.kind = '^';
    ops.push_back(head);
    while (i_ < p_.size()) {
      unsigned char c = static_cast<unsigned char>(p_[i_]);
      // Blanks and '&' only separate items and produce no op, so "ab" and "a & b" both give two
      // 'c' ops.
      if (IsBlank(c) || c == '&') {
        ++i_;
        continue;
      }
      TsgrepOp op;
      switch (c) {
        case '"': {
          op.kind = '"';
          std::vector<std::pair<unsigned char, bool>> chars;
          if (!ParseQuote('"', '"', chars)) return false;
          for (auto& ch : chars) op.text.push_back(static_cast<char>(ch.first));
          // A one-character literal also gets i1 and its set bit like a 'c' op, but its kind stays
          // '"'.
          if (op.text.size() == 1) {  // one character behaves like a fixed character
            op.i1 = static_cast<unsigned char>(op.text[0]);
            SetBit(op.set, static_cast<unsigned char>(op.text[0]));
          }
          break;
        }
        case '[': {
          op.kind = '[';
          // After ParseQuote, i_ is past the ']', so i_ - 1 - from is the length of the raw set
          // text kept for Dump_Oplist.
          size_t from = i_ + 1;
          std::vector<std::pair<unsigned char, bool>> chars;
          if (!ParseQuote('[', ']', chars)) return false;
          op.text = std::string(p_.substr(from, i_ - 1 - from));
          BuildSet(chars, op);
          break;
        }
        case '\\': {
          op.kind = 'c';
          unsigned char ch;
          if (!ParseSlash(ch)) return false;
          op.i1 = ch;
          op.text = std::string(1, static_cast<char>(ch));
          SetBit(op.set, ch);
          break;
        }
        case '?':
          op.kind = '?';
          // Every bit is set, so FirstOfItem reports any byte as a possible first character.
          op.set = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
          ++i_;
          break;
        case '*':
          op.kind = '*';
          // '*' is a repeat of any byte from 0 to kMaxRun times; Matcher::Repeat tests each
          // occurrence against the set.
          op.repeated = true;
          op.i1 = 0;
          op.i2 = kMaxRun;
          op.set = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
          ++i_;
          break;
        case '%':
          if (!ParseSpecialSpan(op)) return false;
          break;
        case '{':
          if (!ParseRepeat(op)) return false;
          break;
        // Brackets and bars are bare markers here; Linker gives them their structure.
        case '(':
        case ')':
        case '|':
          op.kind = static_cast<char>(c);
          ++i_;
          break;
        case '@': {
          op.kind = '@';
          ++i_;
          // "@-n" counts from the end of the text; the sign is kept in `negated` and i1 stays the
          // magnitude.
          if (i_ < p_.size() && p_[i_] == '-') {
            op.negated = true;
            ++i_;
          }
          if (!ParseNumber(op.i1)) return false;
          break;
        }
        case '!':
          if (!ParseOpcode(op)) return false;
          break;
        default:
          // Any other byte, letters and digits included, stands for itself.
          op.kind = 'c';
          op.i1 = c;
          op.text = std::string(1, static_cast<char>(c));
          SetBit(op.set, c);
          ++i_;
      }
      ops.push_back(std::move(op));
    }
    return true;
  }

 private:
  bool Fail(std::string message) {
    *error_ = std::move(message);
    return false;
  }

  void SkipBlanks() {
    while (i_ < p_.size() && IsBlank(static_cast<unsigned char>(p_[i_]))) ++i_;
  }

  // A decimal number with an optional "-" sign; saturates far above any
  // count a text could need.
  bool ParseNumber(int& value) {
    // Blanks may come before the sign, but not between the sign and the digits.
    SkipBlanks();
    bool negative = false;
    size_t at = i_;
    if (at < p_.size() && p_[at] == '-') {
      negative = true;
      ++at;
    }
    if (at >= p_.size() || !IsDigit(static_cast<unsigned char>(p_[at])))
      return Fail("Parse_Number: number not found");
    long long v = 0;
    while (at < p_.size() && IsDigit(static_cast<unsigned char>(p_[at]))) {
      v = v * 10 + (p_[at] - '0');
      if (v > kNumberCap) v = kNumberCap;
      ++at;
    }
    i_ = at;
    // A negative value is allowed here; ParseRepeat rejects it, and '@' keeps it in i1.
    value = static_cast<int>(negative ? -v : v);
    return true;
  }

  // A backslash escape at i_; leaves i_ behind it.
  bool ParseSlash(unsigned char& ch) {
    // Errors only when the backslash is missing or is the last character; every other escape
    // yields a byte.
    if (i_ >= p_.size() || p_[i_] != '\\') return Fail("Parse_Slash: no leading slash");
    ++i_;
    if (i_ >= p_.size()) return Fail("Parse_Slash: no character after slash");
    unsigned char c = static_cast<unsigned char>(p_[i_++]);
    // Reads digits in `base` while the value stays at most 255, starting from a digit already
    // consumed. "\65" gives 65, while "\300" stops at 30 and leaves the last "0" as following
    // text.
    auto digits = [&](int base, int first) {
      int v = first;
      while (i_ < p_.size()) {
        unsigned char d = static_cast<unsigned char>(p_[i_]);
        int dv = base == 16 ? HexValue(d) : (IsDigit(d) ? d - '0' : -1);
        if (dv < 0 || dv >= base || v * base + dv > 255) break;
        v = v * base + dv;
        ++i_;
      }
      return static_cast<unsigned char>(v);
    };
    switch (c) {
      case 'f': ch = '\f'; break;
      case 'n': ch = '\n'; break;
      case 'r': ch = '\r'; break;
      case 't': ch = '\t'; break;
      case 'x':
        // "\x" with no hex digit after it is a literal 'x'; "\x4142" takes 0x41 and stops because
        // 0x414 exceeds 255.
        if (i_ < p_.size() && HexValue(static_cast<unsigned char>(p_[i_])) >= 0)
          ch = digits(16, 0);
        else
          ch = 'x';
        break;
      // A leading "0" starts octal, so "\012" gives 10.
      case '0': ch = digits(8, 0); break;
      default:
        // Any other escaped character stands for itself, which is how a quote, bracket or
        // unescaped-meaning "-" gets into a quote or set.
        ch = (c >= '1' && c <= '9') ? digits(10, c - '0') : c;
    }
    return true;
  }

  // Text between `open` and `close` with backslash escapes; each character
  // is returned with a mark telling whether it was escaped.
  bool ParseQuote(char open, char close, std::vector<std::pair<unsigned char, bool>>& chars) {
    // Each character is marked as escaped or not, so BuildSet can tell a literal "\-" from a range
    // dash.
    if (i_ >= p_.size() || p_[i_] != open)
      return Fail(std::string("Parse_Quote: no open quote (") + open + ")");
    size_t from = ++i_;
    while (i_ < p_.size() && p_[i_] != close) {
      if (p_[i_] == '\\') {
        unsigned char ch;
        if (!ParseSlash(ch)) {
          // ParseSlash fails here only when the backslash ends the pattern; that is reported as a
          // missing close quote.
          if (i_ >= p_.size()) break;  // a lone backslash at the end: the quote is open
          return false;
        }
        chars.emplace_back(ch, true);
      } else {
        chars.emplace_back(static_cast<unsigned char>(p_[i_++]), false);
      }
    }
    if (i_ >= p_.size())
      return Fail(std::string("Parse_Quote: no close quote (") + close + ") \"" +
                  std::string(p_.substr(from)) + "\"");
    ++i_;
    return true;
  }

  // A leading unescaped "-" negates; "x-y" between two characters is a range.
  static void BuildSet(const std::vector<std::pair<unsigned char, bool>>& chars, TsgrepOp& op) {
    // "[-a-c]" negates: bits for a, b and c are set and then inverted, leaving every other byte;
    // an escaped leading "-" is just a member.
    size_t k = 0;
    if (!chars.empty() && chars[0].first == '-' && !chars[0].second) {
      op.negated = true;
      k = 1;
    }
    std::array<uint64_t, 4> set{};
    for (; k < chars.size(); ++k) {
      unsigned char lo = chars[k].first;
      // A range needs an unescaped "-" with a character on each side, so a trailing dash as in
      // "[a-]" is literal. A reversed range such as "[z-a]" adds no bytes.
      if (k + 2 < chars.size() && chars[k + 1].first == '-' && !chars[k + 1].second) {
        unsigned char hi = chars[k + 2].first;
        for (int c = lo; c <= hi; ++c) SetBit(set, static_cast<unsigned char>(c));
        k += 2;
      } else {
        SetBit(set, lo);
      }
    }
    // The inversion covers all 256 bytes, byte 0 included.
    if (op.negated)
      for (auto& w : set) w = ~w;
    op.set = set;
  }

  // An uppercase class letter makes a run: "%N" is 0 to kMaxRun digits, "%n" exactly one digit,
  // and "%-a" one byte that is not a letter.
  bool ParseSpecialSpan(TsgrepOp& op) {
    ++i_;  // the "%"
    op.kind = '%';
    if (i_ < p_.size() && p_[i_] == '-') {
      op.negated = true;
      ++i_;
    }
    if (i_ >= p_.size())
      return Fail("Parse_SpecialSpan: no spanning definition character after \"%\"");
    char c = p_[i_];
    char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (lower != 'n' && lower != 'a' && lower != 'x' && lower != 'w')
      return Fail(std::string("Parse_SpecialSpan: unknown spanning definition character \"") + c +
                  "\"");
    ++i_;
    op.text = std::string(1, lower);
    op.repeated = c != lower;
    if (op.repeated) {
      op.i1 = 0;
      op.i2 = kMaxRun;
    }
    // The class, inverted when negated, becomes the op's byte set here; FirstOfItem reads that set
    // as the op's first characters.
    for (int ch = 0; ch < 256; ++ch)
      if (ClassAccepts(lower, static_cast<unsigned char>(ch)) != op.negated)
        SetBit(op.set, static_cast<unsigned char>(ch));
    return true;
  }

  // The forms are "{n}" for n..n, "{n:m}", "{n:}" for n..kMaxRun and "{:m}" for 0..m; "{:}" fails
  // because a number must follow the colon.
  bool ParseRepeat(TsgrepOp& op) {
    if (i_ >= p_.size() || p_[i_] != '{') return Fail("Parse_Repeat: open bracket not found");
    ++i_;
    op.kind = '{';
    SkipBlanks();
    int lo = 0, hi = 0;
    if (i_ < p_.size() && p_[i_] == ':') {
      ++i_;
      if (!ParseNumber(hi)) return false;
    } else {
      if (!ParseNumber(lo)) return false;
      SkipBlanks();
      if (i_ < p_.size() && p_[i_] == ':') {
        ++i_;
        SkipBlanks();
        if (i_ < p_.size() && p_[i_] == '}') {
          hi = kMaxRun;
        } else if (!ParseNumber(hi)) {
          return false;
        }
      } else {
        hi = lo;
      }
    }
    SkipBlanks();
    if (i_ >= p_.size() || p_[i_] != '}') return Fail("Parse_Repeat: close bracket not found");
    ++i_;
    // This catches negative counts from ParseNumber and reversed bounds such as "{3:1}".
    if (lo < 0 || hi < 0 || lo > hi)
      return Fail("Parse_Repeat: invalid repeat factor: " + std::to_string(lo) + " " +
                  std::to_string(hi));
    op.i1 = lo;
    op.i2 = hi;
    return true;
  }

  bool ParseOpcode(TsgrepOp& op) {
    ++i_;  // the "!"
    if (i_ >= p_.size()) return Fail("Parse_Opcode: invalid output directive");
    char c = p_[i_];
    if (c != 'A' && c != 'B' && c != 'S' && c != 'T')
      return Fail("Parse_Opcode: invalid output directive");
    ++i_;
    op.kind = '!';
    op.text = std::string(1, c);
    return true;
  }

  std::string_view p_;
  size_t i_ = 0;
  std::vector<TsgrepOp>* ops_ = nullptr;
  std::string* error_ = nullptr;
};

// Links the flat list: groups get their bodies, repeats the item after
// them, alternatives their two neighbouring items; every sequence is chained
// through `next`.
class Linker {
 public:
  // Works on the ops in place. Every finished item goes through Complete, which wraps it in any
  // pending repeats and a pending alternative before adding it to its sequence.
  explicit Linker(std::vector<TsgrepOp>& ops) : ops_(ops) {}

  bool Link(std::string& error) {
    error_ = &error;
    // The top-level context belongs to the head op 0.
    stack_.push_back(Context{0, {}, {}, -1});
    for (int i = 1; i < static_cast<int>(ops_.size()); ++i) {
      switch (ops_[i].kind) {
        case '(':
          stack_.push_back(Context{i, {}, {}, -1});
          break;
        // At a closing bracket no repeat or bar may still be waiting. The group's units are
        // chained under its '(' and i1 records the index of its ')', and then the whole group
        // counts as one item, so "{2}(ab)" repeats the group.
        case ')': {
          if (stack_.size() == 1) return Fail("Sort_SubExpr: unmatched parentheses");
          if (!CheckPending()) return false;
          Context ctx = std::move(stack_.back());
          stack_.pop_back();
          Chain(ctx, ctx.group);
          ops_[ctx.group].i1 = i;
          Complete(ctx.group);
          break;
        }
        // A repeat comes before its item and waits for it, as in "{2}a".
        case '{':
          stack_.back().repeats.push_back(i);
          break;
        // The bar takes the last finished unit as its left branch and waits for the right one.
        // "|a", "a||b" and "{2}|a" are rejected. "a|b|c" nests as ((a|b)|c), because the finished
        // first bar becomes the left branch of the second.
        case '|': {
          Context& ctx = stack_.back();
          if (!ctx.repeats.empty())
            return Fail("Sort_Repeat: invalid repeat code at " + std::to_string(ctx.repeats.back()));
          if (ctx.bar >= 0) return Fail("Sort_Branches: invalid branch at " + std::to_string(ctx.bar));
          if (ctx.units.empty()) return Fail("Sort_Branches: invalid branch at " + std::to_string(i));
          int left = ctx.units.back();
          ctx.units.pop_back();
          ops_[i].sub = left;
          ops_[left].up = i;
          ctx.bar = i;
          break;
        }
        default:
          Complete(i);
      }
    }
    // The input ended with a group still open.
    if (stack_.size() > 1) return Fail("Sort_SubExpr: unmatched parentheses");
    if (!CheckPending()) return false;
    Chain(stack_.back(), 0);
    return true;
  }

 private:
  // One entry per open group, plus the top level at the bottom of the stack.
  struct Context {
    int group;                  // 0 for the top level
    std::vector<int> units;     // finished items of this sequence
    std::vector<int> repeats;   // repeats still waiting for their item
    int bar;                    // alternative waiting for its right branch
  };

  bool Fail(std::string message) {
    *error_ = std::move(message);
    return false;
  }

  // At the end of a sequence, nothing may still wait for an item, as in "a|" or "a{2}".
  bool CheckPending() {
    Context& ctx = stack_.back();
    if (!ctx.repeats.empty())
      return Fail("Sort_Repeat: invalid repeat code at " + std::to_string(ctx.repeats.back()));
    if (ctx.bar >= 0) return Fail("Sort_Branches: invalid branch at " + std::to_string(ctx.bar));
    return true;
  }

  // The innermost wrapper is applied first. In "{2}{3}a" the {3} takes `a` and the {2} takes the
  // {3}, and in "x|{2}a" the repeat takes `a` before the bar takes the repeat. Repeats bind
  // tighter than bars, and a bar binds only single items, so "a|b c" is (a|b) then c.
  void Complete(int unit) {
    Context& ctx = stack_.back();
    for (;;) {
      if (!ctx.repeats.empty()) {
        int r = ctx.repeats.back();
        ctx.repeats.pop_back();
        ops_[r].sub = unit;
        ops_[unit].up = r;
        unit = r;
        continue;
      }
      if (ctx.bar >= 0) {
        int b = ctx.bar;
        ctx.bar = -1;
        ops_[b].alt = unit;
        ops_[unit].up = b;
        unit = b;
        continue;
      }
      break;
    }
    ctx.units.push_back(unit);
  }

  // Chains the units of a sequence; the owner (head or group) points at the first.
  void Chain(const Context& ctx, int owner) {
    // Members of a group get `up` pointing at the group; top-level units keep whatever `up`
    // wrapping gave them.
    for (size_t k = 0; k < ctx.units.size(); ++k) {
      int u = ctx.units[k];
      ops_[u].next = k + 1 < ctx.units.size() ? ctx.units[k + 1] : -1;
      if (owner != 0) ops_[u].up = owner;
    }
    int first = ctx.units.empty() ? -1 : ctx.units[0];
    if (owner == 0)
      ops_[0].next = first;
    else
      ops_[owner].sub = first;
  }

  std::vector<TsgrepOp>& ops_;
  std::vector<Context> stack_;
  std::string* error_ = nullptr;
};

// One search over one text; the step budget and depth limit are shared by
// all start offsets of the search.
class Matcher {
 public:
  // report is held by reference, so it must outlive the Matcher; Search keeps it as a local beside
  // the Matcher.
  Matcher(const std::vector<TsgrepOp>& ops, std::string_view text, uint64_t budget,
          const std::function<void(const std::string&)>& report, bool skipping)
      : ops_(ops), text_(text), budget_(budget), skipping_(skipping), report_(report) {}

  // start_ feeds the 'A' and 'S' outputs, and outputs are cleared for each attempt, while steps_
  // keeps counting across attempts.
  bool MatchAt(size_t start) {
    start_ = start;
    outputs_.clear();
    return Run(ops_[0].next, start, nullptr, false);
  }
  bool exhausted() const { return exhausted_; }
  const std::vector<std::string>& outputs() const { return outputs_; }

 private:
  // What follows when a sequence ends: the item after an enclosing group,
  // or, for a stop marker, the end of a single item whose end is wanted.
  struct Cont {
    // next is the op after an enclosing group, up is the continuation beyond that, and a non-null
    // stop receives the end position instead of continuing.
    int next;
    const Cont* up;
    size_t* stop;
  };

  // Each op evaluated and each repeat occurrence costs one step; once the budget is spent,
  // exhausted_ is set and every later attempt fails at once.
  bool Step() {
    if (steps_ >= budget_) {
      exhausted_ = true;
      return false;
    }
    ++steps_;
    return true;
  }

  // The depth limit bounds recursion through groups, repeats and bars. Outputs pushed during a
  // failed attempt are cut back to `mark`, so only those on the path that matched remain.
  bool Run(int op, size_t pos, const Cont* k, bool single) {
    if (depth_ >= Tsgrep::kMaxDepth) {
      exhausted_ = true;
      return false;
    }
    ++depth_;
    size_t mark = outputs_.size();
    bool ok = Loop(op, pos, k, single);
    if (!ok) outputs_.resize(mark);
    --depth_;
    return ok;
  }

  // The end of the single item `op` matched at pos, the first way it matches.
  bool First(int op, size_t pos, size_t& end) {
    // `single` makes Loop ignore the op's `next`, and the stop continuation records where the item
    // ended instead of going on.
    Cont stop{-1, nullptr, &end};
    return Run(op, pos, &stop, true);
  }

  // Walks one chain. When it ends (op < 0), the continuation either records a stop position or
  // resumes after the enclosing group. Only Repeat tries more than one way; every other op goes
  // forward or fails.
  bool Loop(int op, size_t pos, const Cont* k, bool single) {
    for (;;) {
      if (op < 0) {
        if (!k) return true;
        if (k->stop) {
          *k->stop = pos;
          return true;
        }
        op = k->next;
        k = k->up;
        continue;
      }
      if (!Step()) return false;
      const TsgrepOp& o = ops_[op];
      // Only the first op ignores its `next`; after it, op is -1 and the continuation takes over.
      int next = single ? -1 : o.next;
      single = false;
      switch (o.kind) {
        case 'c':
        case '[':
        case '?':
          if (pos >= text_.size() || !o.Accepts(static_cast<unsigned char>(text_[pos]))) return false;
          ++pos;
          break;
        case '"':
          // pos never exceeds the text size here, so the unsigned subtraction does not wrap.
          if (text_.size() - pos < o.text.size() || text_.compare(pos, o.text.size(), o.text) != 0)
            return false;
          pos += o.text.size();
          break;
        case '%':
          if (o.repeated) return Repeat(o, next, pos, k);
          if (pos >= text_.size() || !o.Accepts(static_cast<unsigned char>(text_[pos]))) return false;
          ++pos;
          break;
        case '*':
        case '{':
          return Repeat(o, next, pos, k);
        case '@': {
          // "@-1" is the end of the text: for a 10-byte text, size - 1 + 1 = 10, and "@-3" gives
          // 8; "@0" is the start.
          long long at = o.negated ? static_cast<long long>(text_.size()) - o.i1 + 1 : o.i1;
          if (static_cast<long long>(pos) != at) return false;
          break;
        }
        case '!':
          if (!Output(o, pos)) return false;
          break;
        case '(': {
          // After the group body ends, matching resumes at the group's next op with the outer
          // continuation.
          Cont after{next, k, nullptr};
          return Run(o.sub, pos, &after, false);
        }
        case '|': {
          // The bar commits to the first branch that matches, and to its first way of matching.
          // For 'a|"ab"' followed by 'c' on "abc", the first branch takes "a", 'c' then fails
          // against "b", and "ab" is never tried.
          size_t end = pos;
          if (!First(o.sub, pos, end)) {
            if (exhausted_ || !First(o.alt, pos, end)) return false;
          }
          pos = end;
          break;
        }
        default:
          report_(std::string("Eval_List: unknown opcode: ") + o.kind);
          return false;
      }
      op = next;
    }
  }

  // A '{' occurrence takes its item's first way of matching; every other kind tests one byte
  // against its set.
  bool Occur(const TsgrepOp& o, size_t& pos) {
    if (o.kind == '{') {
      size_t end = pos;
      if (!First(o.sub, pos, end)) return false;
      pos = end;
      return true;
    }
    if (pos >= text_.size() || !o.Accepts(static_cast<unsigned char>(text_[pos]))) return false;
    ++pos;
    return true;
  }

  // Takes the minimum count, then offers the rest of the pattern one more
  // occurrence at a time up to the maximum.
  bool Repeat(const TsgrepOp& o, int next, size_t pos, const Cont* k) {
    // Repeats are lazy: the rest is tried after the fewest occurrences first. "a*b" on "axxbyb"
    // matches up to the first "b".
    int count = 0;
    while (count < o.i1) {
      if (!Step() || !Occur(o, pos)) return false;
      ++count;
    }
    // When the rest must begin with certain characters, positions where it
    // cannot begin are passed over without trying it.
    const bool filter = skipping_ && next >= 0 && o.follow_nonempty;
    for (;;) {
      if (!filter || (pos < text_.size() && Follows(o, static_cast<unsigned char>(text_[pos])))) {
        if (Run(next, pos, k, false)) return true;
      }
      // Stops at the maximum count, when the budget runs out, or when the item does not occur
      // again.
      if (exhausted_ || count >= o.i2 || !Step()) return false;
      size_t before = pos;
      if (!Occur(o, pos)) return false;
      // An occurrence that consumes nothing leaves the same position, where
      // the rest has just failed; more of them cannot change that.
      if (pos == before) return false;
      ++count;
    }
  }

  // Tests the byte in the `follow` set that Compile stored for this op.
  static bool Follows(const TsgrepOp& o, unsigned char c) {
    return (o.follow[c >> 6] >> (c & 63)) & 1u;
  }

  // 'A' gives the start offset and 'B' the current offset. 'S' gives the text matched so far, and
  // 'T' the whole text up to here. "ab!Sc" on "xabc" pushes "ab".
  bool Output(const TsgrepOp& o, size_t pos) {
    switch (o.text.empty() ? 0 : o.text[0]) {
      case 'A': outputs_.push_back(std::to_string(start_)); return true;
      case 'B': outputs_.push_back(std::to_string(pos)); return true;
      case 'S': outputs_.emplace_back(text_.substr(start_, pos - start_)); return true;
      case 'T': outputs_.emplace_back(text_.substr(0, pos)); return true;
    }
    report_("Eval_Output: invalid output directive \"" + o.text + "\"");
    return false;
  }

  const std::vector<TsgrepOp>& ops_;
  std::string_view text_;
  uint64_t budget_;
  bool skipping_;
  uint64_t steps_ = 0;
  int depth_ = 0;
  bool exhausted_ = false;
  size_t start_ = 0;
  std::vector<std::string> outputs_;
  const std::function<void(const std::string&)>& report_;
};

// The characters the item or sequence at `op` can begin with, and whether
// it can match without consuming anything. Deep nesting gives up (any
// character, may be empty), which only means fewer offsets are skipped.
struct FirstChars {
  // nullable starts true because an absent item (op < 0) consumes nothing.
  std::array<uint64_t, 4> set{};
  bool nullable = true;
};

// `visits` bounds the work for one question, so huge patterns stay cheap to compile.
FirstChars FirstOfChain(const std::vector<TsgrepOp>& ops, int op, int depth, int& visits);

// Beyond depth 100 or 256 visits, the answer is every byte and nullable, which only turns skipping
// off for that spot.
FirstChars FirstOfItem(const std::vector<TsgrepOp>& ops, int op, int depth, int& visits) {
  FirstChars f;
  if (op < 0) return f;
  if (depth > 100 || ++visits > 256) {
    f.set = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
    return f;
  }
  const TsgrepOp& o = ops[op];
  switch (o.kind) {
    case 'c':
    case '[':
    case '?':
      f.set = o.set;
      f.nullable = false;
      break;
    // A class or '*' run can be empty only when it repeats, since the minimum is 0.
    case '%':
    case '*':
      f.set = o.set;
      f.nullable = o.repeated;
      break;
    // An empty literal adds no byte and stays nullable.
    case '"':
      if (!o.text.empty()) {
        SetBit(f.set, static_cast<unsigned char>(o.text[0]));
        f.nullable = false;
      }
      break;
    case '{':
      f = FirstOfItem(ops, o.sub, depth + 1, visits);
      // A minimum of 0 lets the repeat be empty whatever its item is.
      if (o.i1 == 0) f.nullable = true;
      break;
    case '(':
      f = FirstOfChain(ops, o.sub, depth + 1, visits);
      break;
    case '|': {
      FirstChars a = FirstOfItem(ops, o.sub, depth + 1, visits);
      FirstChars b = FirstOfItem(ops, o.alt, depth + 1, visits);
      for (int w = 0; w < 4; ++w) f.set[w] = a.set[w] | b.set[w];
      f.nullable = a.nullable || b.nullable;
      break;
    }
    default:  // anchors and output directives consume nothing
      break;
  }
  return f;
}

// Adds items until one cannot be empty: "{0:1}a b" gives {a, b} and is not nullable. After 65
// items it gives up with every byte.
FirstChars FirstOfChain(const std::vector<TsgrepOp>& ops, int op, int depth, int& visits) {
  FirstChars acc;
  for (int walked = 0; op >= 0; op = ops[op].next, ++walked) {
    if (walked > 64) {
      acc.set = {~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}, ~uint64_t{0}};
      return acc;
    }
    FirstChars f = FirstOfItem(ops, op, depth, visits);
    for (int w = 0; w < 4; ++w) acc.set[w] |= f.set[w];
    if (!f.nullable) {
      acc.nullable = false;
      return acc;
    }
  }
  return acc;
}

}  // namespace

// Always returns a program; a non-empty error_ marks a failed compile, and the derived data is
// filled only on success.
std::shared_ptr<const TsgrepProgram> TsgrepProgram::Compile(std::string_view pattern) {
  auto program = std::make_shared<TsgrepProgram>();
  program->pattern_ = std::string(pattern);
  std::string error;
  Parser parser(pattern);
  if (parser.Parse(program->ops, error)) {
    Linker linker(program->ops);
    if (linker.Link(error)) error = CheckLinks(program->ops);
  }
  if (error.empty()) {
    // The leading run of 'c' and '"' ops forms a literal prefix that Search finds with text.find;
    // "ab*c" gives "ab".
    for (int i = program->ops[0].next; i >= 0; i = program->ops[i].next) {
      const TsgrepOp& o = program->ops[i];
      if (o.kind != 'c' && o.kind != '"') break;
      program->prefix += o.text;
    }
    int visits = 0;
    FirstChars f = FirstOfChain(program->ops, program->ops[0].next, 0, visits);
    program->first_set = f.set;
    program->starts_nonempty = !f.nullable;
    // `follow` is computed only along the op's own chain. When that rest could be empty,
    // follow_nonempty is false and Repeat does not filter, because what comes after the enclosing
    // group is not included.
    for (auto& o : program->ops) {
      if (o.next < 0) continue;
      visits = 0;
      FirstChars rest = FirstOfChain(program->ops, o.next, 0, visits);
      o.follow = rest.set;
      o.follow_nonempty = !rest.nullable;
    }
  }
  program->error_ = std::move(error);
  return program;
}

// An iterative walk from the head over next, sub and alt. Index 0 or an out-of-range link is an
// error, and `by` picks which family of message is used.
std::string TsgrepProgram::CheckLinks(const std::vector<TsgrepOp>& ops) {
  if (ops.empty() || ops[0].kind != '^') return "Parse_Begin: list head is not tag 0";
  const int n = static_cast<int>(ops.size());
  std::vector<bool> seen(ops.size(), false);
  seen[0] = true;
  // (op holding the link, linked op, which check's words to use)
  struct Item {
    // from is the op holding the link, to is the linked op, and by is the link kind that chooses
    // the message.
    int from, to;
    char by;
  };
  std::vector<Item> work{{0, ops[0].next, '('}};
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    if (it.to < 0) continue;
    std::string at = std::to_string(it.from);
    if (it.to == 0 || it.to >= n) {
      if (it.by == '|') return "Sort_Branches: invalid branch at " + at;
      if (it.by == '{') return "Sort_Repeat: invalid repeat code at " + at;
      return "Sort_SubExpr: invalid op index " + at;
    }
    // A second link to an op already reached is reported as a circular reference, whether it is a
    // real cycle or a shared child.
    if (seen[it.to]) {
      if (it.by == '|') return "Sort_Branches: circular reference at " + at;
      if (it.by == '{') return "Sort_Repeat: circular reference at " + at;
      return "Sort_SubExpr: circular reference at " + at;
    }
    seen[it.to] = true;
    const TsgrepOp& o = ops[it.to];
    work.push_back({it.to, o.next, '('});
    if (o.kind == '(') work.push_back({it.to, o.sub, '('});
    if (o.kind == '{') {
      if (o.sub < 0) return "Sort_Repeat: invalid repeat code at " + std::to_string(it.to);
      work.push_back({it.to, o.sub, '{'});
    }
    if (o.kind == '|') {
      if (o.sub < 0 || o.alt < 0) return "Sort_Branches: invalid branch at " + std::to_string(it.to);
      work.push_back({it.to, o.sub, '|'});
      work.push_back({it.to, o.alt, '|'});
    }
  }
  return "";
}

void Tsgrep::ReportError(const std::string& message) const {
  if (on_error_) on_error_("(error) " + message);
}

// Recompiles only when the pattern text changes; a failed program is kept too, so the same bad
// pattern reports again without recompiling. It always resets the Matchnext state.
bool Tsgrep::SetPattern(std::string_view pattern) {
  if (!program_ || program_->Pattern() != pattern) program_ = TsgrepProgram::Compile(pattern);
  have_text_ = false;
  last_ = -1;
  if (!program_->Ok()) {
    ReportError(program_->Error());
    return false;
  }
  return true;
}

// A null program is allowed; Matchfirst then returns -1.
void Tsgrep::SetProgram(std::shared_ptr<const TsgrepProgram> program) {
  program_ = std::move(program);
  have_text_ = false;
  last_ = -1;
  if (program_ && !program_->Ok()) ReportError(program_->Error());
}

// On a compile error Search never runs, so exhausted_ is cleared here.
bool Tsgrep::Execute(std::string_view pattern, std::string_view text) {
  if (!SetPattern(pattern)) {
    exhausted_ = false;
    return false;
  }
  return Search(*program_, text, 0) >= 0;
}

// Uses the given program without replacing program_.
bool Tsgrep::Execute(const TsgrepProgram& program, std::string_view text) {
  return Search(program, text, 0) >= 0;
}

// The text is copied so Matchnext can go on after the caller's text is gone.
int Tsgrep::Matchfirst(std::string_view text) {
  text_ = std::string(text);
  have_text_ = true;
  last_ = program_ ? Search(*program_, text_, 0) : -1;
  return last_;
}

// Resumes one byte after the last hit, so overlapping matches are found: "aa" in "aaa" hits at 0,
// then at 1.
int Tsgrep::Matchnext() {
  if (!have_text_ || !program_ || last_ < 0) return -1;
  last_ = Search(*program_, text_, static_cast<size_t>(last_) + 1);
  return last_;
}

void Tsgrep::Clear() {
  program_.reset();
  text_.clear();
  have_text_ = false;
  last_ = -1;
  exhausted_ = false;
}

int Tsgrep::Search(const TsgrepProgram& program, std::string_view text, size_t from) {
  exhausted_ = false;
  if (!program.Ok() || program.ops.empty()) return -1;
  // Errors raised during matching go to ReportError with the "(error) " prefix.
  std::function<void(const std::string&)> report = [this](const std::string& m) { ReportError(m); };
  Matcher matcher(program.ops, text, budget_, report, skipping_);
  // Offsets where the pattern cannot begin are skipped without trying it;
  // the result is the same, only cheaper.
  const TsgrepOp* first =
      skipping_ && program.ops[0].next >= 0 ? &program.ops[program.ops[0].next] : nullptr;
  const std::string_view prefix = skipping_ ? std::string_view(program.prefix) : std::string_view();
  const bool one_char = skipping_ && program.starts_nonempty;
  auto can_begin = [&](unsigned char c) {
    return (program.first_set[c >> 6] >> (c & 63)) & 1u;
  };
  // The loop runs up to text.size() inclusive, so a pattern that can match empty text can still
  // match at the end.
  for (size_t start = from; start <= text.size(); ++start) {
    // A leading "@n" allows only offset n: earlier starts jump to it, and later ones end the
    // search.
    if (first && first->kind == '@' && !first->negated) {  // only one offset can match
      if (static_cast<long long>(start) > first->i1) return -1;
      if (static_cast<long long>(start) < first->i1) start = static_cast<size_t>(first->i1);
      if (start > text.size()) return -1;
    }
    // With a literal prefix, the search jumps to the prefix's next occurrence; if there is none,
    // nothing later can match.
    if (!prefix.empty()) {
      size_t at = text.find(prefix, start);
      if (at == std::string_view::npos) return -1;
      start = at;
    } else if (one_char) {
      while (start < text.size() && !can_begin(static_cast<unsigned char>(text[start]))) ++start;
      if (start >= text.size()) return -1;
    }
    // Outputs are handed on only for the offset that matched.
    if (matcher.MatchAt(start)) {
      if (on_output_)
        for (const auto& out : matcher.outputs()) on_output_(out);
      return static_cast<int>(start);
    }
    // A spent budget ends the whole search with -1, and exhausted_ lets the caller tell this apart
    // from no match.
    if (matcher.exhausted()) {
      exhausted_ = true;
      return -1;
    }
  }
  return -1;
}

// One line per op: kind, index, "-" if negated and "*" if repeated, then next, sub, alt and up
// links, I1, I2 and the text.
void Tsgrep::Dump_Oplist(std::vector<std::string>& lines) const {
  if (!program_) return;
  const auto& ops = program_->ops;
  for (size_t i = 0; i < ops.size(); ++i) {
    const TsgrepOp& o = ops[i];
    char buf[160];
    std::snprintf(buf, sizeof buf, "%1s %3d)%1s%1s [%3d,%3d,%3d,%3d] I1=%4d I2=%4d S=",
                  std::string(1, o.kind).c_str(), static_cast<int>(i), o.negated ? "-" : "",
                  o.repeated ? "*" : "", o.next, o.sub, o.alt, o.up, o.i1, o.i2);
    lines.push_back(std::string(buf) + "\"" + o.text + "\"");
  }
}

}  // namespace quill
