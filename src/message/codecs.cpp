/*
 * Converts mail message text between its transport forms and plain values: encoded header words,
 * quoted-printable, base64 and uuencode bodies, header lines with their parameters and folding,
 * mail dates and day-count date values, plus boundary strings, file names and small string
 * helpers. Base64 goes through lookup tables built once on first use and shared by the encoder and
 * the decoders. On x86-64 CPUs with AVX2, a vector routine decodes 32-character blocks before the
 * scalar code takes over. Line splitting everywhere uses NextTextLine, where only CR LF ends a
 * line. A single random engine feeds boundary strings, and SeedRandom reseeds it for repeatable
 * output.
 */
#include "message/codecs.h"

#include <cstring>
#include <ctime>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cmath>
#include <random>
#include <stdexcept>

namespace quill {
namespace {

// Only space and tab count as blanks here. CR, LF and other whitespace are never trimmed by the
// helpers built on this.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// ASCII-only case mapping, so bytes above 127 pass through unchanged whatever the locale.
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Case-insensitive ASCII comparison; strings of different lengths never match.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

// Returns -1 for lower-case hex, so "=3d" is not taken as an escape by QpDecode or the QpEncode
// line splitter.
int HexValue(char c) {  // upper-case digits only
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Upper-case digits, matching what HexValue accepts, so QpEncode output decodes with QpDecode.
const char kHexDigits[] = "0123456789ABCDEF";

// Decimal integer of the whole text; 0 when it is not one.
int IntOrZero(std::string_view text) {
  // The text is trimmed first, so " -42 " gives -42. A lone sign, an empty string or any non-digit
  // gives 0.
  const std::string trimmed = TrimBlanks(text);
  std::string_view s(trimmed);
  if (s.empty()) return 0;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return 0;
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return 0;
    v = v * 10 + (s[i] - '0');
    // Stops at just over a billion so the cast to int cannot overflow; "1000000001" gives 0.
    if (v > 1000000000) return 0;
  }
  return static_cast<int>(neg ? -v : v);
}

// ---- base64 tables ----
struct Base64Tables {
  // Value of each character shifted into place for the four positions of a
  // group; 0xFF000000 marks a character outside the alphabet (or "=").
  uint32_t d[4][256];
  uint8_t value[256];  // 0..63, 64 for "=", 255 for others
  uint16_t pair[4096];  // two output characters for 12 input bits
  // Every byte starts as invalid in both tables, then the 64 alphabet characters are filled in.
  // "=" is marked only in value, so the d tables treat it as invalid and the fast loops stop at
  // padding.
  Base64Tables() {
    const char* alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 256; ++i) {
      value[i] = 255;
      for (int k = 0; k < 4; ++k) d[k][i] = 0xFF000000u;
    }
    for (int v = 0; v < 64; ++v) {
      unsigned char c = static_cast<unsigned char>(alpha[v]);
      value[c] = static_cast<uint8_t>(v);
      d[0][c] = uint32_t(v) << 18;
      d[1][c] = uint32_t(v) << 12;
      d[2][c] = uint32_t(v) << 6;
      d[3][c] = uint32_t(v);
    }
    value[static_cast<unsigned char>('=')] = 64;
    for (int i = 0; i < 4096; ++i) {
      // Stores the two characters in memory order via memcpy, so copying a pair entry back out
      // with memcpy writes them in the right order on any byte order.
      char two[2] = {alpha[i >> 6], alpha[i & 63]};
      std::memcpy(&pair[i], two, 2);
    }
  }
};
// Built on first call; a function-local static is initialised only once, even with concurrent
// callers.
const Base64Tables& B64() {
  static const Base64Tables t;
  return t;
}

// Appends the bytes of one group of four values (64 = pad marker). The pad
// rules apply in this order: a fourth "=" gives two bytes, a first "=" none,
// a third "=" one (so "====" gives one byte).
inline void EmitGroup(const uint8_t v[4], std::string& out) {
  // Example: "QQ==" gives values {16,16,64,64}; the fourth "=" sets count 2, the third sets it to
  // 1, and x >> 16 is 65, so the group decodes to "A".
  int count = 3;
  if (v[3] == 64) count = 2;
  if (v[0] == 64) count = 0;
  if (v[2] == 64) count = 1;
  // The "& 63" turns the pad value 64 into 0; the masks below then clear the six bits of each pad
  // position.
  uint32_t x = (uint32_t(v[0] & 63) << 18) | (uint32_t(v[1] & 63) << 12) |
               (uint32_t(v[2] & 63) << 6) | uint32_t(v[3] & 63);
  if (v[0] == 64) x &= 0x03FFFF;
  if (v[1] == 64) x &= 0xFC0FFF;
  if (v[2] == 64) x &= 0xFFF03F;
  if (v[3] == 64) x &= 0xFFFFC0;
  if (count > 0) out.push_back(static_cast<char>(x >> 16));
  if (count > 1) out.push_back(static_cast<char>(x >> 8));
  if (count > 2) out.push_back(static_cast<char>(x));
}

// One engine for the whole process, seeded from random_device on first use; SeedRandom reseeds it.
std::mt19937& Rng() {
  static std::mt19937 rng{std::random_device{}()};
  return rng;
}

// ---- calendar ----
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Days since the Unix epoch for a proleptic Gregorian date. March is treated as the first month,
  // so the leap day falls at the end of the shifted year. The epoch day gives 0.
  y -= m <= 2;
  // Floor division by 400 for negative years, so each era holds exactly 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
// The inverse of DaysFromCivil: splits a day count since the Unix epoch back into year, month and
// day through the same March-based year.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}
const int64_t kUnixEpochDays = 25569;  // 1970-01-01 as TDateTime

// Accepts years 1 to 9999 with the Gregorian leap rule: divisible by 4, except centuries that are
// not divisible by 400.
bool ValidDate(int y, int m, int d) {
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  int md = mdays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) md = 29;
  return d <= md;
}

