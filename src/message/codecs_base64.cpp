// Base64 and uuencode.
#include "message/codecs.h"

#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quill {

namespace {

// ---- base64 tables ----
struct Base64Tables {
  // Value of each character shifted into place for the four positions of a
  // group; 0xFF000000 marks a character outside the alphabet (or "=").
  uint32_t d[4][256];
  uint8_t value[256];  // 0..63, 64 for "=", 255 for others
  uint16_t pair[4096];  // two output characters for 12 input bits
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
      char two[2] = {alpha[i >> 6], alpha[i & 63]};
      std::memcpy(&pair[i], two, 2);
    }
  }
};
const Base64Tables& B64() {
  static const Base64Tables t;
  return t;
}

}  // namespace

#if defined(__x86_64__)
namespace {
// Decodes whole blocks of 32 alphabet characters into 24 bytes each (AVX2;
// the vector translation and packing of W. Mula and D. Lemire). Stops before
// the first block that holds anything else ("=", blanks, other bytes), which
// the scalar code then handles. Writes 32 bytes per block, so `w` needs 8
// bytes of room beyond the 24 it keeps. Returns the characters consumed.
__attribute__((target("avx2"))) size_t DecodeBlocksAvx2(const unsigned char* p, size_t n,
                                                        char*& w) {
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
  while (n - done >= 32) {
    __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + done));
    __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(in, 4), mask_2f);
    __m256i lo_nibbles = _mm256_and_si256(in, mask_2f);
    __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    __m256i eq_2f = _mm256_cmpeq_epi8(in, mask_2f);
    __m256i roll = _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles));
    __m256i values = _mm256_add_epi8(in, roll);
    __m256i ab_bc = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    __m256i words = _mm256_madd_epi16(ab_bc, _mm256_set1_epi32(0x00011000));
    __m256i bytes = _mm256_shuffle_epi8(words, pack_shuffle);
    bytes = _mm256_permutevar8x32_epi32(bytes, pack_perm);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(w), bytes);
    w += 24;
    done += 32;
  }
  return done;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
}  // namespace
#endif

namespace {
// Writes the bytes of one group of four values (64 = pad marker); returns
// the end of the written bytes. The pad rules apply in this order: a fourth
// "=" gives two bytes, a first "=" none, a third "=" one (so "====" gives one
// byte).
inline char* EmitGroupTo(const uint8_t v[4], char* w) {
  int count = 3;
  if (v[3] == 64) count = 2;
  if (v[0] == 64) count = 0;
  if (v[2] == 64) count = 1;
  uint32_t x = (uint32_t(v[0] & 63) << 18) | (uint32_t(v[1] & 63) << 12) |
               (uint32_t(v[2] & 63) << 6) | uint32_t(v[3] & 63);
  if (v[0] == 64) x &= 0x03FFFF;
  if (v[1] == 64) x &= 0xFC0FFF;
  if (v[2] == 64) x &= 0xFFF03F;
  if (v[3] == 64) x &= 0xFFFFC0;
  if (count > 0) *w++ = static_cast<char>(x >> 16);
  if (count > 1) *w++ = static_cast<char>(x >> 8);
  if (count > 2) *w++ = static_cast<char>(x);
  return w;
}

// Decodes base64 characters as one stream to `w`, which has room for
// (n / 4) * 3 + 32 bytes; returns the end of the written bytes. Characters
// outside the alphabet (line breaks, blanks, anything else) are skipped, so a
// group of four may span them. Whole groups take the fast paths; the rest is
// read one character at a time. A trailing incomplete group is dropped.
char* DecodeRunInto(const unsigned char* p, size_t n, char* w) {
  const Base64Tables& t = B64();
  const unsigned char* end = p + n;
  uint8_t group[4];
  int k = 0;
  while (p < end) {
    if (k == 0) {
#if defined(__x86_64__)
      if (end - p >= 32 && HaveAvx2()) p += DecodeBlocksAvx2(p, static_cast<size_t>(end - p), w);
#endif
      while (end - p >= 4) {
        uint32_t x = t.d[0][p[0]] | t.d[1][p[1]] | t.d[2][p[2]] | t.d[3][p[3]];
        if (x & 0xFF000000u) break;
        w[0] = static_cast<char>(x >> 16);
        w[1] = static_cast<char>(x >> 8);
        w[2] = static_cast<char>(x);
        w += 3;
        p += 4;
      }
      if (p == end) break;
    }
    uint8_t v = t.value[*p++];
    if (v == 255) continue;
    group[k++] = v;
    if (k == 4) {
      w = EmitGroupTo(group, w);
      k = 0;
    }
  }
  return w;
}
}  // namespace

void Base64DecodeCharsAppend(std::string_view chars, std::string& out) {
  size_t start = out.size();
  out.resize(start + (chars.size() / 4) * 3 + 32);
  char* w = DecodeRunInto(reinterpret_cast<const unsigned char*>(chars.data()), chars.size(),
                          out.data() + start);
  out.resize(static_cast<size_t>(w - out.data()));
}

void Base64DecodeLines(std::string_view text, std::string& out) {
  Base64DecodeCharsAppend(text, out);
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

std::string UuDecodeText(std::string_view text) {
  std::string out;
  size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line))
    if (!line.empty()) out += UuDecodeLine(line);
  return out;
}

}  // namespace quill
