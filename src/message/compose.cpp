// TMailMessage building side: text parts, attachments, the arrangement of
// containers (multipart/mixed, related, alternative), the body text with
// boundaries and the Message-ID.
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "message/mailmessage.h"
#include "platform/files.h"

namespace quill {
namespace {

// The preamble written before the first boundary line of a multipart body.
const char kPreamble[] = "This is a multipart message in mime format.\r\n";

bool NameStarts(const std::string& line, const char* prefix) {
  return strncasecmp(line.c_str(), prefix, std::strlen(prefix)) == 0;
}

// The loop ends only if setting an empty value removes one occurrence of the field each time.
void RemoveAllFields(TMailPart& part, std::string_view name) {
  while (part.HeaderIndex(name) >= 0) part.SetHeaderValue(name, "");
}

// CR, LF and CR LF each become CR LF: "a\rb\nc" becomes "a\r\nb\r\nc".
std::string NormaliseLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> TextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line)) lines.emplace_back(line);
  return lines;
}

// Creates an unattached multipart part whose Content-Type carries the given boundary in quotes.
std::unique_ptr<TMailPart> NewContainer(TMailMessage* owner, const char* type,
                                        const std::string& boundary) {
  auto part = std::make_unique<TMailPart>(owner);
  part->SetHeaderValue("Content-Type", type);
  part->SetHeaderParam("Content-Type", "boundary", Quoted(boundary));
  return part;
}

// Each child starts with "--" and its ParentBoundary, then its headers, an empty line and its
// body, or its own children recursively. The closing delimiter takes the first child's
// ParentBoundary, so all children must share one boundary.
void WriteSubParts(const TMailPart& container, std::string& out) {
  if (container.SubParts.empty()) return;
  for (const auto& child : container.SubParts) {
    out += "\r\n--";
    out += child->ParentBoundary;
    out += "\r\n";
    for (const std::string& h : child->HeaderLines) {
      // Empty header lines are skipped, since one would end the child's header early.
      if (h.empty()) continue;
      out += h;
      out += "\r\n";
    }
    out += "\r\n";
    if (child->SubParts.empty())
      out += child->Body;
    else
      WriteSubParts(*child, out);
  }
  out += "\r\n--";
  out += container.SubParts.front()->ParentBoundary;
  out += "--\r\n";
}

// Used only to size the reserve: body and header sizes plus 256 bytes of slack per part.
size_t EstimateSize(const TMailPart& part) {
  size_t n = part.Body.size() + 256;
  for (const std::string& h : part.HeaderLines) n += h.size() + 2;
  for (const auto& c : part.SubParts) n += EstimateSize(*c);
  return n;
}

}  // namespace

void TMailMessage::SetPlainText(std::string_view text) {
  SetTextPart(text, PlainTextPart, "text/plain");
}

// An existing text part needs a restructure only when one is flagged, while a new one counts as an
// extra text (mode 2). The part is then hung into InsertionPart, or the message itself becomes the
// text when there is no container.
void TMailMessage::SetTextPart(std::string_view text, TMailPart*& which,
                               std::string_view contentType) {
  Restructure(which ? 0 : 2);
  std::string body = NormaliseLineBreaks(text);
  if (!which) {
    if (InsertionPart) {
      auto part = std::make_unique<TMailPart>(this);
      part->ParentBoundary = InsertionPart->Boundary();
      std::string type(contentType);
      size_t index = InsertionPart->SubParts.size();
      // Plain text goes first and HTML right after a leading plain part, so alternative parts run
      // from simplest to richest; any other type goes last.
      if (type == "text/plain") {
        index = 0;
      } else if (type == "text/html") {
        index = (!InsertionPart->SubParts.empty() &&
                 InsertionPart->SubParts.front()->ContentType() == "text/plain")
                    ? 1
                    : 0;
      }
      which = InsertionPart->InsertSubPart(index, std::move(part));
    } else {
      which = this;
    }
  }
  TMailPart* p = which;
  p->Decoded = body;
  p->EncodeBody(TextEncoding);
  p->SetHeaderValue("Content-Type", contentType);
  // The declared charset comes from OutgoingCharsetLabel, which changes an iso-8859-1 label to
  // windows-1252 when the text holds bytes 0x80 to 0x9F.
  p->SetHeaderParam("Content-Type", "charset", Quoted(OutgoingCharsetLabel(body, Charset)));
  p->SetHeaderValue("Content-Disposition", "inline");
  p->SetHeaderValue("Content-Length", std::to_string(p->Body.size()));
  // The address of the reference tells which member was passed, so the cached lines are refreshed
  // only for plain or HTML.
  if (&which == &PlainTextPart) PlainTextLines = TextLines(body);
  if (&which == &HtmlPart) HtmlTextLines = TextLines(body);
  NeedsBodyBuild = true;
}