// Offset of local time from UTC in seconds at a UTC instant.
long OffsetAtUtc(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm;
  // Uses the tm_gmtoff field of the POSIX localtime_r result. A failed conversion counts as offset
  // 0.
  if (!localtime_r(&tt, &tm)) return 0;
  return tm.tm_gmtoff;
}

// Three letters plus a comma per entry, so entry k starts at offset 4 * k. ParseMailDate and
// FormatMailDate both index with that stride.
const char kMonths[] = "Jan,Feb,Mar,Apr,May,Jun,Jul,Aug,Sep,Oct,Nov,Dec,";
const char kDays[] = "Sun,Mon,Tue,Wed,Thu,Fri,Sat,";

}  // namespace

// ---------------------------------------------------------------------------
// Encoded words and quoted-printable

std::string DecodeHeaderWords(std::string_view input) {
  // Encoded words are found as "=?charset?E?text?=". The E letter selects base64 (B),
  // quoted-printable (Q) or uuencode (U). When the letter is missing or unknown, the word is read
  // as Q.
  std::string s = TrimBlanks(input);
  std::string out;
  out.reserve(s.size());
  // Bytes of the encoded words seen since the last ordinary text, kept
  // together while the charset stays the same so that a character split
  // across two words converts whole.
  std::string pending;
  std::string pending_charset;
  // True once an encoded word has been read. Only then is a blank-only gap dropped instead of
  // copied.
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
    // With no "?" after the encoding letter, the text between the charset and "?=" is used whole
    // and decoded as Q.
    std::string_view coded = inner.size() > 2 ? inner.substr(2) : std::string_view();
    std::string bytes;
    if (enc == 'B') {
      bytes = Base64DecodeChars(coded);
    } else if (enc == 'Q') {
      std::string q(coded);
      // In a Q word "_" stands for a space. It is replaced before decoding, so an escaped "=5F"
      // still decodes to a literal underscore.
      for (char& ch : q)
        if (ch == '_') ch = ' ';
      bytes = QpDecode(q);
    } else {
      bytes = UuDecodeLine(coded);
    }
    size_t zero = bytes.find('\0');
    // Decoded bytes are cut at the first NUL, so nothing after a zero byte reaches the charset
    // conversion.
    if (zero != std::string::npos) bytes.resize(zero);
    std::string charset(s.data() + a + 2, e - a - 2);
    size_t star = charset.find('*');  // RFC 2231 language suffix
    if (star != std::string::npos) charset.resize(star);

    std::string_view gap(s.data() + pos, a - pos);
    bool blank_gap = gap.find_first_not_of(" \t") == std::string_view::npos;
    // Example: "=?a?Q?x?= =?a?Q?y?=" appends "x" and "y" to one pending buffer and converts "xy"
    // once, dropping the space. With different charsets the first buffer is converted first, but
    // the space is still dropped.
    if (!(after_word && blank_gap)) {
      flush();
      out.append(gap);
    } else if (!EqualsNoCase(charset, pending_charset)) {
      flush();
    }
    pending_charset = charset;
    pending += bytes;
    after_word = true;
    pos = c + 2;
  }
  flush();
  out.append(s, pos, std::string::npos);
  return out;
}

std::string EncodeHeaderWord(std::string_view text, std::string_view charset) {
  // Header-mode quoted-printable, where spaces and the specials become escapes. Text that needs no
  // escape is returned as it is, without the "=?...?=" wrapper.
  std::string q = QpEncode(text, true);
  if (q == text) return std::string(text);
  std::string out;
  // The 7 covers "=?", "?Q?" and "?=". Example: "a b" with charset cs gives "=?cs?Q?a=20b?=".
  out.reserve(q.size() + charset.size() + 7);
  out += "=?";
  out += charset;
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

// Decodes "=XY" escapes with upper-case hex. "=" followed by CR LF is a soft line break and yields
// nothing. An "=" followed by two characters that are not hex drops all three, and an "=" with
// fewer than two characters left ends the output there.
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
    if (n - eq < 3) break;  // "=" with fewer than two characters after it
    char c1 = text[eq + 1], c2 = text[eq + 2];
    if (c1 == '\r' && c2 == '\n') {
      // soft line break
    } else {
      int h = HexValue(c1), l = HexValue(c2);
      // Example: "=41" appends 'A'; "=4g" appends nothing.
      if (h >= 0 && l >= 0) out.push_back(static_cast<char>(h * 16 + l));
    }
    i = eq + 3;
  }
  return out;
}

