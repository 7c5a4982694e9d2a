/*
 * Implements the TIniFile settings file as a list of text lines. Each read loads the file, or the
 * batch copy, and searches it with FindSection and FindKey. Each write edits the list and hands it
 * to Store, which rewrites the whole file. Between BeginUpdate and EndUpdate, Load and Store use
 * the mutable batch_ copy instead: loaded_ tells whether the copy is filled, and dirty_ tells
 * whether EndUpdate must write it.
 */
#include "config/inifile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/files.h"

namespace quill {

namespace {

}  // namespace

// Strips every byte up to and including the space from both ends, so tabs and CR go as well. The
// unsigned cast keeps bytes from 0x80 up. Example: "\t x=1 \r" gives "x=1".
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool TryStrToInt(const std::string& text, int& value) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  int base = 10;
  size_t pos = 0;
  bool neg = false;
  // The sign comes off before the "$" or "0x" prefix. So "-$1F" selects base 16, strtoll reads
  // "1F" as 31, and the result is -31.
  if (t[pos] == '-' || t[pos] == '+') {
    neg = t[pos] == '-';
    ++pos;
  }
  if (pos < t.size() && t[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < t.size() && t[pos] == '0' && (t[pos + 1] == 'x' || t[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  if (pos >= t.size()) return false;
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(t.c_str() + pos, &end, base);
  if (errno != 0 || *end != '\0' || end == t.c_str() + pos) return false;
  // strtoll would accept a sign of its own, so a second sign after the first or after the prefix,
  // as in "--5" or "$-1", is refused.
  if (t[pos] == '-' || t[pos] == '+') return false;
  if (neg) v = -v;
  // The range is checked after negating, so "-2147483648" fits as INT_MIN while "2147483648"
  // fails.
  if (v < INT_MIN || v > INT_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

TIniFile::TIniFile(std::string path, unsigned create_mode)
    : path_(std::move(path)), create_mode_(create_mode) {}

bool TIniFile::Load(std::vector<std::string>& lines) const {
  // Inside a batch, the first Load fills batch_ from the file. Later calls return that copy,
  // including changes Store made to it, without reading the file.
  if (batching_ && loaded_) {
    lines = batch_;
    return true;
  }
  std::string data;
  if (!ReadWholeFile(path_, data)) {
    lines.clear();
    return false;
  }
  lines = SplitFileLines(data);
  if (batching_) {
    batch_ = lines;
    loaded_ = true;
  }
  return true;
}

bool TIniFile::Store(const std::vector<std::string>& lines) {
  if (batching_) {
    batch_ = lines;
    loaded_ = true;
    dirty_ = true;
    return true;
  }
  std::string data;
  for (const auto& l : lines) {
    data += l;
    data += "\r\n";
  }
  return WriteFileAtomic(path_, data, create_mode_);
}

bool TIniFile::FindSection(const std::vector<std::string>& lines, const std::string& section,
                           size_t& header, size_t& end) {
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = Trim(lines[i]);
    // A header needs a leading '[' and a ']'. The trimmed name between them is matched with
    // SameText, and the first matching section wins.
    if (t.size() >= 2 && t.front() == '[') {
      size_t close = t.find(']');
      if (close == std::string::npos) continue;
      if (SameText(Trim(t.substr(1, close - 1)), section)) {
        header = i;
        end = i + 1;
        while (end < lines.size()) {
          std::string u = Trim(lines[end]);
          // The body stops at any line starting with '[', even one without ']'. So end can take in
          // blank lines before the next header.
          if (!u.empty() && u.front() == '[') break;
          ++end;
        }
        return true;
      }
    }
  }
  return false;
}

bool TIniFile::FindKey(const std::vector<std::string>& lines, size_t begin, size_t end,
                       const std::string& key, size_t& at, std::string* value) {
  for (size_t i = begin; i < end; ++i) {
    const std::string& l = lines[i];
    // The key is the text before the first '=', so values may contain '='. Keys starting with ';'
    // are skipped, and the first match wins.
    size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string k = Trim(l.substr(0, eq));
    if (!k.empty() && k[0] == ';') continue;
    if (SameText(k, key)) {
      at = i;
      if (value) *value = Trim(l.substr(eq + 1));
      return true;
    }
  }
  return false;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  std::vector<std::string> lines;
  if (!Load(lines)) return def;
  size_t h, e, at;
  std::string v;
  if (!FindSection(lines, section, h, e) || !FindKey(lines, h + 1, e, key, at, &v)) return def;
  return v;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int def) const {
  int v;
  // The empty default makes a missing key fail TryStrToInt, so a missing key and a non-numeric
  // value both give def.
  return TryStrToInt(ReadString(section, key, ""), v) ? v : def;
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

bool TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  std::vector<std::string> lines;
  // Load's result is ignored. An unreadable file starts as an empty list, so the first write
  // creates the file.
  Load(lines);
  size_t h, e, at;
  if (!FindSection(lines, section, h, e)) {
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + section + "]");
    lines.push_back(key + "=" + value);
  } else if (FindKey(lines, h + 1, e, key, at, nullptr)) {
    lines[at] = key + "=" + value;
  } else {
    // New keys go after the section's last non-blank line.
    size_t pos = e;
    while (pos > h + 1 && Trim(lines[pos - 1]).empty()) --pos;
    // Example: "[A]", "x=1", "", "[B]" gives e = 3. pos steps back over the blank line to 2, so
    // "y=2" lands after "x=1" and the blank line still separates "[B]".
    lines.insert(lines.begin() + static_cast<long>(pos), key + "=" + value);
  }
  return Store(lines);
}

bool TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  return WriteString(section, key, std::to_string(value));
}

bool TIniFile::WriteBool(const std::string& section, const std::string& key, bool value) {
  return WriteString(section, key, value ? "1" : "0");
}

void TIniFile::BeginUpdate() {
  batching_ = true;
  dirty_ = false;
  loaded_ = false;
  batch_.clear();
}

bool TIniFile::EndUpdate() {
  if (!batching_) return true;
  // batching_ goes off before Store, so Store writes the file rather than the copy. A batch with
  // no writes writes nothing.
  batching_ = false;
  loaded_ = false;
  if (!dirty_) return true;
  dirty_ = false;
  return Store(batch_);
}

bool TIniFile::SectionExists(const std::string& section) const {
  std::vector<std::string> lines;
  size_t h, e;
  return Load(lines) && FindSection(lines, section, h, e);
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::vector<std::string> lines;
  size_t h, e, at;
  return Load(lines) && FindSection(lines, section, h, e) && FindKey(lines, h + 1, e, key, at, nullptr);
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::vector<std::string> keys, lines;
  size_t h, e;
  if (!Load(lines) || !FindSection(lines, section, h, e)) return keys;
  for (size_t i = h + 1; i < e; ++i) {
    size_t eq = lines[i].find('=');
    if (eq == std::string::npos) continue;
    std::string k = Trim(lines[i].substr(0, eq));
    if (!k.empty() && k[0] != ';') keys.push_back(k);
  }
  return keys;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> out, lines;
  Load(lines);
  for (const auto& l : lines) {
    std::string t = Trim(l);
    size_t close = t.find(']');
    if (t.size() >= 2 && t.front() == '[' && close != std::string::npos)
      out.push_back(Trim(t.substr(1, close - 1)));
  }
  return out;
}

bool TIniFile::EraseSection(const std::string& section) {
  std::vector<std::string> lines;
  size_t h, e;
  if (!Load(lines) || !FindSection(lines, section, h, e)) return true;
  // Removes the header and body through end, trailing blank lines included. A missing file or
  // section counts as success, with no write.
  lines.erase(lines.begin() + static_cast<long>(h), lines.begin() + static_cast<long>(e));
  return Store(lines);
}

bool TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  std::vector<std::string> lines;
  size_t h, e, at;
  if (!Load(lines) || !FindSection(lines, section, h, e) || !FindKey(lines, h + 1, e, key, at, nullptr))
    return true;
  lines.erase(lines.begin() + static_cast<long>(at));
  return Store(lines);
}

}  // namespace quill