// Returns false, leaving the message unchanged, when the file cannot be read.
bool TMailMessage::AttachFile(const std::string& fileName, std::string_view contentType,
                              bool embedded) {
  std::string bytes;
  if (!ReadWholeFile(fileName, bytes)) return false;
  AttachStream(bytes, fileName, embedded, contentType);
  return true;
}

void TMailMessage::AttachStream(std::string_view bytes, std::string_view fileName, bool embedded,
                                std::string_view contentType) {
  // Mode 4 or 3 counts the part about to be added, so the needed container exists before it is
  // looked up.
  Restructure(embedded ? 4 : 3);
  TMailPart* container = embedded ? RelatedPart : MixedPart;
  TMailPart* p = this;
  // Without a container the message itself becomes the attachment.
  if (container) {
    auto part = std::make_unique<TMailPart>(this);
    part->ParentBoundary = container->Boundary();
    p = container->AddSubPart(std::move(part));
  }
  std::string name = ExtractFileName(fileName);
  p->Decoded.assign(bytes);
  p->EncodeBody(AttachEncoding);
  p->SetHeaderValue("Content-Type", contentType.empty() ? MimeTypeOfFile(name) : std::string(contentType));
  // The name is encoded as an RFC 2047 word when needed and then quoted. The same text serves the
  // private header, name and filename.
  std::string quoted = Quoted(EncodeHeaderWord(name, Charset));
  p->SetHeaderValue("X-Quillpost-Attachment", quoted);
  p->SetHeaderValue("Content-Length", std::to_string(p->Body.size()));
  p->IsEmbedded = embedded;
  if (embedded) {
    p->SetHeaderValue("Content-Disposition", "inline");
    p->SetHeaderParam("X-Quillpost-Attachment", "embedded", "yes");
    // Embedded parts are referenced either by "<name>" as Content-ID or by ContentLocationBase
    // plus the name.
    if (EmbedMethod == emContentID)
      p->SetHeaderValue("Content-ID", "<" + name + ">");
    else
      p->SetHeaderValue("Content-Location", ContentLocationBase + name);
  } else {
    p->SetHeaderValue("Content-Disposition", "attachment");
    p->SetHeaderParam("Content-Type", "name", quoted);
    p->SetHeaderParam("Content-Disposition", "filename", quoted);
    p->SetHeaderParam("X-Quillpost-Attachment", "embedded", "no");
  }
  Attachments.push_back(p);
  NeedsBodyBuild = true;
}

