#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "message/codecs.h"
#include "platform/codepage.h"

namespace quill {
namespace {

std::string NormalCharset(std::string_view charset) {
  std::string c = TrimBlanks(charset);
  if (c.size() >= 2 && c.front() == '"' && c.back() == '"') c = TrimBlanks(c.substr(1, c.size() - 2));
  for (char& ch : c)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return c;
}

// Charsets whose bytes are taken as they are: the program's own text is
// Windows-1252, a superset of the printable ISO-8859-1 and US-ASCII range.
bool TakenAsIs(const std::string& c) {
  static const char* const kSame[] = {
      "", "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "iso-ir-100", "cp819",
      "ibm819", "us-ascii", "ascii", "us", "ansi_x3.4-1968", "iso646-us", "windows-1252",
      "cp1252", "x-cp1252", "unknown-8bit", "x-unknown", "unknown", "default"};
  for (const char* s : kSame)
    if (c == s) return true;
  return false;
}

}  // namespace

std::string CharsetToCp1252(std::string_view text, std::string_view charset) {
  std::string cs = NormalCharset(charset);
  if (text.empty() || TakenAsIs(cs)) return std::string(text);
  if (cs == "utf-8" || cs == "utf8") return Utf8ToCp1252(text);
  iconv_t cd = iconv_open("UTF-32LE", cs.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);  // unknown: as it is
  std::string out;
  out.reserve(text.size());
  char buf[4096];
  char* in = const_cast<char*>(text.data());
  size_t inleft = text.size();
  auto drain = [&](char* end) {
    for (char* p = buf; p + 4 <= end; p += 4) {
      uint32_t cp;
      std::memcpy(&cp, p, 4);  // little endian on every target we build for
      int b = UnicodeToCp1252(static_cast<char32_t>(cp));
      out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
  };
  while (inleft > 0) {
    char* o = buf;
    size_t oleft = sizeof buf;
    size_t r = iconv(cd, &in, &inleft, &o, &oleft);
    drain(o);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // Invalid or incomplete input: one "?" for the byte, then go on.
      out.push_back('?');
      ++in;
      --inleft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* o = buf;
  size_t oleft = sizeof buf;
  iconv(cd, nullptr, nullptr, &o, &oleft);
  drain(o);
  iconv_close(cd);
  return out;
}

}  // namespace quill
