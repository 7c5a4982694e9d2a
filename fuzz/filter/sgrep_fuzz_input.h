#pragma once
// One fuzz input for the pattern engine: the pattern up to the first line
// break, the text after it. Shared by the fuzz target and the regression
// test that replays kept crash inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/sgrep.h"

namespace quill::fuzz {

inline void RunSgrepInput(const uint8_t* data, size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  size_t nl = all.find('\n');
  std::string_view pattern = all.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? std::string_view() : all.substr(nl + 1);

  Tsgrep g;
  g.SetStepBudget(200'000);
  size_t sink = 0;
  g.SetErrorCallback([&](const std::string& m) { sink += m.size(); });
  g.SetOutputCallback([&](const std::string& m) { sink += m.size(); });
  bool ok = g.SetPattern(pattern);
  std::vector<std::string> lines;
  g.Dump_Oplist(lines);
  int first = g.Matchfirst(text);
  bool exhausted = g.Exhausted();
  int n = 0;
  for (int at = first; at >= 0 && n < 8; at = g.Matchnext(), ++n) {
    if (at > static_cast<int>(text.size())) std::abort();
  }
  if (!ok && first >= 0) std::abort();  // a pattern that does not compile never matches

  // A program compiled once and reused gives the same answer as compiling anew.
  auto program = TsgrepProgram::Compile(pattern);
  Tsgrep h;
  h.SetStepBudget(200'000);
  bool again = h.Execute(*program, text);
  if (!exhausted && !h.Exhausted() && again != (first >= 0)) std::abort();

  // Skipping offsets where the pattern cannot begin never changes the match.
  Tsgrep slow;
  slow.SetStepBudget(200'000);
  slow.SetCandidateSkipping(false);
  slow.SetProgram(program);
  int plain = slow.Matchfirst(text);
  if (!exhausted && !slow.Exhausted() && plain != first) std::abort();
}

}  // namespace quill::fuzz
