// quillpost-tool parse / build: the message model from the command line.
#include <string>
#include <vector>

#include "message/mailmessage.h"
#include "message/sha256.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "tool/tool.h"

namespace {

using quill::TMailMessage;
using quill::TMailPart;
using quill::tool::Arg;
using quill::tool::JsonString;
using quill::tool::Print;
using quill::tool::PrintError;
using quill::tool::PrintLine;

// Puts CRLF between the lines but none after the last; an empty list gives an empty string.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) s += "\r\n";
    s += lines[i];
  }
  return s;
}

// Lowers ASCII letters only. Every other byte, including Windows-1252 letters, stays as it is.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// One node of the MIME tree with its nesting depth, where the message itself has depth 0.
struct PartRow {
  int depth;
  TMailPart* part;
};

// Depth-first pre-order walk: each part comes before its sub-parts, so the rows can be printed as
// an indented tree. The pointers are valid only while the message lives.
void CollectParts(TMailPart* p, int depth, std::vector<PartRow>& rows) {
  rows.push_back({depth, p});
  for (auto& c : p->SubParts) CollectParts(c.get(), depth + 1, rows);
}

// Gives either a JSON array of name/address objects or comma-separated text. In the text form, a
// named recipient appears as "Name <address>" and an unnamed one as the bare address. An empty
// list gives "[]" or "".
std::string Recipients(const quill::TMailRecipients& list, bool json) {
  std::string s = json ? "[" : "";
  for (int i = 0; i < list.Count(); ++i) {
    if (i) s += json ? "," : ", ";
    if (json) {
      s += "{\"name\":" + JsonString(list.NameAt(i)) + ",\"address\":" + JsonString(list.AddressAt(i)) +
           "}";
    } else {
      s += list.NameAt(i).empty() ? list.AddressAt(i)
                                  : list.NameAt(i) + " <" + list.AddressAt(i) + ">";
    }
  }
  if (json) s += "]";
  return s;
}

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length, from 1 to 4, and 0 for a byte that cannot start
    // one. Each following byte must have the form 10xxxxxx. For example, "\xC3\xA4" passes as one
    // 2-byte sequence, while a lone "\xE4" is read as a 3-byte lead with too few bytes after it
    // and fails.
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > s.size()) return false;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

// Program text of a text file: UTF-8 files (the Linux default) are
// converted, anything else is taken as Windows-1252 already.
std::string TextOfFile(const std::string& bytes) {
  return ValidUtf8(bytes) ? quill::Utf8ToCp1252(bytes) : bytes;
}

}  // namespace

int ToolCommand_parse(quill::tool::Context& ctx) {
  std::vector<std::string> args = ctx.args;
  bool json = quill::tool::TakeFlag(args, "--json");
  // A usage error returns 2 and an unreadable file returns 1.
  if (args.size() != 1) {
    PrintError("Aufruf: quillpost-tool parse [--json] DATEI");
    return 2;
  }
  std::string path = Arg(args[0]);
  TMailMessage m;
  if (!m.LoadFromFile(path)) {
    PrintError("Datei nicht lesbar: " + path);
    return 1;
  }
  // FindParts builds the part tree. Only leaf parts are then decoded, so containers report 0
  // decoded bytes and no file name in both outputs.
  m.FindParts();
  std::vector<PartRow> rows;
  CollectParts(&m, 0, rows);
  for (PartRow& r : rows)
    if (r.part->SubParts.empty()) r.part->DecodeBody();
  // The date is formatted once and used by both output forms.
  std::string date = quill::FormatDateText(m.Date());

  if (json) {
    std::string out = "{";
    out += "\"from\":{\"name\":" + JsonString(m.FromName()) + ",\"address\":" +
           JsonString(m.FromAddress()) + "}";
    out += ",\"subject\":" + JsonString(m.Subject());
    out += ",\"date\":" + JsonString(date);
    out += ",\"to\":" + Recipients(m.ToList, true);
    out += ",\"cc\":" + Recipients(m.CcList, true);
    out += ",\"parts\":[";
    for (size_t i = 0; i < rows.size(); ++i) {
      TMailPart* p = rows[i].part;
      if (i) out += ",";
      out += "{\"depth\":" + std::to_string(rows[i].depth);
      out += ",\"content_type\":" + JsonString(p->ContentType());
      out += ",\"transfer_encoding\":" + JsonString(Lower(p->HeaderValue("Content-Transfer-Encoding")));
      out += ",\"body_bytes\":" + std::to_string(p->Body.size());
      out += ",\"decoded_bytes\":" + std::to_string(p->SubParts.empty() ? p->Decoded.size() : 0);
      out += ",\"filename\":" + JsonString(p->SubParts.empty() ? p->AttachmentFileName() : "");
      out += "}";
    }
    out += "]";
    out += ",\"plain_text\":" + JsonString(JoinLines(m.PlainTextLines));
    out += ",\"html_text\":" + JsonString(JoinLines(m.HtmlTextLines));
    out += ",\"attachments\":[";
    // Attachments are decoded here before their size and their SHA-256 hex digest are taken from
    // the decoded bytes.
    for (size_t i = 0; i < m.Attachments.size(); ++i) {
      TMailPart* a = m.Attachments[i];
      a->DecodeBody();
      if (i) out += ",";
      out += "{\"filename\":" + JsonString(a->AttachmentFileName());
      out += ",\"content_type\":" + JsonString(a->ContentType());
      out += std::string(",\"embedded\":") + (a->IsEmbedded ? "true" : "false");
      out += ",\"size\":" + std::to_string(a->Decoded.size());
      out += ",\"sha256\":\"" + quill::Sha256Hex(a->Decoded) + "\"}";
    }
    out += "]}";
    // JsonString already produced UTF-8; print the bytes unchanged.
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }

  // The sender uses the same "Name <address>" form as the recipients.
  std::string from = m.FromName().empty() ? m.FromAddress()
                                          : m.FromName() + " <" + m.FromAddress() + ">";
  PrintLine("Von: " + from);
  PrintLine("An: " + Recipients(m.ToList, false));
  // The An line is always printed, even when empty, but the Cc line appears only when there are Cc
  // recipients.
  if (m.CcList.Count() > 0) PrintLine("Cc: " + Recipients(m.CcList, false));
  PrintLine("Betreff: " + m.Subject());
  PrintLine("Datum: " + date);
  PrintLine("Teile:");
  for (const PartRow& r : rows) {
    TMailPart* p = r.part;
    // Indentation is 2 spaces plus 2 for each level: 2 for the root, 4 for a child and 6 for a
    // grandchild.
    std::string line(static_cast<size_t>(2 + 2 * r.depth), ' ');
    line += p->ContentType().empty() ? "(ohne Typ)" : p->ContentType();
    std::string cte = Lower(p->HeaderValue("Content-Transfer-Encoding"));
    if (!cte.empty()) line += " [" + cte + "]";
    line += ", " + std::to_string(p->Body.size()) + " Bytes";
    if (p->SubParts.empty()) {
      line += ", decodiert " + std::to_string(p->Decoded.size()) + " Bytes";
      line += ", Name " + p->AttachmentFileName();
    }
    PrintLine(line);
  }
  PrintLine("Text (" + std::to_string(m.PlainTextLines.size()) + " Zeilen):");
  for (const std::string& l : m.PlainTextLines) PrintLine("  " + l);
  PrintLine("HTML (" + std::to_string(m.HtmlTextLines.size()) + " Zeilen):");
  for (const std::string& l : m.HtmlTextLines) PrintLine("  " + l);
  PrintLine("Anh\xE4nge: " + std::to_string(m.Attachments.size()));
  for (TMailPart* a : m.Attachments) {
    a->DecodeBody();
    PrintLine("  " + a->AttachmentFileName() + " (" + a->ContentType() + ", " +
              std::to_string(a->Decoded.size()) + " Bytes" + (a->IsEmbedded ? ", eingebettet" : "") +
              ") sha256 " + quill::Sha256Hex(a->Decoded));
  }
  return 0;
}

