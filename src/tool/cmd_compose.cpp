// quillpost-tool commands of the mail routines: splitaddress, replysubject,
// html2text.
#include "compose/mailroutines.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tool/tool.h"

using quill::tool::Arg;
using quill::tool::Context;
using quill::tool::Print;
using quill::tool::PrintError;
using quill::tool::PrintLine;

namespace {

// Valid UTF-8 is converted; anything else is taken as Windows-1252 already,
// as HTML parts saved from mail often are.
std::string Filetext(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // n is the number of continuation bytes that the lead byte announces, and 9 marks a byte that
    // cannot start a sequence. For example, UTF-8 "é" is C3 A9: C3 >> 5 is 6, so n is 1, and A9 &
    // 0xC0 is 0x80. A Windows-1252 "é" is the single byte E9: E9 >> 4 is 0xE, so n is 2, and the
    // following letters are not continuation bytes.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
    // A sequence cut off at the end of the data also means the data is not UTF-8, so it is
    // returned unchanged.
    if (n == 9 || i + n >= bytes.size()) return bytes;
    for (size_t k = 1; k <= n; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return bytes;
    }
    i += n + 1;
  }
  // This is reached only after every byte has passed the check above.
  return quill::Utf8ToCp1252(bytes);
}

}  // namespace

int ToolCommand_splitaddress(Context& ctx) {
  if (ctx.args.size() != 1) {
    PrintError("usage: quillpost-tool splitaddress TEXT");
    return 2;
  }
  const quill::compose::TAddress a = quill::compose::Splitaddress(Arg(ctx.args[0]));
  // The name comes first and the address second, each on its own line.
  PrintLine(a.Name);
  PrintLine(a.Address);
  return 0;
}

int ToolCommand_replysubject(Context& ctx) {
  if (ctx.args.size() != 2) {
    PrintError("usage: quillpost-tool replysubject SUBJECT DATE");
    return 2;
  }
  PrintLine(quill::compose::Replysubject(Arg(ctx.args[0]), Arg(ctx.args[1])));
  return 0;
}

int ToolCommand_html2text(Context& ctx) {
  if (ctx.args.size() != 1) {
    PrintError("usage: quillpost-tool html2text FILE");
    return 2;
  }
  const std::string path = quill::ProgramPath(ctx.args[0]);
  std::string data;
  if (!quill::ReadWholeFile(path, data)) {
    PrintError("Fehler beim Anzeigen von " + path);
    return 1;
  }
  // Entities are decoded only after the tags have been removed, so an encoded "&lt;" cannot turn
  // into a tag.
  std::string text = quill::compose::Decodeentities(quill::compose::Htmltotext(Filetext(data)));
  // The terminal gets plain line ends.
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the CR of a CR LF pair is dropped, so "a\r\nb" becomes "a\nb". A lone CR stays in the
    // output.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  Print(out);
  // Empty output prints nothing at all.
  if (!out.empty() && out.back() != '\n') Print("\n");
  return 0;
}
