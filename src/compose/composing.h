#pragma once
// The text work of the compose window that needs no window: text modules
// with their placeholders, the umlaut conversion, quoting pasted text, the
// size report of the attachment list and mailto links. Program text
// (Windows-1252) throughout; line lists hold lines without CR LF.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compose/mailroutines.h"

namespace quill::compose {

// What the text modules and placeholders of one compose window see.
struct TModuleContext {
  std::string To;           // the To field
  std::string Subject;      // the subject field
  std::string Datevalue;    // value of "%v%"; set to `Now` (in and out)
  std::string Ownname, Ownaddress;
  std::string Now;          // "dd.mm.yyyy hh:mm"
};

// Applies the text modules to the whole body: each module line "abbreviation
// replacement" (a line without a blank is no module) has its placeholders
// filled ("%n%" makes a line break) and every occurrence of the abbreviation,
// exact case and also inside a word, is replaced; then the placeholders of
// the body itself are expanded. The module list is not changed. The body's
// line count changes where a replacement holds a line break.
void Textbausteine_Ersetzen(TLines& body, const TLines& modules, TModuleContext& context);

// "ä" -> "ae", "ö" -> "oe", "ü" -> "ue", "Ä" -> "Ae", "Ö" -> "Oe", "Ü" -> "Ue",
// "ß" -> "ss", exact case, in this order.
void Umlauteumwandeln(TLines& body);

// The text wrapped to width - 3 at blanks, hyphens and tabs, every line (the
// empty ones too) with "> " in front.
TLines Quotedtext(std::string_view text, int width);

// The information shown when the attachment window closes with files:
// count, total bytes "#,###" and the upload times at 56K, ISDN and DSL.
std::string Attachmentsizetext(size_t count, int64_t bytes);

// A mailto URL (RFC 6068): the addresses before "?" and the header fields of
// the query, percent-decoded as UTF-8 (characters outside Windows-1252 become
// "?"). "to" of the query adds to the addresses; "body" may hold line breaks.
struct TMailto {
  std::vector<std::string> To, Cc, Bcc;
  std::string Subject;
  TLines Body;
};
bool Ismailto(std::string_view text);
TMailto Parsemailto(std::string_view url);

}  // namespace quill::compose