// Rebuilds the container tree from the current texts and attachments. Mode 0 runs only when
// NeedsRestructure is set. Modes 2, 3 and 4 always run and count one more text, attachment or
// embedded part about to be added.
void TMailMessage::Restructure(int mode) {
  if (mode == 0 && !NeedsRestructure) return;
  FindParts();
  NeedsBodyBuild = true;
  NeedsRestructure = false;
  UnnamedCount = 0;

  int texts = mode == 2 ? 1 : 0;
  int attachments = mode == 3 ? 1 : 0;
  int embedded = mode == 4 ? 1 : 0;
  if (PlainTextPart) ++texts;
  if (HtmlPart) ++texts;
  // Each existing attachment is counted as embedded or ordinary by its IsEmbedded flag.
  for (TMailPart* a : Attachments) (a->IsEmbedded ? embedded : attachments)++;

  // Parts that hang in no tree while the message is rearranged; destroyed at
  // the end together with the old containers and whatever is left in them.
  TMailPart limbo(this);
  // Parts that already left their tree (the moved body) stay owned here until placed again or
  // destroyed.
  std::vector<std::unique_ptr<TMailPart>> loose;
  for (auto& child : SubParts) {
    child->ParentPart = &limbo;
    limbo.SubParts.push_back(std::move(child));
  }
  SubParts.clear();

  // The message's own body moves into a part of its own that takes over the
  // message's role (a text, a container, or the one attachment it was).
  const bool is_text = PlainTextPart == this || HtmlPart == this;
  // A message body or a message that is itself a text gets its own part, carrying its Content-
  // headers, so the message can become a container.
  if (!Body.empty() || is_text) {
    auto moved = std::make_unique<TMailPart>(this);
    moved->Body = Body;
    if (IsDecoded) {
      moved->Decoded = Decoded;
      moved->IsDecoded = true;
    }
    for (const std::string& h : HeaderLines)
      if (NameStarts(h, "Content-")) moved->HeaderLines.push_back(h);
    TMailPart* m = moved.get();
    bool keep = true;
    // Whichever role pointed at the message now points at the moved part.
    if (PlainTextPart == this)
      PlainTextPart = m;
    else if (HtmlPart == this)
      HtmlPart = m;
    else if (MixedPart == this)
      MixedPart = m;
    else if (RelatedPart == this)
      RelatedPart = m;
    else if (AlternativePart == this)
      AlternativePart = m;
    else if (!limbo.SubParts.empty())
      keep = false;  // a preamble
    else {
      // A body that had no sub-parts and served no other role is an attachment. It keeps its entry
      // in Attachments, or gets one.
      bool was_attachment = false;
      for (TMailPart*& a : Attachments)
        if (a == this) {
          a = m;
          was_attachment = true;
        }
      if (!was_attachment) Attachments.push_back(m);
      m->IsEmbedded = IsEmbedded;
    }
    if (keep) loose.push_back(std::move(moved));
  }
  // From here on the message plays no part role, so no entry in Attachments may still point at it.
  Attachments.erase(std::remove(Attachments.begin(), Attachments.end(), static_cast<TMailPart*>(this)),
                    Attachments.end());
  Body.clear();
  Decoded.clear();
  IsDecoded = false;
  IsEmbedded = false;

  // All content fields are cleared so that only the new arrangement below declares type, encoding
  // and length.
  for (const char* name : {"Content-Type", "Content-Transfer-Encoding", "Content-Disposition",
                           "Content-ID", "Content-Location", "Content-Length"})
    RemoveAllFields(*this, name);
  SetHeaderValue("Mime-Version", "1.0");
  SetHeaderValue("X-Mailer", "Quillpost 2.0");
  RemoveAllFields(*this, "X-Quillpost-Attachment");

  // New containers.
  TMailPart* mixed = nullptr;
  TMailPart* related = nullptr;
  TMailPart* alternative = nullptr;
  InsertionPart = nullptr;
  // multipart/mixed is needed for two or more attachments, or for one attachment beside a text or
  // an embedded part.
  if (attachments > 1 || (attachments > 0 && texts > 0) || (attachments > 0 && embedded > 0)) {
    SetHeaderValue("Content-Type", "multipart/mixed");
    SetHeaderParam("Content-Type", "boundary", Quoted(MakeBoundary() + "_mixed"));
    mixed = this;
    InsertionPart = this;
  }
  // A new container nests inside the current InsertionPart; when there is none, the message itself
  // becomes that container.
  auto add_container = [&](const char* type, const char* suffix) -> TMailPart* {
    std::string boundary = MakeBoundary() + suffix;
    if (InsertionPart) {
      auto part = NewContainer(this, type, boundary);
      part->ParentBoundary = InsertionPart->Boundary();
      return InsertionPart->AddSubPart(std::move(part));
    }
    SetHeaderValue("Content-Type", type);
    SetHeaderParam("Content-Type", "boundary", Quoted(boundary));
    return this;
  };
  // The nesting order is mixed, then related, then alternative. Plain text, HTML, an image and a
  // file give mixed{related{alternative{plain, html}, image}, file}.
  if (embedded > 0) InsertionPart = related = add_container("multipart/related", "_related");
  if (texts > 1) InsertionPart = alternative = add_container("multipart/alternative", "_alternative");

  // Takes a part out of wherever it hangs; the caller owns it afterwards.
  auto take_out = [&](TMailPart* p) -> std::unique_ptr<TMailPart> {
    for (auto it = loose.begin(); it != loose.end(); ++it)
      if (it->get() == p) {
        std::unique_ptr<TMailPart> own = std::move(*it);
        loose.erase(it);
        return own;
      }
    return p->Detach();
  };

  // Text parts.
  TMailPart** refs[2] = {&PlainTextPart, &HtmlPart};
  const char* types[2] = {"text/plain", "text/html"};
  for (int k = 0; k < 2; ++k) {
    TMailPart* t = *refs[k];
    if (!t) continue;
    std::unique_ptr<TMailPart> own = take_out(t);
    if (!own) continue;  // cannot happen: every text part hangs somewhere
    // The text is decoded before its headers and encoding are set again from TextEncoding.
    t->DecodeBody();
    if (InsertionPart) {
      t->ParentBoundary = InsertionPart->Boundary();
      t->SetHeaderValue("Content-Type", types[k]);
      t->SetHeaderValue("Content-Disposition", "inline");
      t->IsDecoded = true;
      t->EncodeBody(TextEncoding);
      t->SetHeaderValue("Content-Length", std::to_string(t->Body.size()));
      // A text part carries no sub-parts, so WriteSubParts writes its body.
      t->SubParts.clear();
      InsertionPart->AddSubPart(std::move(own));
    } else {
      // The message itself becomes the text part. The text's charset stays
      // declared: 8-bit text without it would be misread by the receiver.
      std::string charset = t->HeaderParam("Content-Type", "charset");
      SetHeaderValue("Content-Type", types[k]);
      if (!charset.empty()) SetHeaderParam("Content-Type", "charset", Quoted(charset));
      SetHeaderValue("Content-Disposition", "inline");
      Decoded = t->Decoded;
      EncodeBody(TextEncoding);
      *refs[k] = this;
    }
  }

  // Attachments, in list order.
  TMailPartRefs list = Attachments;
  // The loop walks a copy of the list because entries in Attachments may be redirected to the
  // message inside it.
  for (size_t idx = 0; idx < list.size(); ++idx) {
    TMailPart* a = list[idx];
    std::unique_ptr<TMailPart> own = take_out(a);
    if (!own) continue;
    if (!a->HasHeader("Content-Type")) a->SetHeaderValue("Content-Type", "application/octet-stream");
    std::string name = a->AttachmentFileName();
    // Unnamed attachments get "file_" plus a running number and the extension for their type,
    // starting again at 0 with each restructure.
    if (name.empty()) {
      name = "file_" + std::to_string(UnnamedCount) + ExtensionOfMimeType(a->ContentType());
      ++UnnamedCount;
    }
    std::string quoted = Quoted(EncodeHeaderWord(name, Charset));
    a->SetHeaderValue("X-Quillpost-Attachment", quoted);
    // An embedded part is placed in related only when related exists; otherwise it is handled as
    // an ordinary attachment below.
    if (a->IsEmbedded && related) {
      a->SetHeaderParam("X-Quillpost-Attachment", "embedded", "yes");
      if (EmbedMethod == emContentID) {
        if (!a->HasHeader("Content-ID")) a->SetHeaderValue("Content-ID", "<" + name + ">");
      } else {
        a->SetHeaderValue("Content-Location", ContentLocationBase + name);
      }
      a->SetHeaderValue("Content-Disposition", "inline");
      a->ParentBoundary = related->Boundary();
      related->AddSubPart(std::move(own));
      continue;
    }
    a->IsEmbedded = false;
    a->SetHeaderParam("X-Quillpost-Attachment", "embedded", "no");
    // A name or filename that is already declared is kept; only missing ones are filled in.
    if (!a->HasHeaderParam("Content-Type", "name")) a->SetHeaderParam("Content-Type", "name", quoted);
    if (!a->HasHeaderParam("Content-Disposition", "filename"))
      a->SetHeaderParam("Content-Disposition", "filename", quoted);
    // Without mixed, the single attachment's Content- and X-Quillpost- headers and its body move
    // into the message itself. The body is re-encoded as base64, the Attachments entry points to
    // the message, and the part is freed.
    if (mixed) {
      a->SetHeaderValue("Content-Disposition", "attachment");
      a->ParentBoundary = mixed->Boundary();
      mixed->AddSubPart(std::move(own));
    } else {
      // The message is nothing but this attachment.
      for (const std::string& h : a->HeaderLines)
        if (NameStarts(h, "Content-")) HeaderLines.push_back(h);
      for (const std::string& h : a->HeaderLines)
        if (NameStarts(h, "X-Quillpost-")) HeaderLines.push_back(h);
      a->DecodeBody();
      Decoded = a->Decoded;
      EncodeBody(etBase64);
      for (TMailPart*& r : Attachments)
        if (r == a) r = this;
      own.reset();
    }
  }

  // The role pointers are set last, after all parts have been placed.
  MixedPart = mixed;
  RelatedPart = related;
  AlternativePart = alternative;
  // limbo and loose go out of scope here with the old containers.
  for (auto& child : limbo.SubParts) child->ParentPart = nullptr;
}

