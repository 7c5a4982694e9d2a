#pragma once
// Small text helpers of the core (program text, Windows-1252 bytes).
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Equal ignoring ASCII letter case (umlauts are compared as they are).
bool SameText(std::string_view a, std::string_view b);

// The lines of a file's text: split at LF, one CR before it dropped; a last
// line without a break is a line, a final break adds no empty line.
std::vector<std::string> SplitFileLines(std::string_view data);

}  // namespace quill
