/*
 * Works on the compose window's text without a window. Textbausteine_Ersetzen joins the body into
 * one text and replaces module abbreviations exactly with Replaceexact; placeholders inside a
 * module are matched regardless of case by Replacetext. It then expands the body's own
 * placeholders and splits the text again with Resplit. Quotedtext and Attachmentsizetext build new
 * text from their inputs. Parsemailto breaks a mailto URL into addresses and header fields,
 * percent-decoding each part with Urldecoded and splitting address lists with Splitaddresslist.
 */
#include "compose/composing.h"

#include <cstdio>

#include "compose/product.h"
#include "message/codecs.h"
#include "platform/codepage.h"

namespace quill::compose {

namespace {

// Replaces every exact occurrence, going on after each inserted value, so a
// value that holds the pattern is not replaced again.
std::string Replaceexact(std::string_view text, std::string_view pattern, std::string_view value) {
  // An empty pattern would match at every position and never advance, so the text is returned
  // unchanged.
  if (pattern.empty()) return std::string(text);
  std::string out;
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(pattern, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(value);
    // Pattern "mfg" with value "mfg mfg" turns "mfg" into "mfg mfg" once, not repeatedly.
    pos = hit + pattern.size();
  }
  out.append(text.substr(pos));
  return out;
}

// Lines that may hold CR LF inside become separate lines.
TLines Resplit(const TLines& lines) {
  TLines out;
  for (const std::string& l : lines) {
    if (l.find_first_of("\r\n") == std::string::npos) {
      out.push_back(l);
      continue;
    }
    TLines parts = Splittextlines(l);
    // Splittextlines drops the empty line after a trailing break, so it is added back: "x\r\n"
    // becomes "x" and "".
    if (!l.empty() && (l.back() == '\n' || l.back() == '\r')) parts.push_back("");
    out.insert(out.end(), parts.begin(), parts.end());
  }
  return out;
}

std::string Lowered(std::string_view s) {
  std::string out(s);
  // ASCII only; bytes above 127 stay as they are.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

int Hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of a URL part (RFC 3986, 2.1), then UTF-8 to program text.
std::string Urldecoded(std::string_view s) {
  std::string bytes;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape needs two hex digits after "%"; otherwise "%" is kept literally. "+" is never
    // turned into a blank.
    if (s[i] == '%' && i + 2 < s.size()) {
      const int h = Hexvalue(s[i + 1]), l = Hexvalue(s[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    bytes += s[i];
  }
  return Utf8ToCp1252(bytes);
}

void Addaddresses(std::vector<std::string>& list, const std::string& text) {
  // Each entry is trimmed and added; a text without entries adds nothing.
  for (const std::string& a : Splitaddresslist(text)) list.push_back(TrimBlanks(a));
}

}  // namespace

void Textbausteine_Ersetzen(TLines& body, const TLines& modules, TModuleContext& c) {
  // The modules are only read: the expansion never changes the stored list.
  const TLines copy = modules;
  // Datevalue is overwritten with Now on every call, so "%v%" and "%d%" give the same moment here.
  c.Datevalue = c.Now;
  const TAddress to = Splitaddress(c.To);
  std::string subject = Replysubject(c.Subject, c.Now);
  // Replysubject turns "AW: Angebot" into "Re:Angebot", and cutting three characters again gives
  // "%b%" the text "Angebot". An empty subject gives "Ihre Mail vom " plus Now, which keeps its
  // text.
  if (Lowered(subject).rfind("re:", 0) == 0) subject.erase(0, 3);
  // The modules act on the whole body as one text, so a module may also
  // hold line breaks.
  std::string text = Jointextlines(body);
  // Modules apply in list order over the growing text, so a later abbreviation can also match text
  // inserted by an earlier module.
  for (const std::string& line : copy) {
    const size_t blank = line.find(' ');
    // A line without a blank, or one starting with a blank, has no abbreviation and is skipped.
    if (blank == std::string::npos || blank == 0) continue;
    const std::string abbreviation = line.substr(0, blank);
    std::string value = line.substr(blank + 1);
    // Placeholder names are matched regardless of case, unlike the abbreviation.
    value = Replacetext(value, "%n%", "\r\n");
    value = Replacetext(value, "%d%", c.Datevalue);
    value = Replacetext(value, "%sn%", c.Ownname);
    value = Replacetext(value, "%sa%", c.Ownaddress);
    value = Replacetext(value, "%en%", to.Name);
    value = Replacetext(value, "%ea%", to.Address);
    value = Replacetext(value, "%b%", subject);
    value = Replacetext(value, "%v%", c.Datevalue);
    value = Replacetext(value, "%mm%", product::kVersiontext);
    value = Replacetext(value, "%mw%", product::kHomepage);
    text = Replaceexact(text, abbreviation, value);
  }
  // Jointextlines ends every line with CR LF, and Splittextlines adds no empty line for the last
  // break, so the lines come back one to one.
  TLines lines = Splittextlines(text);
  // Placeholders typed in the body itself are filled here. A "%n%" among them leaves CR LF inside
  // a line, which Resplit then splits.
  Expandplaceholders(lines, c.Datevalue, subject, to.Name, to.Address, c.Ownname, c.Ownaddress, c.Now);
  body = Resplit(lines);
}

void Umlauteumwandeln(TLines& body) {
  static const char* const kTable[][2] = {{"\xE4", "ae"}, {"\xF6", "oe"}, {"\xFC", "ue"}, {"\xC4", "Ae"},
                                          {"\xD6", "Oe"}, {"\xDC", "Ue"}, {"\xDF", "ss"}};
  // Each line is handled alone, so the line count never changes.
  for (std::string& line : body)
    for (const auto& pair : kTable) line = Replaceexact(line, pair[0], pair[1]);
}

TLines Quotedtext(std::string_view text, int width) {
  // Leaves room for "> " and at least one character: width 10 gives w = 7, and width 4 or less
  // gives 1.
  const size_t w = width - 3 > 1 ? static_cast<size_t>(width - 3) : 1;
  TLines out;
  for (std::string line : Splittextlines(text)) {
    while (line.size() > w) {
      // Break after the last blank, hyphen or tab within the width; a word
      // without one stays long.
      const size_t cut = line.find_last_of(" -\t", w - 1);
      if (cut == std::string::npos) break;
      // Searching back from w - 1 keeps each piece at w characters at most. With w = 7, "aaa bbb
      // ccc" gives "> aaa " and "> bbb ccc".
      out.push_back("> " + line.substr(0, cut + 1));
      line.erase(0, cut + 1);
    }
    out.push_back("> " + line);
  }
  return out;
}

std::string Attachmentsizetext(size_t count, int64_t bytes) {
  // "#,###": thousands separated by "." as German numbers are; 0 shows empty.
  std::string digits = std::to_string(bytes), grouped;
  // Dots are placed counting from the right: 1234567 gives "1.234.567".
  if (bytes == 0) digits.clear();
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  auto minutes = [bytes](double rate) {
    char buf[32];
    // 1440000 bytes at rate 3200 give 1440000 * 8 / 3200 / 6 / 60 = 10, shown as "10,00" with the
    // decimal point turned into a comma.
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(bytes) * 8 / rate / 6 / 60);
    std::string s = buf;
    for (char& ch : s)
      if (ch == '.') ch = ',';
    return s;
  };
  return std::to_string(count) + " Dateien mit " + grouped + " Bytes\r\n" + "Upladzeit " + minutes(3200) +
         " Minuten bei 56 K Modem.\r\n" + "Upladzeit " + minutes(7800) + " Minuten bei ISDN.\r\n" + "Upladzeit " +
         minutes(15600) + " Minuten bei DSL.\r\n";
}

// Outer blanks are ignored, and the prefix is matched regardless of ASCII case.
bool Ismailto(std::string_view text) { return Lowered(TrimBlanks(text)).rfind("mailto:", 0) == 0; }

TMailto Parsemailto(std::string_view url) {
  TMailto m;
  std::string s = TrimBlanks(url);
  // Without the prefix, the whole text is read as the address part.
  if (Ismailto(s)) s.erase(0, 7);
  const size_t q = s.find('?');
  // With no "?", q is npos and substr takes the whole text.
  const std::string to = s.substr(0, q);
  // Commas between addresses are literal or "%2C" (RFC 6068, 2).
  Addaddresses(m.To, Urldecoded(to));
  if (q == std::string::npos) return m;
  std::string query = s.substr(q + 1);
  const size_t hash = query.find('#');
  // A fragment after "#" is dropped.
  if (hash != std::string::npos) query.erase(hash);
  size_t pos = 0;
  while (pos <= query.size()) {
    size_t amp = query.find('&', pos);
    if (amp == std::string::npos) amp = query.size();
    const std::string field = query.substr(pos, amp - pos);
    pos = amp + 1;
    const size_t eq = field.find('=');
    // A field without "=", an empty one included, is skipped.
    if (eq == std::string::npos) continue;
    // Names are compared after decoding and lowering, so "Subject" works too. Unknown names are
    // ignored, a repeated subject or body keeps the last value, and repeated address fields add
    // up.
    const std::string name = Lowered(Urldecoded(field.substr(0, eq)));
    const std::string value = Urldecoded(field.substr(eq + 1));
    if (name == "to")
      Addaddresses(m.To, value);
    else if (name == "cc")
      Addaddresses(m.Cc, value);
    else if (name == "bcc")
      Addaddresses(m.Bcc, value);
    else if (name == "subject")
      m.Subject = value;
    else if (name == "body")
      m.Body = Splittextlines(value);
  }
  return m;
}

}  // namespace quill::compose
