/*
 * Case-insensitive comparison and line splitting for program text, both working on raw bytes.
 */
#include "platform/text.h"

namespace quill {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    // Only A to Z are folded; bytes from 0x80 up must match exactly.
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> SplitFileLines(std::string_view data) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t nl = data.find('\n', start);
    size_t end = nl == std::string_view::npos ? data.size() : nl;
    // Examples: "a\r\nb" gives "a","b"; "a\n" gives "a"; "\n" gives one empty line; "" gives none;
    // "a\r\r\n" keeps one CR, giving "a\r".
    size_t stop = end > start && data[end - 1] == '\r' ? end - 1 : end;
    lines.emplace_back(data.substr(start, stop - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace quill