// headerMode escapes blanks, controls and the characters that are special in encoded words, and
// the result is never broken into lines. In body mode, CR LF pairs are kept literally and the
// output is rebuilt line by line with CR LF after every line.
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
    // The text after the blanks, here the CR LF just written, is saved and appended again after
    // the escapes.
    std::string tail = out.substr(end);
    std::string run = out.substr(b, end - b);
    out.resize(b);
    for (char ch : run) out += ch == '\t' ? "=09" : "=20";
    out += tail;
  };
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Only a complete CR LF pair stays literal. A lone CR or a lone LF is escaped by the two
    // checks below.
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
  // Header-mode output has no line breaks of its own, so it skips the blank protection and the
  // line breaking.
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
    // Each pass cuts one piece of at most 71 characters. With the "=" of the soft break, every
    // output line stays within 72. Example: an 80-character line becomes 71 characters, "=", CR
    // LF, then the last 9.
    while (line.size() >= 72) {
      size_t p = line.size();
      while (p >= 72) {
        // When an escape ends exactly at the cut, the cut moves back before it.
        if (p >= 3 && line[p - 3] == '=' && HexValue(line[p - 2]) >= 0 &&
            HexValue(line[p - 1]) >= 0)
          p -= 3;
        else
          p -= 1;
      }
      // Every output line, the last one included, gets CR LF, so body output always ends with a
      // line break.
      res.append(line.substr(0, p));
      res += "=\r\n";
      line = line.substr(p);
    }
    res.append(line);
    res += "\r\n";
  }
  return res;
}

// ---------------------------------------------------------------------------
// Base64 and uuencode

#if defined(__x86_64__)
namespace {
// Decodes whole blocks of 32 alphabet characters into 24 bytes each (AVX2;
// the vector translation and packing of W. Mula and D. Lemire). Stops before
// the first block that holds anything else ("=", blanks, other bytes), which
// the scalar code then handles. Writes 32 bytes per block, so `w` needs 8
// bytes of room beyond the 24 it keeps. Returns the characters consumed.
__attribute__((target("avx2"))) size_t DecodeBlocksAvx2(const unsigned char* p, size_t n,
                                                        char*& w) {
  // The two nibble lookups classify each byte so that the AND of their results is zero only for
  // alphabet characters. The roll table gives the offset that maps each class to its 6-bit value.
  const __m256i lut_lo = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,
                                            0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2f);
  const __m256i pack_shuffle =
      _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                       2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i pack_perm = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t done = 0;
  // Only whole 32-byte loads are made, so the input is never read past n.
  while (n - done >= 32) {
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + done));
    __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask_2f);
    __m256i lo_nibbles = _mm256_and_si256(in, mask_2f);
    __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    // Any non-alphabet byte in the block ends the vector loop before anything from that block is
    // written.
    if (!_mm256_testz_si256(lo, hi)) break;
    __m256i eq_2f = _mm256_cmpeq_epi8(in, mask_2f);
    // The comparison with 0x2f separates "/" from the other characters that share its high nibble,
    // so it gets its own offset.
    __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles));
    __m256i values = _mm256_add_epi8(in, roll);
    // The multiply-add steps join pairs of 6-bit values into 12-bit fields and then into 24-bit
    // groups, one group per 32-bit lane.
    __m256i ab_bc = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    __m256i words = _mm256_madd_epi16(ab_bc, _mm256_set1_epi32(0x00011000));
    // Each lane is reduced to its three bytes in output order, and the permute closes the 4-byte
    // gap between the two 128-bit halves. The last 8 bytes stored are leftovers, which is why w
    // gets 8 bytes of slack.
    __m256i bytes = _mm256_shuffle_epi8(words, pack_shuffle);
    bytes = _mm256_permutevar8x32_epi32(bytes, pack_perm);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), bytes);
    w += 24;
    done += 32;
  }
  return done;
}

bool HaveAvx2() {
  // The CPU check runs once and is cached in a static.
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
}  // namespace
#endif