int ToolCommand_build(quill::tool::Context& ctx) {
  std::vector<std::string> args = ctx.args;
  std::string subject, from, to, cc, html;
  std::vector<std::string> embedded;
  // Options are taken out first, so the remaining arguments are the text file followed by the
  // attachments. --from and --to are required, and the subject may stay empty.
  quill::tool::TakeOption(args, "--subject", subject);
  quill::tool::TakeOption(args, "--from", from);
  quill::tool::TakeOption(args, "--to", to);
  quill::tool::TakeOption(args, "--cc", cc);
  quill::tool::TakeOption(args, "--html", html);
  // --embed may be repeated; the loop takes each occurrence in order until none is left.
  for (std::string e; quill::tool::TakeOption(args, "--embed", e);) embedded.push_back(e);
  if (args.empty() || from.empty() || to.empty()) {
    PrintError(
        "Aufruf: quillpost-tool build --subject S --from A --to B[,C...] [--cc D] [--html DATEI] "
        "[--embed BILD]... TEXTDATEI [ANHANG...]");
    return 2;
  }
  std::string text;
  if (!quill::ReadWholeFile(Arg(args[0]), text)) {
    PrintError("Datei nicht lesbar: " + Arg(args[0]));
    return 1;
  }
  // Addresses are read the way the header fields read them.
  TMailMessage parsed;
  // This scratch message holds only header lines, so its From, To and Cc lists are parsed as they
  // would be for a received message. Without --cc the Cc line has no value.
  parsed.HeaderLines = {"From: " + Arg(from), "To: " + Arg(to), "Cc: " + Arg(cc)};

  TMailMessage m;
  m.Reset();
  m.SetSubject(Arg(subject));
  m.SetDate(quill::NowDateTime());
  m.SetFrom(parsed.FromName(), parsed.FromAddress());
  for (int i = 0; i < parsed.ToList.Count(); ++i)
    m.ToList.Add(parsed.ToList.NameAt(i), parsed.ToList.AddressAt(i));
  for (int i = 0; i < parsed.CcList.Count(); ++i)
    m.CcList.Add(parsed.CcList.NameAt(i), parsed.CcList.AddressAt(i));
  // The plain text goes through TextOfFile, and the HTML file below does too.
  m.SetPlainText(TextOfFile(text));
  if (!html.empty()) {
    std::string h;
    if (!quill::ReadWholeFile(Arg(html), h)) {
      PrintError("Datei nicht lesbar: " + Arg(html));
      return 1;
    }
    m.SetTextPart(TextOfFile(h), m.HtmlPart, "text/html");
  }
  for (const std::string& e : embedded) {
    // Embedded images are attached before the ordinary attachments. Any unreadable file stops the
    // command with status 1 before anything is written.
    if (!m.AttachFile(Arg(e), "", true)) {
      PrintError("Datei nicht lesbar: " + Arg(e));
      return 1;
    }
  }
  for (size_t i = 1; i < args.size(); ++i) {
    if (!m.AttachFile(Arg(args[i]), "", false)) {
      PrintError("Datei nicht lesbar: " + Arg(args[i]));
      return 1;
    }
  }
  // MakeConsistent runs after every part is in place and before SourceText produces the output.
  m.MakeConsistent();
  // The message is 8-bit program text; written as it would go over SMTP.
  std::string source = m.SourceText();
  // The bytes are written unchanged and no newline is added.
  std::fwrite(source.data(), 1, source.size(), stdout);
  return 0;
}
