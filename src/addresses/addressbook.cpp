#include "addresses/addressbook.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/text.h"

namespace quill {

namespace {

std::string Folded(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

}  // namespace

bool Loadaddressbook(const std::string& path, std::vector<std::string>& entries) {
  std::string data;
  entries.clear();
  if (!ReadWholeFile(path, data)) return false;
  entries = SplitFileLines(data);
  return true;
}

void Sortaddressbook(std::vector<std::string>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return Folded(a) < Folded(b); });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const std::string& a, const std::string& b) { return SameText(a, b); }),
                entries.end());
}

bool Saveaddressbook(const std::string& path, const std::vector<std::string>& entries) {
  std::string data;
  for (const auto& e : entries) data += e + "\r\n";
  return WriteFileAtomic(path, data);
}

bool Addifabsent(const std::string& path, const std::string& entry, bool* saved) {
  std::vector<std::string> entries;
  Loadaddressbook(path, entries);
  if (saved) *saved = true;
  for (const auto& e : entries)
    if (SameText(e, entry)) return true;
  entries.push_back(entry);
  Sortaddressbook(entries);
  const bool ok = Saveaddressbook(path, entries);
  if (saved) *saved = ok;
  return false;
}

}  // namespace quill
