/*
 * Reads, sorts, merges and writes address book entries, and turns exported vCard, CSV and plain
 * lists into entries. Sortaddressbook is the common last step: entries are ordered by their
 * ASCII-lower-cased text with a stable sort, then neighbours that SameText finds equal are
 * collapsed so the first of each run stays. Addifabsent, Normalizeaddressbook and Mergeaddresses
 * all end in it. Readaddresslist picks a reader by the shape of the data and gives each found
 * address a name through Entry.
 */
#include "addresses/addressbook.h"

#include <algorithm>

#include "compose/mailroutines.h"
#include "message/codecs.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/text.h"

namespace quill {

namespace {

// Only A to Z are lowered; std::string compares bytes as unsigned char, so Windows-1252 letters
// above 0x7F sort after "z".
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
  // Cleared first, so a failed read leaves no entries.
  if (!ReadWholeFile(path, data)) return false;
  entries = SplitFileLines(data);
  return true;
}

void Sortaddressbook(std::vector<std::string>& entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) { return Folded(a) < Folded(b); });
  // std::unique only collapses neighbours, so it depends on the sort above having put entries that
  // differ only in ASCII case next to each other.
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const std::string& a, const std::string& b) { return SameText(a, b); }),
                entries.end());
}

bool Saveaddressbook(const std::string& path, const std::vector<std::string>& entries) {
  std::string data;
  // Every entry, the last included, ends in CR LF; no entries give an empty file.
  for (const auto& e : entries) data += e + "\r\n";
  return WriteFileAtomic(path, data);
}

bool Addifabsent(const std::string& path, const std::string& entry, bool* saved) {
  std::vector<std::string> entries;
  // An unreadable or missing file counts as empty, so the new entry alone is saved then.
  Loadaddressbook(path, entries);
  // Set to true before the search because an entry already present needs no save.
  if (saved) *saved = true;
  for (const auto& e : entries)
    if (SameText(e, entry)) return true;
  entries.push_back(entry);
  Sortaddressbook(entries);
  const bool ok = Saveaddressbook(path, entries);
  if (saved) *saved = ok;
  // False only means the entry was absent; whether its save worked is in *saved.
  return false;
}

}  // namespace quill

// ---- normal form and import ----

namespace quill {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Lead bytes below 0x80 stand alone, C2 to DF take one continuation byte, E0 to EF two, F0 to F4
// three; stray continuation bytes, C0, C1 and F5 and above fail. Pure ASCII passes.
bool Validutf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n;
    if (c < 0x80)
      n = 0;
    else if (c >= 0xC2 && c < 0xE0)
      n = 1;
    else if ((c & 0xF0) == 0xE0)
      n = 2;
    else if (c >= 0xF0 && c < 0xF5)
      n = 3;
    else
      return false;
    for (int k = 1; k <= n; ++k)
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(n) + 1;
  }
  return true;
}

std::string Entry(const std::string& name, const std::string& address) {
  // An empty name still gives the quotes: "\"\" <a@b>".
  return "\"" + TrimBlanks(name) + "\" <" + TrimBlanks(address) + ">";
}

// vCard values escape "\\", ",", ";" and line breaks (RFC 6350, 3.4).
std::string Vcardvalue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      const char n = v[++i];
      out += (n == 'n' || n == 'N') ? ' ' : n;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::vector<std::string> Readvcards(const std::vector<std::string>& rawlines) {
  // Unfolding: a line that begins with a blank or a tab continues the one before.
  std::vector<std::string> lines;
  for (const auto& l : rawlines) {
    // Exactly one leading blank or tab is removed; such a line before any other starts a line of
    // its own.
    if (!l.empty() && (l[0] == ' ' || l[0] == '\t') && !lines.empty())
      lines.back() += l.substr(1);
    else
      lines.push_back(l);
  }
  std::vector<std::string> out;
  std::string fn, n;
  std::vector<std::string> mails;
  for (const auto& l : lines) {
    const size_t colon = l.find(':');
    if (colon == std::string::npos) continue;
    // "item1.EMAIL;TYPE=INTERNET:a@b" is lowered, cut at ";" and then after the group's ".",
    // giving "email".
    std::string prop = Lower(l.substr(0, colon));
    const std::string value = l.substr(colon + 1);
    const size_t semi = prop.find(';');
    if (semi != std::string::npos) prop.erase(semi);
    const size_t dot = prop.find('.');
    if (dot != std::string::npos) prop.erase(0, dot + 1);  // a group name ("item1.email")
    // Each BEGIN starts a fresh card; a card without END adds nothing, since entries are made only
    // at END.
    if (prop == "begin") {
      fn.clear();
      n.clear();
      mails.clear();
    } else if (prop == "fn") {
      fn = Vcardvalue(value);
    } else if (prop == "n") {
      // Family;Given;Additional;Prefix;Suffix
      std::vector<std::string> parts;
      std::string cur;
      for (size_t i = 0; i < value.size(); ++i) {
        // Escapes are kept with their backslash so an escaped ";" does not split a part;
        // Vcardvalue removes them per part.
        if (value[i] == '\\' && i + 1 < value.size()) {
          cur += value[i];
          cur += value[++i];
        } else if (value[i] == ';') {
          parts.push_back(Vcardvalue(cur));
          cur.clear();
        } else {
          cur += value[i];
        }
      }
      parts.push_back(Vcardvalue(cur));
      // "Doe;Jane;;;" gives "Jane Doe"; a value with no ";" gives just the family name.
      n = TrimBlanks((parts.size() > 1 ? parts[1] + " " : std::string()) + parts[0]);
    } else if (prop == "email") {
      std::string m = TrimBlanks(Vcardvalue(value));
      // The prefix is removed whatever its case; the address keeps its own.
      if (Lower(m).rfind("mailto:", 0) == 0) m.erase(0, 7);
      if (!m.empty()) mails.push_back(m);
    } else if (prop == "end") {
      const std::string name = fn.empty() ? n : fn;
      // A card with several EMAIL lines gives one entry per address, all with the same name, FN
      // preferred over N; a card with no address gives none.
      for (const auto& m : mails) out.push_back(Entry(name, m));
      mails.clear();
    }
  }
  return out;
}