namespace {
// Decodes one run of base64 characters to `w`, which has room for
// (n / 4) * 3 + 32 bytes; returns the end of the written bytes.
char* DecodeRunInto(const unsigned char* p, size_t n, char* w) {
  // The vector path runs first, then a table loop for whole groups, then a slow per-character loop
  // for whatever the fast paths stopped at.
  const Base64Tables& t = B64();
  const unsigned char* end = p + n;
#if defined(__x86_64__)
  if (n >= 32 && HaveAvx2()) p += DecodeBlocksAvx2(p, n, w);
#endif
  // Whole groups of alphabet characters.
  while (end - p >= 4) {
    // An invalid character sets the top byte of its table entry, so one test covers all four
    // positions.
    uint32_t x = t.d[0][p[0]] | t.d[1][p[1]] | t.d[2][p[2]] | t.d[3][p[3]];
    if (x & 0xFF000000u) break;
    w[0] = static_cast<char>(x >> 16);
    w[1] = static_cast<char>(x >> 8);
    w[2] = static_cast<char>(x);
    w += 3;
    p += 4;
  }
  // Input that is all whole alphabet groups never reaches the slow path.
  if (p == end) return w;
  // Pad markers and characters outside the alphabet (skipped).
  uint8_t group[4];
  int k = 0;
  for (; p < end; ++p) {
    uint8_t v = t.value[*p];
    // Blanks, line breaks and other non-alphabet bytes are skipped here, so a group can span them.
    // A group still short of four values when the run ends is dropped.
    if (v == 255) continue;
    group[k++] = v;
    if (k == 4) {
      std::string bytes;
      // EmitGroup writes at most 3 bytes, which fits the slack the callers reserve.
      EmitGroup(group, bytes);
      std::memcpy(w, bytes.data(), bytes.size());
      w += bytes.size();
      k = 0;
    }
  }
  return w;
}
}  // namespace

void Base64DecodeCharsAppend(std::string_view chars, std::string& out) {
  size_t start = out.size();
  // Reserves the largest possible output plus 32 bytes for the vector stores, then shrinks to what
  // was written.
  out.resize(start + (chars.size() / 4) * 3 + 32);
  char* w = DecodeRunInto(reinterpret_cast<const unsigned char*>(chars.data()), chars.size(),
                          out.data() + start);
  out.resize(static_cast<size_t>(w - out.data()));
}

// Each CR LF line is trimmed of blanks and decoded as its own run. A group left unfinished at the
// end of a line is therefore not joined with the next line.
void Base64DecodeLines(std::string_view text, std::string& out) {
  size_t start = out.size();
  out.resize(start + (text.size() / 4) * 3 + 32);
  char* w = out.data() + start;
  const char* base = text.data();
  const size_t n = text.size();
  size_t pos = 0;
  while (pos < n) {
    // The line up to CR LF (only that pair ends a line).
    size_t stop = n;
    size_t next = n;
    size_t from = pos;
    while (const void* hit = std::memchr(base + from, '\n', n - from)) {
      size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - base);
      // A bare LF does not end the line. The search goes on past it, and DecodeRunInto later skips
      // the LF as a non-alphabet byte.
      if (lf > pos && base[lf - 1] == '\r') {
        stop = lf - 1;
        next = lf + 1;
        break;
      }
      from = lf + 1;
      if (from >= n) break;
    }
    size_t b = pos, e = stop;
    while (b < e && (base[b] == ' ' || base[b] == '\t')) ++b;
    while (e > b && (base[e - 1] == ' ' || base[e - 1] == '\t')) --e;
    w = DecodeRunInto(reinterpret_cast<const unsigned char*>(base + b), e - b, w);
    pos = next;
  }
  out.resize(static_cast<size_t>(w - out.data()));
}

std::string Base64DecodeChars(std::string_view chars) {
  std::string out;
  Base64DecodeCharsAppend(chars, out);
  return out;
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

std::string Base64EncodeStream(std::string_view bytes) {
  const Base64Tables& t = B64();
  const char* alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t n = bytes.size();
  if (n == 0) return {};
  // Output lines carry 57 input bytes, that is 76 characters, plus CR LF. Example: 58 bytes give
  // 20 groups in 2 lines, so 84 characters.
  const size_t groups = (n + 2) / 3;
  const size_t lines = (n + 56) / 57;
  std::string out(groups * 4 + lines * 2, '\0');
  char* w = out.data();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t left = n;
  while (left > 0) {
    size_t take = left < 57 ? left : 57;
    size_t whole = take / 3;
    // Two groups (six bytes, read as one 64-bit word) at a time while eight
    // bytes can be read without passing the end of the input.
    while (kLittleEndian && whole >= 2 && left >= 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      // After the swap the first input byte is in the top bits, so shifts of 52, 40, 28 and 16
      // pick four 12-bit fields in input order.
      x = __builtin_bswap64(x);
      uint16_t c0 = t.pair[(x >> 52) & 4095], c1 = t.pair[(x >> 40) & 4095];
      uint16_t c2 = t.pair[(x >> 28) & 4095], c3 = t.pair[(x >> 16) & 4095];
      uint64_t chars = uint64_t(c0) | (uint64_t(c1) << 16) | (uint64_t(c2) << 32) | (uint64_t(c3) << 48);
      std::memcpy(w, &chars, 8);
      w += 8;
      p += 6;
      left -= 6;
      take -= 6;
      whole -= 2;
    }
    for (size_t g = 0; g < whole; ++g) {
      uint32_t x = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
      std::memcpy(w, &t.pair[x >> 12], 2);
      std::memcpy(w + 2, &t.pair[x & 4095], 2);
      w += 4;
      p += 3;
    }
    // Only the last line of the input can leave 1 or 2 bytes. Every earlier line takes a full 57,
    // which is a multiple of 3.
    size_t rest = take - whole * 3;
    if (rest == 1) {
      uint32_t x = uint32_t(p[0]) << 16;
      w[0] = alpha[(x >> 18) & 63];
      w[1] = alpha[(x >> 12) & 63];
      w[2] = '=';
      w[3] = '=';
      w += 4;
    } else if (rest == 2) {
      uint32_t x = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8);
      w[0] = alpha[(x >> 18) & 63];
      w[1] = alpha[(x >> 12) & 63];
      w[2] = alpha[(x >> 6) & 63];
      w[3] = '=';
      w += 4;
    }
    p += rest;
    left -= take;
    *w++ = '\r';
    *w++ = '\n';
  }
  out.resize(static_cast<size_t>(w - out.data()));
  return out;
}

