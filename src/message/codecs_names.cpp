// Boundaries, file names, dotted addresses, blank trims and text lines.
#include "message/codecs.h"

#include <cstdio>
#include <cstring>
#include <random>

#include "message/codecs_chars.h"

namespace quill {

using namespace codecs_chars;

namespace {

// Every caller shares this one generator, seeded once from random_device on first use.
std::mt19937& Rng() {
  static std::mt19937 rng{std::random_device{}()};
  return rng;
}

}  // namespace

uint32_t RandomUInt32() { return static_cast<uint32_t>(Rng()()); }
// Reseeding makes later RandomUInt32 results, and so boundaries and Message-IDs, repeat for the
// same seed.
void SeedRandom(uint32_t seed) { Rng().seed(seed); }

std::string MakeBoundary() {
  char buf[20];
  // "boundary" plus eight hex digits is 16 characters, which fits the 20-byte buffer with its
  // terminator.
  snprintf(buf, sizeof buf, "boundary%08X", static_cast<unsigned>(RandomUInt32()));
  return buf;
}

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

// No escaping is done, so a quote inside name ends up inside the quoted name.
std::string Formataddress(std::string_view name, std::string_view address) {
  if (name.empty()) return std::string(address);
  std::string out = "\"";
  out.append(name);
  out += "\"<";
  out.append(address);
  out += ">";
  return out;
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

// A line ends only at CR LF, or at a LF that is the last byte of text. "a\nb\r\nc" yields "a\nb"
// and then "c", and a final lone LF stays in the last line.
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
    // The test lf > pos keeps a CR that lies before this line's start from being taken as its
    // ending.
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

}  // namespace quill
