// General string utilities.
#include "message/codecs.h"

#include <stdexcept>

namespace quill {

// Returns text with every occurrence of oldText replaced; an empty oldText returns text unchanged.
std::string ReplaceAllText(std::string_view text, std::string_view oldText,
                           std::string_view newText) {
  std::string s(text);
  if (oldText.empty()) return s;
  // When newText contains oldText, a search again over the result would never end, so a single
  // left-to-right pass is made over the original.
  if (newText.find(oldText) != std::string_view::npos) {
    std::string out;
    size_t pos = 0;
    while (true) {
      size_t hit = s.find(oldText, pos);
      if (hit == std::string::npos) break;
      out.append(s, pos, hit - pos);
      out.append(newText);
      pos = hit + oldText.size();
    }
    out.append(s, pos, std::string::npos);
    return out;
  }
  // Replacing "ab" with "" in "aabb" gives "ab" at hit 1, then the new "ab" at 0 is found and
  // removed as well, leaving "".
  size_t hit = s.find(oldText);
  while (hit != std::string::npos) {
    s.replace(hit, oldText.size(), newText);
    // Searching again from the start: a replacement can join pieces into a
    // new occurrence before the current position.
    size_t from = hit >= oldText.size() ? hit - oldText.size() + 1 : 0;
    hit = s.find(oldText, from);
  }
  return s;
}

// Each line is split into pieces of at most width characters, each cut just after the last
// separator that fits; the separator stays at the end of its piece. A width below 1 counts as 1.
void WrapAtSeparators(std::vector<std::string>& lines, int width) {
  if (width < 1) width = 1;
  const size_t w = static_cast<size_t>(width);
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& original : lines) {
    // CR LF inside a line turns into a space first, so embedded breaks also count as separators.
    std::string line = ReplaceAllText(original, "\r\n", " ");
    std::string_view rest(line);
    while (rest.size() > w) {
      size_t brk = 0;  // 1-based
      for (size_t p = w; p >= 1; --p) {
        char c = rest[p - 1];
        if (c == ' ' || c == ',' || c == '.' || c == '-' || c == '\t') {
          brk = p;
          break;
        }
      }
      if (brk == 0) break;  // no separator: the line stays long
      out.emplace_back(rest.substr(0, brk));
      rest = rest.substr(brk);
    }
    out.emplace_back(rest);
  }
  lines = std::move(out);
}

// Throws std::out_of_range on empty text instead of returning a character.
char LastChar(std::string_view text) {
  if (text.empty()) throw std::out_of_range("String ist leer");
  return text.back();
}

// Empty text gives just the character; otherwise it is added only when text does not already end
// with it.
std::string EnsureTrailingChar(std::string_view text, char ch) {
  if (text.empty()) return std::string(1, ch);
  std::string s(text);
  if (s.back() != ch) s += ch;
  return s;
}

// Only the space character is removed here, not tabs, unlike TrimBlanks.
std::string TrimSpaces(std::string_view t) { return TrimSpacesLeft(TrimSpacesRight(t)); }
std::string TrimSpacesLeft(std::string_view t) {
  size_t b = 0;
  while (b < t.size() && t[b] == ' ') ++b;
  return std::string(t.substr(b));
}
std::string TrimSpacesRight(std::string_view t) {
  size_t e = t.size();
  while (e > 0 && t[e - 1] == ' ') --e;
  return std::string(t.substr(0, e));
}
std::string RemoveSpaces(std::string_view t) {
  std::string s;
  for (char c : t)
    if (c != ' ') s += c;
  return s;
}
std::string UnderscoresToSpaces(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

}  // namespace quill