// Normalises every line break to CR LF and drops a single final one before encoding. Only the
// first output line is returned, so at most the first 57 bytes of the joined text are represented.
std::string Base64OneLine(std::string_view text) {
  if (text.empty()) return {};
  // Lines split at CR, LF or CR LF, joined with CR LF.
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      joined += "\r\n";
    } else if (c == '\n') {
      joined += "\r\n";
    } else {
      joined += c;
    }
  }
  // A final line break does not start another line.
  if (joined.size() >= 2 && joined.compare(joined.size() - 2, 2, "\r\n") == 0)
    joined.resize(joined.size() - 2);
  if (joined.empty()) return {};
  std::string enc = Base64EncodeStream(joined);
  size_t eol = enc.find("\r\n");
  return enc.substr(0, eol);
}

// Decodes one uuencoded line. The first character holds the byte count, capped at 45, and up to 60
// further characters follow with six bits each, packed most significant bit first. Any character
// outside the alphabet gives an empty result. Example: "#0V%T" has count 3 and values 16, 54, 5,
// 52, which give "Cat".
std::string UuDecodeLine(std::string_view line) {
  if (line.empty()) return {};
  auto val = [](char c) -> int {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == ' ' || u == '`') return 0;
    if (u >= 33 && u <= 95) return u - 32;
    return -1;
  };
  int count = val(line[0]);
  if (count < 0) return {};
  if (count > 45) count = 45;
  size_t avail = line.size() - 1;
  size_t take = avail < 60 ? avail : 60;
  // Bytes past the supplied characters stay zero, so a short line still returns count bytes.
  uint8_t buf[45] = {0};
  size_t bit = 0;
  for (size_t i = 0; i < take; ++i) {
    int v = val(line[1 + i]);
    if (v < 0) return {};
    for (int b = 5; b >= 0; --b, ++bit)
      if (v & (1 << b)) buf[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
  }
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(count));
}

// Empty lines are skipped, and other lines are decoded and joined without any begin or end
// framing.
std::string UuDecodeText(std::string_view text) {
  std::string out;
  size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line))
    if (!line.empty()) out += UuDecodeLine(line);
  return out;
}

// ---------------------------------------------------------------------------
// Header lines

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
    if (c == ' ') {
      while (!value.empty() && IsBlank(value.back())) value.pop_back();
      value += ' ';
    } else {
      value += c;
    }
    ++i;
  }
  std::string out = TrimBlanks(name);
  // A line without a colon is returned as its canonical name only.
  if (!have_colon) return out;
  out += ' ';
  out += TrimBlanks(value);
  return out;
}

namespace {
// Position of the first ":" outside double quotes, or npos.
size_t ColonPos(std::string_view line) {
  bool q = false;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') q = !q;
    else if (line[i] == ':' && !q) return i;
  }
  return std::string_view::npos;
}
// Position of the first ";" outside quotes at or after `from`, or the end.
size_t SemiPos(std::string_view line, size_t from, bool& q) {
  for (size_t i = from; i < line.size(); ++i) {
    if (line[i] == '"') q = !q;
    else if (line[i] == ';' && !q) return i;
  }
  return line.size();
}
std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}
}  // namespace

// The text between the colon and the first unquoted ";", trimmed, with one pair of enclosing
// quotes removed. Example: "Content-Type: text/plain; charset=x" gives "text/plain".
std::string FieldValue(std::string_view line) {
  size_t colon = ColonPos(line);
  if (colon == std::string_view::npos) return {};
  bool q = false;
  size_t end = SemiPos(line, colon + 1, q);
  return Unquote(TrimBlanks(line.substr(colon + 1, end - colon - 1)));
}

std::string FieldText(std::string_view line) {
  size_t colon = ColonPos(line);
  if (colon == std::string_view::npos) return {};
  return TrimBlanks(line.substr(colon + 1));
}

