/*
 * Keeps the link collection as a plain list of strings. Loadlinks and Savelinks move it to and
 * from a CRLF text file in the settings directory, and the other functions edit the list in
 * memory. Importbookmarks pulls anchor targets out of bookmark HTML, and Exportpage writes the
 * list back as an escaped page.
 */
#include "reader/linklist.h"

#include <algorithm>

#include "compose/mailroutines.h"
#include "compose/product.h"
#include "platform/files.h"

namespace quill::reader {

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

bool Startsnocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> Loadlinks(const std::string& settingsdir) {
  std::string data;
  if (!ReadWholeFile(IncludeTrailingSlash(settingsdir) + std::string(kLinkfile), data))
    return {product::kHomepage};
  // Blank lines at the end are then dropped, so a file ending in line breaks adds no empty
  // entries.
  std::vector<std::string> links = compose::Splittextlines(data);
  while (!links.empty() && links.back().empty()) links.pop_back();
  return links;
}

bool Savelinks(const std::string& settingsdir, const std::vector<std::string>& links) {
  std::string data;
  // Each entry ends with CRLF, the last one too.
  for (const auto& l : links) data += l + "\r\n";
  return WriteFileAtomic(IncludeTrailingSlash(settingsdir) + std::string(kLinkfile), data);
}

std::vector<std::string> Importbookmarks(std::string_view filetext) {
  std::vector<std::string> lines = compose::Splittextlines(filetext);
  // A stable sort on the lowercased text keeps lines that differ only in case in their file order,
  // so unique below keeps the first of them.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
  lines.erase(std::unique(lines.begin(), lines.end(),
                          [](const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }),
              lines.end());
  const std::string text = compose::Jointextlines(lines);
  // Lower changes only A to Z, so lower has the same length as text, and a position found in one
  // is valid in the other.
  const std::string lower = Lower(text);
  static constexpr std::string_view kAnchor = "<a href=\"";
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = lower.find(kAnchor, pos)) != std::string::npos) {
    const size_t start = pos + kAnchor.size();
    const size_t end = text.find('"', start);
    if (end == std::string::npos) break;
    // An anchor left open at its line's end names no link; the search goes
    // on from its line, so the next anchor is not swallowed.
    const size_t eol = text.find_first_of("\r\n", start);
    // eol is npos when no break follows, which is never below end.
    if (eol < end) {
      pos = eol;
      continue;
    }
    // An empty href is skipped.
    if (end > start) out.push_back(text.substr(start, end - start));
    pos = end + 1;
  }
  return out;
}

std::string Exportpage(const std::vector<std::string>& links) {
  std::string page =
      "<html>\r\n <head>\r\n   <title>Quillpost Linksammlung</title>\r\n </head>\r\n <body>\r\n"
      "   <h1>Quillpost Linksammlung</h1>\r\n";
  for (const auto& l : links) page += "<a href=\"" + Escape(l) + "\">" + Escape(l) + "</a><br>\r\n";
  page += "  </body>\r\n</html>\r\n";
  return page;
}

int Extendlinks(std::vector<std::string>& links, const std::vector<int>& selected, std::string domain) {
  if (domain.empty()) return 0;
  if (domain.back() != '/') domain += '/';
  int changed = 0;
  for (int i : selected) {
    // Indices outside the list are ignored.
    if (i < 0 || static_cast<size_t>(i) >= links.size()) continue;
    std::string& l = links[static_cast<size_t>(i)];
    if (Startsnocase(l, "http://") || Startsnocase(l, "https://") || Startsnocase(l, "ftp://")) continue;
    l = domain + l;
    ++changed;
  }
  return changed;
}

int Removeduplicates(std::vector<std::string>& links) {
  int removed = 0;
  for (size_t i = 1; i < links.size();) {
    // Exact comparison with every earlier entry. Example: ["a","b","a","c"]: at i=2 "a" is found
    // earlier, "c" moves into its place and the list shrinks. i stays 2, so the moved "c" is
    // checked too, giving ["a","b","c"] with 1 removed.
    if (std::find(links.begin(), links.begin() + static_cast<long>(i), links[i]) != links.begin() + static_cast<long>(i)) {
      links[i] = links.back();
      links.pop_back();
      ++removed;
    } else {
      ++i;
    }
  }
  return removed;
}

// Plain byte order: all upper-case ASCII letters sort before the lower-case ones.
void Sortlinks(std::vector<std::string>& links) { std::sort(links.begin(), links.end()); }

}  // namespace quill::reader
