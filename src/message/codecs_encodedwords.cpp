// Encoded words (RFC 2047) and quoted-printable (RFC 2045).
#include "message/codecs.h"

#include <cstdint>
#include <cstring>

#include "message/codecs_chars.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace quill {

using namespace codecs_chars;

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// True when the text holds bytes above 127 and all of them form well-formed
// UTF-8 sequences (no overlong forms, no surrogates). Windows-1252 text
// practically never passes: its letters are not followed by continuation
// bytes.
bool IsUtf8With8Bit(std::string_view s) {
  bool high = false;
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    high = true;
    size_t len = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return high;
}

// Literal header text between encoded words: raw UTF-8 (RFC 6532) is
// converted, any other 8-bit text is taken as Windows-1252.
void AppendLiteralHeaderText(std::string_view text, std::string& out) {
  if (IsUtf8With8Bit(text))
    out += Utf8ToCp1252(text);
  else
    out.append(text);
}

const char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

std::string DecodeHeaderWords(std::string_view input) {
  std::string s = TrimBlanks(input);
  std::string out;
  out.reserve(s.size());
  // Bytes of the encoded words seen since the last ordinary text, kept
  // together while the charset stays the same so that a character split
  // across two words converts whole.
  std::string pending;
  std::string pending_charset;
  bool after_word = false;
  auto flush = [&] {
    if (!pending.empty()) out += CharsetToCp1252(pending, pending_charset);
    pending.clear();
  };
  size_t pos = 0;
  while (true) {
    size_t a = s.find("=?", pos);
    if (a == std::string::npos) break;
    size_t e = s.find('?', a + 2);
    if (e == std::string::npos) break;
    size_t c = s.find("?=", e + 2);
    if (c == std::string::npos) break;
    size_t next = s.find('?', c + 1);
    if (next != std::string::npos && next + 1 < s.size() && s[next + 1] == '=') c = next;
    std::string_view inner(s.data() + e + 1, c - e - 1);
    char enc = 'Q';
    if (inner.size() >= 2 && inner[1] == '?') {
      char u = UpperAscii(inner[0]);
      if (u == 'B' || u == 'Q' || u == 'U') enc = u;
    }
    std::string_view coded = inner.size() > 2 ? inner.substr(2) : std::string_view();
    std::string bytes;
    if (enc == 'B') {
      bytes = Base64DecodeChars(coded);
    } else if (enc == 'Q') {
      std::string q(coded);
      for (char& ch : q)
        if (ch == '_') ch = ' ';
      bytes = QpDecode(q);
    } else {
      bytes = UuDecodeLine(coded);
    }
    size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.resize(zero);
    std::string charset(s.data() + a + 2, e - a - 2);
    size_t star = charset.find('*');  // RFC 2231 language suffix
    if (star != std::string::npos) charset.resize(star);

    std::string_view gap(s.data() + pos, a - pos);
    bool blank_gap = gap.find_first_not_of(" \t") == std::string_view::npos;
    if (!(after_word && blank_gap)) {
      flush();
      AppendLiteralHeaderText(gap, out);
    } else if (!SameText(charset, pending_charset)) {
      flush();
    }
    pending_charset = charset;
    pending += bytes;
    after_word = true;
    pos = c + 2;
  }
  flush();
  AppendLiteralHeaderText(std::string_view(s).substr(pos), out);
  return out;
}

std::string EncodeHeaderWord(std::string_view text, std::string_view charset) {
  std::string q = QpEncode(text, true);
  if (q == text) return std::string(text);
  std::string out;
  out.reserve(q.size() + charset.size() + 7);
  out += "=?";
  out += OutgoingCharsetLabel(text, charset);
  out += "?Q?";
  out += q;
  out += "?=";
  return out;
}

std::string Quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out.append(text);
  out += '"';
  return out;
}