// Replaces only the main value; everything from the first unquoted ";" on is kept. A line without
// a colon comes back unchanged.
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
  size_t colon = ColonPos(line);
  if (colon == std::string_view::npos) return;
  bool q = false;
  size_t semi = SemiPos(line, colon + 1, q);
  while (semi < line.size()) {
    size_t start = semi + 1;
    size_t next = SemiPos(line, start, q);
    std::string_view seg = line.substr(start, next - start);
    size_t eq = seg.find('=');
    if (eq != std::string_view::npos) {
      if (!fn(start, start + eq, start + eq + 1, next)) return;
    }
    semi = next;
  }
}
}  // namespace

// Parameter names match case-insensitively after trimming. The values of every matching parameter
// are appended together, then trimmed and unquoted.
std::string FieldParam(std::string_view line, std::string_view param) {
  std::string wanted = TrimBlanks(param);
  std::string value;
  ForEachParam(line, [&](size_t nb, size_t ne, size_t vb, size_t ve) {
    if (EqualsNoCase(TrimBlanks(line.substr(nb, ne - nb)), wanted))
      value.append(line.substr(vb, ve - vb));
    return true;
  });
  return Unquote(TrimBlanks(value));
}

// Only the first matching parameter has its value replaced. Without a match, "; name=value" is
// appended to the trimmed line.
std::string ReplaceFieldParam(std::string_view line, std::string_view param,
                              std::string_view value) {
  std::string wanted = TrimBlanks(param);
  size_t vb = std::string_view::npos, ve = 0;
  ForEachParam(line, [&](size_t nb, size_t ne, size_t b, size_t e) {
    if (EqualsNoCase(TrimBlanks(line.substr(nb, ne - nb)), wanted)) {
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

// n counts matches from 0, so n = 1 gives the index of the second line that starts with the
// prefix, compared case-insensitively. Returns -1 when there are not that many; a negative n never
// matches.
int FindPrefixedLine(const std::vector<std::string>& lines, std::string_view prefix, int n) {
  int seen = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.size() >= prefix.size() && EqualsNoCase(std::string_view(l).substr(0, prefix.size()), prefix)) {
      if (seen == n) return static_cast<int>(i);
      ++seen;
    }
  }
  return -1;
}

// Lines of 72 characters or less are kept as they are. A longer line is broken after the last
// space, comma or semicolon within 72 characters that lies outside quotes, and each continuation
// starts with a tab. At a space the space itself is dropped, while a comma or semicolon stays at
// the end of the piece.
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
  // Every trailing line break is removed, so the output never ends in an empty line.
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
    // Scanning backwards, a quote opens a span that the next matching quote closes. Every
    // character in the span, both quotes included, is marked.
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
    size_t colon = line.find(": ");
    const bool tab_first = line[0] == '\t';
    while (true) {
      std::string_view rest = line.substr(off);
      if (rest.size() <= 72) {
        out.append(rest);
        out += "\r\n";
        break;
      }
      if (colon != std::string_view::npos && colon < off) colon = line.find(": ", off);
      size_t lowest;  // 1-based lowest allowed break position within the rest
      if (off == 0 && tab_first)
        lowest = 36;
      else
        lowest = (colon == std::string_view::npos ? 0 : colon - off + 1) + 2;
      size_t brk = 0;  // 1-based within the rest
      for (size_t p = 72; p >= lowest && p >= 1; --p) {
        char c = rest[p - 1];
        if (!quoted[off + p - 1] && (c == ' ' || c == ',' || c == ';')) {
          brk = p;
          break;
        }
      }
      // With no allowed break point the rest is written as one long line.
      if (brk == 0) {
        out.append(rest);
        out += "\r\n";
        break;
      }
      char bc = rest[brk - 1];
      out.append(rest.substr(0, bc == ' ' ? brk - 1 : brk));
      out += "\r\n\t";
      off += brk;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Dates

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The value counts days from the day 25569 days before the Unix epoch, with the time of day as
  // the fraction. Example: epoch day at 12:00 gives 25569.5.
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                 kUnixEpochDays;
  return static_cast<double>(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

bool DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second) {
  // Exactly 0 is rejected together with non-finite values and values outside the supported year
  // range, so callers treat 0 as "no date".
  if (dt == 0 || !std::isfinite(dt) || dt < -693593 || dt > 2958466) return false;
  // Rounding to whole milliseconds first keeps values such as 0.9999999 from showing as 23:59:59.
  // Days are then floored, so the remainder is never negative.
  long long ms = std::llround(dt * 86400000.0);
  long long days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  long long rest = ms - days * 86400000;
  CivilFromDays(days - kUnixEpochDays, year, month, day);
  long long secs = rest / 1000;
  hour = static_cast<int>(secs / 3600);
  minute = static_cast<int>(secs / 60 % 60);
  second = static_cast<int>(secs % 60);
  return true;
}

// The local wall-clock time of the current moment, with no offset information.
TDateTime NowDateTime() {
  time_t t = time(nullptr);
  struct tm tm;
  localtime_r(&t, &tm);
  return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                        tm.tm_sec);
}

// Formats as "dd.mm.yyyy hh:nn" without seconds; an undecodable value gives an empty string.
std::string FormatDateText(TDateTime local) {
  int y, m, d, h, n, s;
  if (!DecodeDateTime(local, y, m, d, h, n, s)) return {};
  char buf[32];
  snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", d, m, y, h, n);
  return buf;
}

// The current local offset as a fraction of a day; +3600 seconds gives 1/24.
double LocalUtcOffset() {
  return static_cast<double>(OffsetAtUtc(static_cast<int64_t>(time(nullptr)))) / 86400.0;
}

// Lets mktime work out whether daylight time applies at that local time (tm_isdst = -1), then
// reads the offset it fills in. Undecodable values fall back to the current offset.
double LocalUtcOffsetAt(TDateTime local) {
  int y, m, d, h, n, s;
  if (!DecodeDateTime(local, y, m, d, h, n, s)) return LocalUtcOffset();
  struct tm tm = {};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = n;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  if (mktime(&tm) == static_cast<time_t>(-1) && tm.tm_year != y - 1900) return LocalUtcOffset();
  return static_cast<double>(tm.tm_gmtoff) / 86400.0;
}

// Splits the text at spaces, "/" and ":" into fields: weekday, day, month, year, hour, minute,
// second, zone. Field 0 is used only when the text starts with a non-digit. Example: "Wdy, DD Mon
// YYYY hh:mm:ss +hhmm" fills all eight fields.
TDateTime ParseMailDate(std::string_view input) {
  std::string text = TrimBlanks(input);
  if (text.empty()) return 0;
  std::string f[9];
  int field = (text[0] >= '0' && text[0] <= '9') ? 1 : 0;
  for (char c : text) {
    if (c == ' ' || c == '/' || c == ':') {
      if (field < 9) ++field;
      // A space that leads into the seconds field skips it, so in "hh:mm +hhmm" the zone still
      // lands in the zone field.
      if (c == ' ' && field == 6) field = 7;
      continue;
    }
    if (field >= 1 && field <= 7) f[field] += c;
  }
  int day = IntOrZero(f[1]);
  int month = 0;
  if (!f[2].empty()) {
    if (f[2][0] >= '0' && f[2][0] <= '9') {
      month = IntOrZero(f[2]);
    } else {
      // Month names match case-sensitively anywhere in the table. The offset divided by the 4-byte
      // stride gives the month, so "Mar" at offset 8 gives 3.
      const char* hit = std::strstr(kMonths, f[2].c_str());
      int p = hit ? static_cast<int>(hit - kMonths) + 1 : 0;
      month = (p - 1) / 4 + 1;  // truncating division: an unknown name gives 1
    }
  }
  int year = IntOrZero(f[3]);
  int hour = IntOrZero(f[4]), minute = IntOrZero(f[5]), second = IntOrZero(f[6]);
  // Two-digit years 50 to 99 become 19xx and 0 to 49 become 20xx.
  if (year >= 0 && year < 100) year += year >= 50 ? 1900 : 2000;
  if (year == 0 || month == 0 || day == 0) return 0;
  if (!ValidDate(year, month, day)) return 0;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return 0;
  int sign = 1, zh = 0, zm = 0;
  std::string zone = TrimBlanks(f[7]);
  // Only a five-character zone is read, as sign, hours and minutes, and any sign other than "-"
  // counts as plus. Zone names and other forms are taken as UTC.
  if (zone.size() == 5 && zone != "GMT") {
    sign = zone[0] == '-' ? -1 : 1;
    zh = IntOrZero(zone.substr(1, 2));
    zm = IntOrZero(zone.substr(3, 2));
  }
  // The instant in UTC, then converted with the offset in force at that
  // instant (not today's), so summer and winter dates both read right.
  int64_t utc_secs = (DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) *
                         86400 +
                     hour * 3600 + minute * 60 + second - sign * (zh * 3600 + zm * 60);
  long off = OffsetAtUtc(utc_secs);
  int64_t local = utc_secs + off;
  return static_cast<double>(kUnixEpochDays) + static_cast<double>(local) / 86400.0;
}

// Produces "Wdy, DD Mon YYYY hh:mm:ss zone", with the zone as +hhmm or "GMT" for offset 0. A value
// that cannot be decoded is printed as the zero day at midnight.
std::string FormatMailDate(TDateTime local) {
  int y, m, d, h, n, s;
  if (!DecodeDateTime(local, y, m, d, h, n, s)) {
    y = 1899; m = 12; d = 30; h = n = s = 0;
  }
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  // Example: day count 0 gives (0 + 7 + 4) % 7 = 4, which selects "Thu" at offset 16 of kDays.
  // Adding 7 first keeps the remainder of negative day counts in range.
  int wd = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday; 0 = Sunday
  // The offset is taken in force at the given local time, in minutes, so dates in summer and
  // winter get their own offsets.
  long off = std::lround(LocalUtcOffsetAt(local) * 1440.0);
  char zone[8];
  if (off == 0)
    snprintf(zone, sizeof zone, "GMT");
  else
    snprintf(zone, sizeof zone, "%c%02ld%02ld", off < 0 ? '-' : '+', std::labs(off) / 60 % 100,
             std::labs(off) % 60);
  char buf[64];
  snprintf(buf, sizeof buf, "%.3s, %02d %.3s %04d %02d:%02d:%02d %s", kDays + wd * 4, d,
           kMonths + (m - 1) * 4, y, h, n, s, zone);
  return buf;
}

// ---------------------------------------------------------------------------
// Boundaries, names, addresses

uint32_t RandomUInt32() { return static_cast<uint32_t>(Rng()()); }
// Reseeding the shared engine makes the following RandomUInt32 values and boundaries repeatable.
void SeedRandom(uint32_t seed) { Rng().seed(seed); }

std::string MakeBoundary() {
  char buf[20];
  // "boundary" plus eight upper-case hex digits: 16 characters and the terminator fit in the
  // 20-byte buffer.
  snprintf(buf, sizeof buf, "boundary%08X", static_cast<unsigned>(RandomUInt32()));
  return buf;
}

// Trims blanks, cuts the name to 254 bytes, then replaces control characters and each character of
// kForbidden with "_".
std::string CleanFileName(std::string_view text) {
  std::string s = TrimBlanks(text);
  if (s.size() > 254) s.resize(254);
  static const char kForbidden[] = ":\\/*?\"<>|'";
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr(kForbidden, c)) c = '_';
  }
  return s;
}