// Does nothing unless a change set NeedsBodyBuild. A multipart message gets its body written from
// its parts, while a single-part message keeps Body; Content-Length is set from Body in both
// cases.
void TMailMessage::BuildBody() {
  if (!NeedsBodyBuild) return;
  NeedsBodyBuild = false;
  if (!SubParts.empty()) {
    std::string body;
    body.reserve(EstimateSize(*this));
    body += kPreamble;
    WriteSubParts(*this, body);
    Body = std::move(body);
  }
  SetHeaderValue("Content-Length", std::to_string(Body.size()));
}

// Builds "<YYYYMMDDhhmmss.HEX.HEX@host>" from the current time and two random numbers, which is at
// most 33 characters before the host and fits buf.
void TMailMessage::SetMessageId(std::string_view host) {
  int y, m, d, h, n, s;
  // If the time cannot be decoded, the date fields become zeros and the random parts still vary.
  if (!DecodeDateTime(NowDateTime(), y, m, d, h, n, s)) y = m = d = h = n = s = 0;
  char buf[64];
  snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d.%X.%X@", y, m, d, h, n, s,
           static_cast<unsigned>(RandomUInt32()), static_cast<unsigned>(RandomUInt32()));
  std::string id = "<";
  id += buf;
  id.append(host);
  id += ">";
  // An existing Message-ID line is overwritten in place, otherwise the line is appended, so the
  // header holds at most one line written here.
  int i = HeaderIndex("Message-ID");
  std::string line = "Message-ID: " + id;
  if (i < 0)
    HeaderLines.push_back(line);
  else
    HeaderLines[static_cast<size_t>(i)] = line;
}

}  // namespace quill
