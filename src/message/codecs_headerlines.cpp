// One header line: canonical names, values, parameters; folding.
#include "message/codecs.h"

#include <vector>

#include "message/codecs_chars.h"
#include "platform/text.h"

namespace quill {

using namespace codecs_chars;

// Upper-cases each name character at the start or after a hyphen and lower-cases the rest, up to
// the first colon. In the value, runs of blanks collapse to one space. Example: "content-TYPE:
// text/plain" gives name "Content-Type:" and value " text/plain", which is trimmed, so the result
// is "Content-Type: text/plain".
std::string CanonHeaderLine(std::string_view line) {
  std::string name;
  size_t i = 0;
  const size_t n = line.size();
  bool have_colon = false;
  for (; i < n; ++i) {
    char c = line[i];
    if (c == ':') {
      name += ':';
      have_colon = true;
      ++i;
      break;
    }
    // A character is "first" when the name is still empty or the previous character was a hyphen,
    // so "x-mailer" becomes "X-Mailer".
    bool first = name.empty() || name.back() == '-';
    if (first)
      name += UpperAscii(c);
    // "-ID:" keeps its capital D ("Message-ID", "Content-ID").
    else if ((c == 'd' || c == 'D') && name.size() >= 2 && name[name.size() - 2] == '-' &&
             name.back() == 'I' && i + 1 < n && line[i + 1] == ':')
      name += 'D';
    else
      name += LowerAscii(c);
  }
  std::string value;
  value.reserve(n - i);
  while (i < n) {
    char c = line[i];
    // Quoted text is copied unchanged with both quote marks, so blanks inside quotes are never
    // collapsed.
    if (c == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        // An unclosed quote keeps its text (a lone inch sign in a subject).
        value.append(line.substr(i));
        break;
      }
      value.append(line.substr(i, close - i + 1));
      i = close + 1;
      continue;
    }
    // Only a space starts a collapse: it removes the blanks already written before it, so "a \t b"
    // ends as "a b", while a tab with no space after it stays.
    if (c == ' ') {
      while (!value.empty() && IsBlank(value.back())) value.pop_back();
      value += ' ';
    } else {
      value += c;
    }
    ++i;
  }
  std::string out = TrimBlanks(name);
  // Without a colon the line is treated as a bare name, and only the recased, trimmed name comes
  // back.
  if (!have_colon) return out;
  out += ' ';
  out += TrimBlanks(value);
  return out;
}

namespace {
// Position of the first ":" outside double quotes, or npos.
size_t ColonPos(std::string_view line) {
  // The quote flag toggles on every double quote, so a colon between an open quote and its close
  // is skipped.
  bool q = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') q = !q;
    else if (line[i] == ':' && !q) return i;
  }
  return std::string_view::npos;
}
// Position of the first ";" outside quotes at or after `from`, or the end.
size_t SemiPos(std::string_view line, size_t from, bool& q) {
  // The quote state is passed by reference so successive calls on one line continue from the state
  // the previous call left. Callers start it false and scan left to right.
  for (size_t i = from; i < line.size(); ++i) {
    if (line[i] == '"') q = !q;
    else if (line[i] == ';' && !q) return i;
  }
  return line.size();
}
// Removes only one pair of outer double quotes; anything inside, including other quotes, stays.
std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}
}  // namespace

// The main value is the text between the first unquoted colon and the first unquoted semicolon.
// For "Content-Type: text/plain; charset=x" it gives "text/plain". A line without a colon gives an
// empty string.
std::string FieldValue(std::string_view line) {
  size_t colon = ColonPos(line);
  if (colon == std::string_view::npos) return {};
  bool q = false;
  size_t end = SemiPos(line, colon + 1, q);
  return Unquote(TrimBlanks(line.substr(colon + 1, end - colon - 1)));
}

// Unlike FieldValue, this keeps the parameters: everything after the colon, only trimmed.
std::string FieldText(std::string_view line) {
  size_t colon = ColonPos(line);
  if (colon == std::string_view::npos) return {};
  return TrimBlanks(line.substr(colon + 1));
}

// Swaps the main value and keeps name and parameters. Example: "Content-Type: text/plain;
// charset=x" with "text/html" gives "Content-Type: text/html; charset=x". A line without a colon
// is returned as it is.
std::string ReplaceFieldValue(std::string_view line, std::string_view value) {
  size_t colon = ColonPos(line);
  if (colon == std::string_view::npos) return std::string(line);
  bool q = false;
  size_t end = SemiPos(line, colon + 1, q);
  std::string out(line.substr(0, colon + 1));
  out += ' ';
  out += TrimBlanks(value);
  out.append(line.substr(end));
  return out;
}