bool IsDottedAddress(std::string_view text) {
  if (text.empty()) return false;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    std::string_view piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty() || piece.size() > 9) return false;
    for (char c : piece)
      if (c < '0' || c > '9') return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::string TrimBlanks(std::string_view t) {
  size_t b = 0, e = t.size();
  while (b < e && IsBlank(t[b])) ++b;
  while (e > b && IsBlank(t[e - 1])) --e;
  return std::string(t.substr(b, e - b));
}
std::string TrimBlanksLeft(std::string_view t) {
  size_t b = 0;
  while (b < t.size() && IsBlank(t[b])) ++b;
  return std::string(t.substr(b));
}
std::string TrimBlanksRight(std::string_view t) {
  size_t e = t.size();
  while (e > 0 && IsBlank(t[e - 1])) --e;
  return std::string(t.substr(0, e));
}

// Only CR LF ends a line, and a bare LF stays inside the line. Text that ends in CR LF yields no
// empty last line. Example: "a\r\nb" gives "a" and "b", "a\nb" gives one line, and "a\r\n" gives
// only "a".
bool NextTextLine(std::string_view text, size_t& pos, std::string_view& line) {
  const size_t n = text.size();
  if (pos >= n) return false;
  size_t i = pos;
  while (true) {
    const void* hit = std::memchr(text.data() + i, '\n', n - i);
    if (!hit) {
      line = text.substr(pos);
      pos = n;
      return true;
    }
    size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    if (lf > pos && text[lf - 1] == '\r') {
      line = text.substr(pos, lf - 1 - pos);
      pos = lf + 1;
      return true;
    }
    i = lf + 1;
    if (i >= n) {
      line = text.substr(pos);
      pos = n;
      return true;
    }
  }
}

