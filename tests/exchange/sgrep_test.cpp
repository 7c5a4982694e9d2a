/*
 * Exercises the Tsgrep pattern matcher through its public calls: SetPattern compiles a pattern,
 * Matchfirst and Matchnext return match offsets, Execute compiles and matches in one call, and
 * callbacks receive error messages and the text of output directives. Tables of pattern, text and
 * expected result drive most tests, and each case gets a fresh matcher so no state carries over. A
 * second matcher with candidate skipping turned off checks that the optimisation never changes an
 * offset. Further tests build op lists by hand for TsgrepProgram::CheckLinks, pin the dump format,
 * and check that the step budget, reported by Exhausted, bounds hostile patterns and deep nesting.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchange/sgrep.h"

using namespace quill;

namespace {

// One table row: a pattern, the text it is searched in, and the offset Matchfirst must return.
struct Found {
  const char* pattern;
  std::string text;
  int offset;  // first match, -1 for none
};

// Every item kind, the blank rule, anchors, binding of "|" and "&".
const Found kFound[] = {
    {"abc", "xxabc", 2},
    {"Subject: x", "Subject:x", 0},           // blanks between items are ignored
    {"Subject: x", "Subject: x", -1},
    {"Subject:[ ]x", "Subject: x", 0},
    {"Subject:\" \"x", "Subject: x", 0},
    {"Subject:\\ x", "Subject: x", 0},
    {"@0From:", "From: a", 0},
    {"@0From:", "xFrom: a", -1},
    {"@2b", "abb", 2},
    {"a@-1", "ba", 1},
    {"a@-1", "ab", -1},
    {"@-3b", "abc", 1},
    {"\"b c\"", "ab c", 1},
    {"\"a\\\"b\"", "xa\"b", 1},                // escaped quote inside quotes
    {"[a-c]x", "dxbx", 2},
    {"[-a-c]x", "axdx", 2},                    // "-" first negates
    {"[a\\-]x", "-x", 0},
    {"[\\x41-\\x43]", "zB", 1},
    {"?b", "ab", 0},
    {"?", "", -1},
    {"%n%n", "ab12", 2},
    {"%a", "12b", 2},
    {"%x", "..z", 2},
    {"%w", "ab\tc", 2},
    {"%-n", "12a", 2},
    {"%-w", "\t x", 2},
    {"a%Nb", "a123b", 0},
    {"a%Nb", "a1x3b", -1},
    {"a%-Ab", "a12b", 0},
    {"a%Xb", "a1-b", -1},
    {"%Wx", "  x", 0},
    {"a*c", "abbbc", 0},
    {"a*c", "abbb", -1},
    {"{2}a", "baa", 1},
    {"{3}a", "aa", -1},
    {"{2:3}ab", "aab", 0},
    {"b{:2}a c", "bc", 0},
    {"b{1:}a c", "baaaac", 0},
    {"b{1:}a c", "bc", -1},
    {"{2}(ab)c", "xababc", 1},
    {"ab|cd", "acd", 0},                       // the bar binds b and c only
    {"ab|cd", "abd", 0},
    {"ab|cd", "ab", -1},
    {"(ab)|(cd)", "xcd", 1},
    {"a|b|c", "xc", 1},
    {"a&b", "ab", 0},
    {"{2}a|b", "b", 0},                        // a repeated item counts as one
    {"{2}a|b", "aa", 0},
    {"(\"a\"|\"ab\")c", "abc", -1},            // a branch once chosen is kept
    {"(\"ab\"|\"a\")c", "abc", 0},
    {"\\x41\\66\\0103\\t", "ABC\t", 0},        // hex, decimal, octal, tab
    {"\\x", "x", 0},
    {"\\q", "q", 0},
    {"", "abc", 0},
    {"()x", "x", 0},
};

TEST(Sgrep, FindsTheFirstMatchOfEveryItemKind) {
  for (const auto& c : kFound) {
    Tsgrep g;
    std::string errors;
    g.SetErrorCallback([&](const std::string& m) { errors += m; });
    // The collected error text is printed, and the loop stops at the first pattern that fails to
    // compile.
    ASSERT_TRUE(g.SetPattern(c.pattern)) << c.pattern << " " << errors;
    EXPECT_EQ(g.Matchfirst(c.text), c.offset) << c.pattern << " in " << c.text;
    // Execute returns only whether a match exists, so it is compared with offset >= 0 rather than
    // with the offset itself.
    EXPECT_EQ(g.Execute(c.pattern, c.text), c.offset >= 0) << c.pattern;
    // No small case may run out of the step budget, because then a -1 would come from the budget
    // and not from the text.
    EXPECT_FALSE(g.Exhausted()) << c.pattern;
    Tsgrep every_offset;  // jumping to candidate offsets must not change the result
    every_offset.SetCandidateSkipping(false);
    ASSERT_TRUE(every_offset.SetPattern(c.pattern));
    EXPECT_EQ(every_offset.Matchfirst(c.text), c.offset) << c.pattern;
  }
}

// Repeats try the fewest items first: with "a*b!S" on "xaXbXb" the star stops before the first b,
// so the reported span is "aXb", not "aXbXb". With "{1:3}a b!S" on "aaab", one a is followed by
// another a instead of b, so the repeat grows to three and the span becomes "aaab".
TEST(Sgrep, RepeatsAreShortestFirstAndOutputsReportTheMatch) {
  struct Case {
    const char* pattern;
    std::string text;
    std::vector<std::string> out;
  } cases[] = {
      {"a*b!S", "xaXbXb", {"aXb"}},
      {"a%N!S", "a123", {"a"}},
      {"{1:3}a!S", "aaa", {"a"}},
      {"{1:3}a b!S", "aaab", {"aaab"}},
      {"b*!S@-1", "abcd", {"bcd"}},
      {"!Ac!B!S!T", "abcd", {"2", "3", "c", "abc"}},
      {"a*!S b", "axxb", {"axx"}},  // directives on paths given up are not reported
  };
  for (const auto& c : cases) {
    Tsgrep g;
    std::vector<std::string> out;
    g.SetOutputCallback([&](const std::string& s) { out.push_back(s); });
    ASSERT_TRUE(g.SetPattern(c.pattern)) << c.pattern;
    // Only the existence of a match is checked; the subject here is the strings reported through
    // the output callback.
    EXPECT_GE(g.Matchfirst(c.text), 0) << c.pattern;
    EXPECT_EQ(out, c.out) << c.pattern;
  }
}

TEST(Sgrep, MatchnextWalksEveryMatch) {
  Tsgrep g;
  ASSERT_TRUE(g.SetPattern("ab"));
  std::vector<int> offsets;
  // Matchnext continues the search begun by Matchfirst on the same text: "abxabab" yields 0, 3 and
  // 5, then -1.
  for (int o = g.Matchfirst("abxabab"); o >= 0; o = g.Matchnext()) offsets.push_back(o);
  EXPECT_EQ(offsets, (std::vector<int>{0, 3, 5}));
  // Once the matches are exhausted, further calls keep returning -1.
  EXPECT_EQ(g.Matchnext(), -1);
  // Clear drops the compiled pattern, so the next Matchfirst has nothing to match.
  g.Clear();
  EXPECT_EQ(g.Matchfirst("ab"), -1);  // no pattern set
}

// Each broken pattern gives exactly one message at compile time, prefixed "(error) ", and the
// matcher then finds nothing.
TEST(Sgrep, EveryCompileErrorReachesTheCallbackAndNeverMatches) {
  struct Case {
    const char* pattern;
    const char* error;
  } cases[] = {
      {"\"abc", "Parse_Quote: no close quote (\") \"abc\""},
      {"x[ab", "Parse_Quote: no close quote (]) \"ab\""},
      {"\"ab\\", "Parse_Quote: no close quote (\") \"ab\\\""},
      {"{x}a", "Parse_Number: number not found"},
      {"{:}a", "Parse_Number: number not found"},
      {"a@", "Parse_Number: number not found"},
      {"{2a", "Parse_Repeat: close bracket not found"},
      {"{-1}a", "Parse_Repeat: invalid repeat factor: -1 -1"},
      {"{1:-2}a", "Parse_Repeat: invalid repeat factor: 1 -2"},
      {"{3:2}a", "Parse_Repeat: invalid repeat factor: 3 2"},
      {"a\\", "Parse_Slash: no character after slash"},
      {"a%", "Parse_SpecialSpan: no spanning definition character after \"%\""},
      {"a%-", "Parse_SpecialSpan: no spanning definition character after \"%\""},
      {"%q", "Parse_SpecialSpan: unknown spanning definition character \"q\""},
      {"!Q", "Parse_Opcode: invalid output directive"},
      {"a!", "Parse_Opcode: invalid output directive"},
      {"(a", "Sort_SubExpr: unmatched parentheses"},
      {"a)b", "Sort_SubExpr: unmatched parentheses"},
      {"|a", "Sort_Branches: invalid branch at 1"},
      {"a|", "Sort_Branches: invalid branch at 2"},
      {"a||b", "Sort_Branches: invalid branch at 2"},
      {"(a|)", "Sort_Branches: invalid branch at 3"},
      {"a{2}", "Sort_Repeat: invalid repeat code at 2"},
      {"({2})", "Sort_Repeat: invalid repeat code at 2"},
      {"{2}|a", "Sort_Repeat: invalid repeat code at 1"},
  };
  for (const auto& c : cases) {
    Tsgrep g;
    std::vector<std::string> errors;
    g.SetErrorCallback([&](const std::string& m) { errors.push_back(m); });
    EXPECT_FALSE(g.SetPattern(c.pattern)) << c.pattern;
    ASSERT_EQ(errors.size(), 1u) << c.pattern;
    EXPECT_EQ(errors[0], std::string("(error) ") + c.error) << c.pattern;
    // The text holds the broken patterns' own characters, so a match would mean the failed compile
    // left a usable program behind.
    EXPECT_EQ(g.Matchfirst("a{2}|()[ab\"abc"), -1) << c.pattern;
    EXPECT_FALSE(g.Execute(c.pattern, "aaaa|b")) << c.pattern;
    // Two messages in all: the failed Matchfirst added none, and the compile inside Execute added
    // one.
    EXPECT_EQ(errors.size(), 2u) << c.pattern;  // reported again on every use
  }
}

TEST(Sgrep, BrokenOpListsAreRefused) {
  // Builds one op with its kind and its three link indices next, sub and alt; -1 means no link.
  auto op = [](char kind, int next = -1, int sub = -1, int alt = -1) {
    TsgrepOp o;
    o.kind = kind;
    o.next = next;
    o.sub = sub;
    o.alt = alt;
    return o;
  };
  struct Case {
    std::vector<TsgrepOp> ops;
    const char* error;
  } cases[] = {
      {{op('c')}, "Parse_Begin: list head is not tag 0"},
      {{op('^', 1), op('c', 1)}, "Sort_SubExpr: circular reference at 1"},
      {{op('^', 1), op('c', 7)}, "Sort_SubExpr: invalid op index 1"},
      {{op('^', 1), op('(', -1, 1)}, "Sort_SubExpr: circular reference at 1"},
      {{op('^', 1), op('|', -1, 2, 2), op('c')}, "Sort_Branches: circular reference at 1"},
      {{op('^', 1), op('|', -1, 2, 9), op('c')}, "Sort_Branches: invalid branch at 1"},
      {{op('^', 1), op('|', -1, 2), op('c')}, "Sort_Branches: invalid branch at 1"},
      {{op('^', 1), op('{', -1, 1)}, "Sort_Repeat: circular reference at 1"},
      {{op('^', 1), op('{', -1, 5)}, "Sort_Repeat: invalid repeat code at 1"},
      {{op('^', 1), op('{')}, "Sort_Repeat: invalid repeat code at 1"},
  };
  // CheckLinks is static and needs only the op vector; it returns the first link fault as text.
  for (const auto& c : cases) EXPECT_EQ(TsgrepProgram::CheckLinks(c.ops), c.error);

  // Operations the search does not know are reported, not run.
  TsgrepProgram p;
  // Both lists are well linked but fail when run: kind 'Z' is unknown, and "Q" names no output
  // directive.
  p.ops = {op('^', 1), op('Z')};
  TsgrepOp bad_output = op('!');
  bad_output.text = "Q";
  TsgrepProgram q;
  q.ops = {op('^', 1), bad_output};
  Tsgrep g;
  std::vector<std::string> errors;
  g.SetErrorCallback([&](const std::string& m) { errors.push_back(m); });
  EXPECT_FALSE(g.Execute(p, "a"));
  EXPECT_FALSE(g.Execute(q, ""));
  // Only the first and last messages are pinned, so more may come between them.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors.front(), "(error) Eval_List: unknown opcode: Z");
  EXPECT_EQ(errors.back(), "(error) Eval_Output: invalid output directive \"Q\"");
}

TEST(Sgrep, DumpShowsOneLinePerOperation) {
  Tsgrep g;
  // The bar binds the repeated set and the span, and the head's first field, 3, points at the bar
  // op. "%N" is stored as class "n" with bounds 0 and 32767.
  ASSERT_TRUE(g.SetPattern("{2:3}[-ab]|%N"));
  std::vector<std::string> lines;
  g.Dump_Oplist(lines);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "^   0)   [  3, -1, -1, -1] I1=   0 I2=   0 S=\"\"");
  EXPECT_EQ(lines[1], "{   1)   [ -1,  2, -1,  3] I1=   2 I2=   3 S=\"\"");
  EXPECT_EQ(lines[2], "[   2)-  [ -1, -1, -1,  1] I1=   0 I2=   0 S=\"-ab\"");
  EXPECT_EQ(lines[3], "|   3)   [ -1,  1,  4, -1] I1=   0 I2=   0 S=\"\"");
  EXPECT_EQ(lines[4], "%   4) * [ -1, -1, -1,  3] I1=   0 I2=32767 S=\"n\"");
}

// Hostile patterns end within the step budget and count as no match; an
// ordinary search over the same text is untouched by the budget.
TEST(Sgrep, HostilePatternsStayBounded) {
  // 100 KiB of 'a' and no z, so every hostile pattern must fail, and its nested repeats would
  // backtrack over this text at length without the budget.
  std::string header(100 * 1024, 'a');
  for (const char* hostile : {"***z", "{:32767}({:32767}(*))z", "%A%A%X*%N z",
                              "{1000000000}(@0)z", "(((a|*)*)*)z"}) {
    Tsgrep g;
    ASSERT_TRUE(g.SetPattern(hostile)) << hostile;
    // A -1 here covers both a real miss and a search cut off by the budget.
    EXPECT_EQ(g.Matchfirst(header), -1) << hostile;
  }
  Tsgrep g;
  EXPECT_FALSE(g.Execute("***z", header));
  // The plain miss of "***z" on this text comes from the budget, as Exhausted shows.
  EXPECT_TRUE(g.Exhausted());
  header += "Subject: hallo";
  // A normal pattern on the same long text still matches, and Exhausted reflects only this latest
  // search.
  EXPECT_TRUE(g.Execute("Subject:*o@-1", header));
  EXPECT_FALSE(g.Exhausted());

  // Deeply nested groups neither overflow the stack while compiling nor
  // while searching.
  std::string deep = std::string(20000, '(') + "a" + std::string(20000, ')');
  // Twenty thousand nesting levels compile; the search then ends with the budget used up and not
  // with a deep recursion.
  ASSERT_TRUE(g.SetPattern(deep));
  EXPECT_EQ(g.Matchfirst("ba"), -1);
  EXPECT_TRUE(g.Exhausted());
  std::string shallow = std::string(100, '(') + "a" + std::string(100, ')');
  // A hundred levels stay within the budget and find the a at offset 1.
  EXPECT_TRUE(g.Execute(shallow, "ba"));
}

}  // namespace