// One CSV record (RFC 4180) from `pos`; quoted fields may hold the separator,
// doubled quotes and line breaks.
bool Csvrecord(const std::string& s, size_t& pos, char sep, std::vector<std::string>& fields) {
  fields.clear();
  // False only at the end of the data; a blank line is a record with one empty field.
  if (pos >= s.size()) return false;
  std::string cur;
  bool quoted = false;
  while (pos < s.size()) {
    const char c = s[pos++];
    if (quoted) {
      if (c == '"') {
        if (pos < s.size() && s[pos] == '"') {
          cur += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        cur += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == sep) {
      fields.push_back(cur);
      cur.clear();
    } else if (c == '\r' || c == '\n') {
      // CR LF counts as one break, so the next record does not begin with an empty line.
      if (c == '\r' && pos < s.size() && s[pos] == '\n') ++pos;
      break;
    } else {
      cur += c;
    }
  }
  fields.push_back(cur);
  return true;
}

std::vector<std::string> Readcsv(const std::string& s) {
  std::vector<std::string> out;
  const size_t firstbreak = s.find_first_of("\r\n");
  const std::string head = s.substr(0, firstbreak);
  // More ";" than "," in the header row chooses ";"; a tie chooses ",". "Name;E-Mail" gives ";".
  const char sep = std::count(head.begin(), head.end(), ';') > std::count(head.begin(), head.end(), ',') ? ';' : ',';
  size_t pos = 0;
  std::vector<std::string> header, fields;
  Csvrecord(s, pos, sep, header);
  int display = -1, first = -1, last = -1;
  std::vector<int> mails;
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string h = Lower(TrimBlanks(header[i]));
    const int col = static_cast<int>(i);
    // Tested first: "E-mail Address" and "E-mail 2 Address" are address columns, while "E-mail
    // Type" and "E-mail Display Name" are not.
    if (h.find("mail") != std::string::npos && h.find("type") == std::string::npos &&
        h.find("display") == std::string::npos)
      mails.push_back(col);
    else if (h == "name" || h == "display name" || h == "anzeigename" || h == "full name" || h == "vollst\xE4ndiger name")
      display = col;
    else if (h == "first name" || h == "given name" || h == "vorname")
      first = col;
    else if (h == "last name" || h == "family name" || h == "nachname")
      last = col;
  }
  // Without any address column the file gives no entries.
  if (mails.empty()) return out;
  while (Csvrecord(s, pos, sep, fields)) {
    // A column index of -1 or past the row's end gives an empty field.
    auto field = [&fields](int c) { return c >= 0 && c < static_cast<int>(fields.size()) ? TrimBlanks(fields[static_cast<size_t>(c)]) : std::string(); };
    std::string name = field(display);
    // Without a display name the first and last names are joined and trimmed; both empty give an
    // empty name.
    if (name.empty()) name = TrimBlanks(field(first) + " " + field(last));
    for (int c : mails) {
      const std::string m = field(c);
      // Fields without "@" are skipped, so an empty second or third address column adds nothing.
      if (m.find('@') != std::string::npos) out.push_back(Entry(name, m));
    }
  }
  return out;
}

bool Looksliketsvheader(const std::string& line) {
  const std::string l = Lower(line);
  // "Name,E-mail Address" qualifies; a line holding "@" is data, not a header row.
  return l.find("mail") != std::string::npos && (l.find(',') != std::string::npos || l.find(';') != std::string::npos) &&
         l.find('@') == std::string::npos;
}

}  // namespace

std::string Normaladdress(const std::string& entry) {
  const compose::TAddress a = compose::Splitaddress(entry);
  return Entry(a.Name, a.Address);
}

void Normalizeaddressbook(std::vector<std::string>& entries) {
  for (auto& e : entries) e = Normaladdress(e);
  Sortaddressbook(entries);
}

std::vector<std::string> Readaddresslist(const std::string& raw) {
  std::string data = raw;
  if (data.rfind("\xEF\xBB\xBF", 0) == 0) data.erase(0, 3);  // a byte order mark
  // Anything that is not valid UTF-8 is kept byte for byte as Windows-1252.
  if (Validutf8(data)) data = Utf8ToCp1252(data);
  const std::vector<std::string> lines = SplitFileLines(data);
  for (const auto& l : lines)
    if (Lower(TrimBlanks(l)) == "begin:vcard") return Readvcards(lines);
  // The CSV reader gets the converted data, not the split lines, because quoted fields may hold
  // line breaks.
  if (!lines.empty() && Looksliketsvheader(lines.front())) return Readcsv(data);
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (!TrimBlanks(l).empty()) out.push_back(l);
  return out;
}

int Mergeaddresses(std::vector<std::string>& book, const std::vector<std::string>& imported) {
  int added = 0;
  for (const auto& e : imported) {
    const std::string address = compose::Splitaddress(e).Address;
    bool present = false;
    for (const auto& b : book)
      if (SameText(compose::Splitaddress(b).Address, address) || SameText(b, e)) {
        present = true;
        break;
      }
    if (present) continue;
    // Pushed at once, so a second imported entry with the same address is found and skipped.
    book.push_back(e);
    ++added;
  }
  Sortaddressbook(book);
  // The count is taken before sorting and is not changed by what the sort collapses.
  return added;
}

}  // namespace quill