// ---------------------------------------------------------------------------
// General string utilities

std::string ReplaceAllText(std::string_view text, std::string_view oldText,
                           std::string_view newText) {
  std::string s(text);
  if (oldText.empty()) return s;
  // When the new text contains the old one, repeated replacement would never end, so a single
  // left-to-right pass is made instead.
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

// Each line has CR LF turned into spaces, then is broken after the last space, comma, dot, hyphen
// or tab within width characters, with the separator kept at the end of the piece. Example: width
// 5 and "ab cd ef" give "ab " and "cd ef". A width below 1 counts as 1.
void WrapAtSeparators(std::vector<std::string>& lines, int width) {
  if (width < 1) width = 1;
  const size_t w = static_cast<size_t>(width);
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& original : lines) {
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

char LastChar(std::string_view text) {
  // Empty text throws std::out_of_range instead of returning a character.
  if (text.empty()) throw std::out_of_range("String ist leer");
  return text.back();
}

std::string EnsureTrailingChar(std::string_view text, char ch) {
  // Empty text gives a string holding just ch.
  if (text.empty()) return std::string(1, ch);
  std::string s(text);
  if (s.back() != ch) s += ch;
  return s;
}

// Unlike TrimBlanks these helpers strip spaces only, so tabs at either end remain.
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
// Each underscore becomes a space; no other character is changed.
std::string UnderscoresToSpaces(std::string_view t) {
  std::string s(t);
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

}  // namespace quill