namespace {
// Calls fn(nameBegin, nameEnd, valueBegin, valueEnd) for each parameter.
template <typename Fn>
void ForEachParam(std::string_view line, Fn fn) {
  // Offsets passed to fn index into the whole line. A value ends just before the next unquoted
  // semicolon or at the line end. fn returning false stops the walk.
  size_t colon = ColonPos(line);
  if (colon == std::string_view::npos) return;
  bool q = false;
  size_t semi = SemiPos(line, colon + 1, q);
  while (semi < line.size()) {
    size_t start = semi + 1;
    size_t next = SemiPos(line, start, q);
    std::string_view seg = line.substr(start, next - start);
    // Only the first "=" splits a segment, so a value may itself contain "=". Segments without "="
    // are skipped.
    size_t eq = seg.find('=');
    if (eq != std::string_view::npos) {
      if (!fn(start, start + eq, start + eq + 1, next)) return;
    }
    semi = next;
  }
}
}  // namespace

namespace {
// Real mail splits a long name into a few dozen pieces at most; the bound
// keeps a hostile header from costing more than its own size.
constexpr size_t kMaxParamPieces = 256;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "%41" becomes "A"; a "%" that is not followed by two hex digits is copied as an ordinary
// character.
std::string PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The value of an RFC 2231 parameter ("name*=charset'lang'%XX",
// "name*0*=...", "name*1=..."), converted into Windows-1252; false when the
// line has no extended form of the parameter.
bool ExtendedParam(std::string_view line, std::string_view wanted, std::string& result) {
  // Pieces are indexed by their RFC 2231 number; present tells a received piece from a gap left by
  // resize.
  struct Piece {
    std::string text;
    bool encoded = false;
    bool present = false;
  };
  std::vector<Piece> pieces;
  // Only names spelled as the wanted name plus "*" and something more qualify, compared without
  // regard to case; the plain name is left to FieldParam.
  ForEachParam(line, [&](size_t nb, size_t ne, size_t vb, size_t ve) {
    std::string name = TrimBlanks(line.substr(nb, ne - nb));
    if (name.size() <= wanted.size() || name[wanted.size()] != '*' ||
        !SameText(std::string_view(name).substr(0, wanted.size()), wanted))
      return true;
    std::string_view rest = std::string_view(name).substr(wanted.size() + 1);
    size_t index = 0;
    bool encoded = false;
    if (rest.empty()) {
      encoded = true;  // "name*=": one encoded piece
    } else {
      size_t d = 0;
      // Reads at most four digits as the piece index, so "title*12*" gives index 12 and marks it
      // encoded, while "title*3" gives index 3, unencoded.
      while (d < rest.size() && rest[d] >= '0' && rest[d] <= '9' && d < 4)
        index = index * 10 + static_cast<size_t>(rest[d++] - '0');
      // A "*" followed by no digit, as in "title*x", is not an extended form and is ignored.
      if (d == 0) return true;
      if (d < rest.size()) {
        if (rest.substr(d) != "*") return true;
        encoded = true;
      }
    }
    // Indices of 256 or more are dropped, so the vector never holds more than 256 pieces.
    if (index >= kMaxParamPieces) return true;
    if (pieces.size() <= index) pieces.resize(index + 1);
    Piece& p = pieces[index];
    if (p.present) return true;  // the first of two equal names counts
    p.present = true;
    p.encoded = encoded;
    p.text = Unquote(TrimBlanks(line.substr(vb, ve - vb)));
    return true;
  });
  // Without piece 0 the extended form does not count, and the caller falls back to the plain
  // parameter.
  if (pieces.empty() || !pieces[0].present) return false;
  std::string charset;
  std::string bytes;
  // Joining stops at the first missing index: with pieces 0, 1 and 3, only 0 and 1 are used.
  for (size_t i = 0; i < pieces.size() && pieces[i].present; ++i) {
    std::string_view text = pieces[i].text;
    if (i == 0 && pieces[i].encoded) {
      // charset'language'value
      size_t q1 = text.find('\'');
      // When the first piece lacks two apostrophes, the charset stays empty and the whole text is
      // taken as the value.
      size_t q2 = q1 == std::string_view::npos ? q1 : text.find('\'', q1 + 1);
      if (q2 != std::string_view::npos) {
        charset.assign(text.substr(0, q1));
        text = text.substr(q2 + 1);
      }
    }
    // Only pieces marked with "*" are percent-decoded; the others are taken as written.
    bytes += pieces[i].encoded ? PercentDecoded(text) : std::string(text);
  }
  result = CharsetToCp1252(bytes, charset);
  return true;
}
}  // namespace

// The RFC 2231 form wins when present. Otherwise the raw value of every plain parameter with this
// name, compared case-insensitively, is appended before the trim and unquote, so duplicates run
// together.
std::string FieldParam(std::string_view line, std::string_view param) {
  std::string wanted = TrimBlanks(param);
  std::string extended;
  if (ExtendedParam(line, wanted, extended)) return extended;
  std::string value;
  ForEachParam(line, [&](size_t nb, size_t ne, size_t vb, size_t ve) {
    if (SameText(TrimBlanks(line.substr(nb, ne - nb)), wanted))
      value.append(line.substr(vb, ve - vb));
    return true;
  });
  return Unquote(TrimBlanks(value));
}

// Replaces the value of the first parameter with this name in place, without adding quotes;
// callers quote the value themselves. When there is no such parameter, it appends "; name=value",
// so "Content-Type: text/plain" with charset "x" gives "Content-Type: text/plain; charset=x".
std::string ReplaceFieldParam(std::string_view line, std::string_view param,
                              std::string_view value) {
  std::string wanted = TrimBlanks(param);
  size_t vb = std::string_view::npos, ve = 0;
  ForEachParam(line, [&](size_t nb, size_t ne, size_t b, size_t e) {
    if (SameText(TrimBlanks(line.substr(nb, ne - nb)), wanted)) {
      vb = b;
      ve = e;
      return false;
    }
    return true;
  });
  if (vb != std::string_view::npos) {
    std::string out(line.substr(0, vb));
    out += TrimBlanks(value);
    out.append(line.substr(ve));
    return out;
  }
  std::string out = TrimBlanks(line);
  out += "; ";
  out += wanted;
  out += '=';
  out += TrimBlanks(value);
  return out;
}

// Returns the index of the n-th line, counted from 0, that starts with prefix without regard to
// case, or -1 when fewer lines match.
int FindPrefixedLine(const std::vector<std::string>& lines, std::string_view prefix, int n) {
  int seen = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.size() >= prefix.size() && SameText(std::string_view(l).substr(0, prefix.size()), prefix)) {
      if (seen == n) return static_cast<int>(i);
      ++seen;
    }
  }
  return -1;
}

