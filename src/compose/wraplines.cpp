// Word wrapping of a list of lines for quoting and sending.
#include <algorithm>

#include "compose/mailroutines.h"

namespace quill::compose {

namespace {

bool Isblank(char c) { return c == ' ' || c == '\t'; }

// Positions of the blanks and tabs a line may be broken after: not the first
// character, and not inside a stretch that opens with a double quote or an
// apostrophe and closes with the same character later in the line. A quote
// character without its partner (as in "geht's") is ordinary text.
std::vector<size_t> Breakpoints(const std::string& line) {
  std::vector<size_t> points;
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"' || c == '\'') {
      size_t close = line.find(c, i + 1);
      if (close != std::string::npos) {
        i = close + 1;
        continue;
      }
    } else if (Isblank(c) && i > 0) {
      points.push_back(i);
    }
    ++i;
  }
  return points;
}

void Wrapline(const std::string& line, size_t width, TLines& out) {
  const std::vector<size_t> points = Breakpoints(line);
  size_t next = 0;  // first break point not yet behind `start`
  size_t start = 0;
  while (line.size() - start > width) {
    while (next < points.size() && points[next] <= start) ++next;
    // The last break point within the width; without one, the first after
    // it, so that a word longer than the width ends its own line unbroken.
    size_t at = std::string::npos;
    while (next < points.size() && points[next] - start < width) at = points[next++];
    if (at == std::string::npos) {
      if (next == points.size()) break;
      at = points[next++];
    }
    // A run of blanks stays together at the end of the broken line; blanks
    // that only end the line are no reason to break.
    while (at + 1 < line.size() && Isblank(line[at + 1])) ++at;
    if (at + 1 >= line.size()) break;
    out.push_back(line.substr(start, at + 1 - start));
    start = at + 1;
  }
  out.push_back(line.substr(start));
}

}  // namespace

void Wrapatblanks(TLines& lines, int width) {
  const size_t w = static_cast<size_t>(std::max(1, width));
  TLines out;
  out.reserve(lines.size());
  for (const std::string& entry : lines) {
    // An entry holding line breaks (a "%n%" placeholder) counts as the
    // lines it shows, a final break included.
    size_t begin = 0;
    for (size_t i = 0; i <= entry.size(); ++i) {
      if (i < entry.size() && entry[i] != '\r' && entry[i] != '\n') continue;
      Wrapline(entry.substr(begin, i - begin), w, out);
      if (i < entry.size() && entry[i] == '\r' && i + 1 < entry.size() && entry[i + 1] == '\n')
        ++i;
      begin = i + 1;
    }
  }
  lines.swap(out);
}

}  // namespace quill::compose
