// HTML to plain text, named entities and percent escapes.
#include <array>

#include "compose/mailroutines.h"

namespace quill::compose {

namespace {

// One named entity and the single byte that replaces it. The array's size must equal its entries:
// a slot left unfilled would hold a null Name.
struct TEntity {
  const char* Name;  // with "&" and ";"
  unsigned char Byte;
};

// Replaced in this order. "&amp;" comes last, so every text is decoded
// once: "&amp;lt;" is the escaped text "&lt;", not "<".
constexpr std::array<TEntity, 100> kEntities{{
    {"&quot;", '"'},      {"&lt;", '<'},        {"&gt;", '>'},
    {"&nbsp;", ' '},      {"&iexcl;", 0xA1},    {"&cent;", 0xA2},     {"&pound;", 0xA3},
    {"&curren;", 0xA4},   {"&yen;", 0xA5},      {"&brvbar;", 0xA6},   {"&sect;", 0xA7},
    {"&uml;", 0xA8},      {"&copy;", 0xA9},     {"&ordf;", 0xAA},     {"&laquo;", 0xAB},
    {"&not;", 0xAC},      {"&shy;", 0xAD},      {"&reg;", 0xAE},      {"&macr;", 0xAF},
    {"&deg;", 0xB0},      {"&plusmn;", 0xB1},   {"&sup2;", 0xB2},     {"&sup3;", 0xB3},
    {"&acute;", 0xB4},    {"&micro;", 0xB5},    {"&para;", 0xB6},     {"&middot;", 0xB7},
    {"&cedil;", 0xB8},    {"&sup1;", 0xB9},     {"&ordm;", 0xBA},     {"&raquo;", 0xBB},
    {"&frac14;", 0xBC},   {"&frac12;", 0xBD},   {"&frac34;", 0xBE},   {"&iquest;", 0xBF},
    {"&Agrave;", 0xC0},   {"&Aacute;", 0xC1},   {"&Acirc;", 0xC2},    {"&Atilde;", 0xC3},
    {"&Auml;", 0xC4},     {"&Aring;", 0xC5},    {"&AElig;", 0xC6},    {"&Ccedil;", 0xC7},
    {"&Egrave;", 0xC8},   {"&Eacute;", 0xC9},   {"&Ecirc;", 0xCA},    {"&Euml;", 0xCB},
    {"&Igrave;", 0xCC},   {"&Iacute;", 0xCD},   {"&Icirc;", 0xCE},    {"&Iuml;", 0xCF},
    {"&ETH;", 0xD0},      {"&Ntilde;", 0xD1},   {"&Ograve;", 0xD2},   {"&Oacute;", 0xD3},
    {"&Ocirc;", 0xD4},    {"&Otilde;", 0xD5},   {"&Ouml;", 0xD6},     {"&times;", 0xD7},
    {"&Oslash;", 0xD8},   {"&Ugrave;", 0xD9},   {"&Uacute;", 0xDA},   {"&Ucirc;", 0xDB},
    {"&Uuml;", 0xDC},     {"&Yacute;", 0xDD},   {"&THORN;", 0xDE},    {"&szlig;", 0xDF},
    {"&agrave;", 0xE0},   {"&aacute;", 0xE1},   {"&acirc;", 0xE2},    {"&atilde;", 0xE3},
    {"&auml;", 0xE4},     {"&aring;", 0xE5},    {"&aelig;", 0xE6},    {"&ccedil;", 0xE7},
    {"&egrave;", 0xE8},   {"&eacute;", 0xE9},   {"&ecirc;", 0xEA},    {"&euml;", 0xEB},
    {"&igrave;", 0xEC},   {"&iacute;", 0xED},   {"&icirc;", 0xEE},    {"&iuml;", 0xEF},
    {"&eth;", 0xF0},      {"&ntilde;", 0xF1},   {"&ograve;", 0xF2},   {"&oacute;", 0xF3},
    {"&ocirc;", 0xF4},    {"&otilde;", 0xF5},   {"&ouml;", 0xF6},     {"&divide;", 0xF7},
    {"&oslash;", 0xF8},   {"&ugrave;", 0xF9},   {"&uacute;", 0xFA},   {"&ucirc;", 0xFB},
    {"&uuml;", 0xFC},     {"&yacute;", 0xFD},   {"&thorn;", 0xFE},    {"&yuml;", 0xFF},
    {"&amp;", '&'},
}};

// Value of one hex digit, or -1 for any other character.
int Hexvalue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Htmltotext(std::string_view html) {
  // Replacetext finds "<br>" and "</p>" regardless of case, so "<BR>" is replaced here too. A
  // paragraph end gives an empty line.
  const std::string text = Replacetext(Replacetext(html, "<br>", "\r\n"), "</p>", "\r\n\r\n");
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // Text between tags is copied, and each tag from "<" to the next ">" is dropped. Entities are
  // left for Decodeentities.
  while (i < text.size()) {
    size_t open = text.find('<', i);
    if (open == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    out.append(text, i, open - i);
    // The test close - open >= 3 below keeps the byte after "<br" inside the tag: "<br/>" and "<br
    // >" break the line, while "<b>" and "<bra>" do not.
    size_t close = text.find('>', open + 1);
    if (close == std::string::npos) break;  // an unclosed tag takes the rest with it
    // "<br/>", "<br />" and "<br class=x>" break the line like "<br>".
    if (close - open >= 3 && (text[open + 1] == 'b' || text[open + 1] == 'B') &&
        (text[open + 2] == 'r' || text[open + 2] == 'R') &&
        std::string_view(" \t\r\n/>").find(text[open + 3]) != std::string_view::npos)
      out += "\r\n";
    i = close + 1;
  }
  return out;
}

// "&lt;b&gt;" gives "<b>". Matching is exact, so "&Auml;" and "&auml;" stay distinct, and numeric
// references are left unchanged.
std::string Decodeentities(std::string_view text) {
  std::string cur(text);
  std::string next;
  for (const TEntity& e : kEntities) {
    // One left-to-right pass per entity: a byte inserted by this pass is not
    // looked at again by it, only by the passes after it.
    const std::string_view name(e.Name);
    size_t at = cur.find(name);
    // An entity that does not occur leaves cur untouched and costs no copy.
    if (at == std::string::npos) continue;
    next.clear();
    next.reserve(cur.size());
    size_t from = 0;
    while (at != std::string::npos) {
      next.append(cur, from, at - from);
      next.push_back(static_cast<char>(e.Byte));
      from = at + name.size();
      at = cur.find(name, from);
    }
    next.append(cur, from, std::string::npos);
    // Swapping keeps both buffers' memory for the next entity.
    cur.swap(next);
  }
  return cur;
}

std::string Decodepercent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    // A "%" without two hex digits after it is copied as it is, as in "100%" or "%zz".
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = Hexvalue(text[i + 1]), lo = Hexvalue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Decoded bytes are not looked at again: "%2541" gives "%41".
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace quill::compose