// Unfolded lines longer than 72 characters are cut at a blank, comma or semicolon outside quotes.
// Each later piece starts with CR LF and a tab.
std::string FoldHeaderLines(std::string_view header) {
  // Normalise line breaks to CR LF.
  std::string text;
  text.reserve(header.size() + 16);
  for (size_t i = 0; i < header.size(); ++i) {
    char c = header[i];
    if (c == '\r') {
      if (i + 1 < header.size() && header[i + 1] == '\n') ++i;
      text += "\r\n";
    } else if (c == '\n') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  // Trailing line breaks are dropped, so the output never ends in an empty line.
  while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  std::string out;
  out.reserve(text.size() + text.size() / 32 + 2);
  if (text.empty()) return out;
  size_t pos = 0;
  std::string_view line;
  std::string_view all(text);
  std::vector<bool> quoted;
  while (NextTextLine(all, pos, line)) {
    if (line.size() <= 72) {
      out.append(line);
      out += "\r\n";
      continue;
    }
    // Quote state seen from the end of the line; it does not change when
    // the front of the line is cut off, so it is worked out once.
    quoted.assign(line.size(), false);
    char quote = 0;
    // Both double quotes and apostrophes count as quotes. Scanning backwards pairs each closing
    // mark with the nearest opener before it and marks every position in between.
    for (size_t i = line.size(); i-- > 0;) {
      char c = line[i];
      if (quote) {
        quoted[i] = true;
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quoted[i] = true;
        quote = c;
      }
    }
    size_t off = 0;  // start of the rest within the line
    // The break must lie past the name's ": ", so the field name always stays on the first piece.
    size_t colon = line.find(": ");
    const bool tab_first = line[0] == '\t';
    while (true) {
      std::string_view rest = line.substr(off);
      if (rest.size() <= 72) {
        out.append(rest);
        out += "\r\n";
        break;
      }
      // Once the cut has passed that colon, the next ": " after it limits later cuts the same way;
      // without one, the lowest allowed position is 2.
      if (colon != std::string_view::npos && colon < off) colon = line.find(": ", off);
      size_t lowest;  // 1-based lowest allowed break position within the rest
      // A line that is already a continuation, starting with a tab, keeps at least 36 characters
      // on its first piece.
      if (off == 0 && tab_first)
        lowest = 36;
      else
        lowest = (colon == std::string_view::npos ? 0 : colon - off + 1) + 2;
      size_t brk = 0;  // 1-based within the rest
      for (size_t p = 72; p >= lowest && p >= 1; --p) {
        char c = rest[p - 1];
        // Searching downward from position 72 takes the last allowed separator, which gives the
        // longest possible piece.
        if (!quoted[off + p - 1] && (c == ' ' || c == ',' || c == ';')) {
          brk = p;
          break;
        }
      }
      // With no allowed separator, the rest is written whole even though it is longer than 72.
      if (brk == 0) {
        out.append(rest);
        out += "\r\n";
        break;
      }
      char bc = rest[brk - 1];
      // A blank at the break is dropped, since the CR LF tab replaces it, while a comma or
      // semicolon stays at the end of the piece.
      out.append(rest.substr(0, bc == ' ' ? brk - 1 : brk));
      out += "\r\n\t";
      off += brk;
    }
  }
  return out;
}

}  // namespace quill