std::string QpDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const void* hit = std::memchr(text.data() + i, '=', n - i);
    size_t eq = hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data()) : n;
    out.append(text.data() + i, eq - i);
    if (eq >= n) break;
    // Robust decoding (RFC 2045, 6.7): a soft line break may carry blanks
    // that a gateway left behind, hex digits come in either case, and an "="
    // that starts no escape is kept as an ordinary character.
    size_t after = eq + 1;
    while (after < n && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (after >= n) break;  // soft break at the very end of the text
    if (text[after] == '\n') {
      i = after + 1;
      continue;
    }
    if (text[after] == '\r' && after + 1 < n && text[after + 1] == '\n') {
      i = after + 2;
      continue;
    }
    if (n - eq >= 3) {
      int h = HexValue(text[eq + 1]), l = HexValue(text[eq + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(static_cast<char>(h * 16 + l));
        i = eq + 3;
        continue;
      }
    }
    out.push_back('=');
    i = eq + 1;
  }
  return out;
}

std::string OutgoingCharsetLabel(std::string_view text, std::string_view charset) {
  if (!SameText(TrimBlanks(charset), "iso-8859-1")) return std::string(charset);
  for (char c : text) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x9F) return "windows-1252";
  }
  return std::string(charset);
}

std::string QpEncode(std::string_view text, bool headerMode) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 4);
  const size_t n = text.size();
  auto escape = [&](unsigned char c) {
    out.push_back('=');
    out.push_back(kHexDigits[c >> 4]);
    out.push_back(kHexDigits[c & 15]);
  };
  // Rewrites the literal blanks just before position `end` of out as escapes.
  auto protect_blanks = [&](size_t end) {
    size_t b = end;
    while (b > 0 && (out[b - 1] == ' ' || out[b - 1] == '\t')) --b;
    if (b == end) return;
    std::string tail = out.substr(end);
    std::string run = out.substr(b, end - b);
    out.resize(b);
    for (char ch : run) out += ch == '\t' ? "=09" : "=20";
    out += tail;
  };
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    bool esc = c > 127 || c == '=' || (c < 32 && c != '\t' && c != '\n' && c != '\r');
    if (c == '\r' && (i + 1 >= n || text[i + 1] != '\n')) esc = true;
    if (c == '\n' && (i == 0 || text[i - 1] != '\r')) esc = true;
    if (headerMode && ((c >= 9 && c <= 31) || c == ' ' || c == '"' || c == '\'' || c == '(' ||
                       c == ')' || c == '<' || c == '>' || c == '?' || c == '_'))
      esc = true;
    if (esc) {
      escape(c);
    } else {
      out.push_back(static_cast<char>(c));
      // A literal CR LF was just written: blanks before it would be lost in
      // transport, so they become escapes.
      if (!headerMode && c == '\n' && out.size() >= 2) protect_blanks(out.size() - 2);
    }
  }
  if (headerMode) return out;
  if (out.empty()) return out;
  // Blanks at the very end would be stripped by the receiver just the same.
  if (!(out.size() >= 2 && out[out.size() - 2] == '\r' && out.back() == '\n'))
    protect_blanks(out.size());

  // Break lines of 72 or more characters with soft line breaks, never inside
  // an escape.
  std::string res;
  res.reserve(out.size() + out.size() / 64 + 4);
  size_t pos = 0;
  std::string_view all(out);
  std::string_view line;
  while (NextTextLine(all, pos, line)) {
    while (line.size() >= 72) {
      size_t p = line.size();
      while (p >= 72) {
        if (p >= 3 && line[p - 3] == '=' && HexValue(line[p - 2]) >= 0 &&
            HexValue(line[p - 1]) >= 0)
          p -= 3;
        else
          p -= 1;
      }
      res.append(line.substr(0, p));
      res += "=\r\n";
      line = line.substr(p);
    }
    res.append(line);
    res += "\r\n";
  }
  return res;
}

}  // namespace quill
