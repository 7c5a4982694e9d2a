// TMailPart: header access, the parser and the transfer decoding of parts.
#include <cstring>

#include "message/mailmessage.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace quill {
namespace {

// Deeper nesting than this is kept as one undivided part: real mail nests a
// handful of levels, and a bound keeps hostile input from exhausting the stack.
constexpr int kMaxDepth = 32;

// Buffers below this size come cheaply from the allocator and are not kept.
constexpr size_t kSpareMinimum = 64 * 1024;
// A message keeps at most this many spare buffers (a mail with more large
// parts than that is rare; the rest are freed as usual).
constexpr size_t kSpareCount = 16;

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

bool StartsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && std::memcmp(s.data(), p.data(), p.size()) == 0;
}

// Start of the first line at or after `from` (which is a line start) that
// begins with `marker`, or npos. Lines are separated by CR LF only.
size_t FindLineStartingWith(std::string_view text, size_t from, std::string_view marker) {
  if (from > text.size()) return std::string_view::npos;
  if (StartsWith(text.substr(from), marker)) return from;
  std::string needle = "\r\n";
  needle.append(marker);
  size_t hit = text.find(needle, from);
  return hit == std::string_view::npos ? hit : hit + 2;
}

// True when the line starting at `at` (which begins with `delim`) is a
// delimiter line (RFC 2046, 5.1.1): nothing after the delimiter but an
// optional "--" and blanks. A line that merely begins with the boundary (an
// inner boundary "Part-100_alt" under "Part-100") is not one.
bool IsDelimiterLine(std::string_view text, size_t at, size_t delimSize, bool& closing) {
  size_t p = at + delimSize;
  closing = false;
  if (text.compare(p, 2, "--") == 0) {
    closing = true;
    p += 2;
  }
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  return p >= text.size() || text.compare(p, 2, "\r\n") == 0;
}

// Start of the first delimiter line of `delim` at or after `from` (a line
// start), or npos.
size_t FindDelimiterLine(std::string_view text, size_t from, std::string_view delim,
                         bool& closing) {
  size_t at = from;
  while ((at = FindLineStartingWith(text, at, delim)) != std::string_view::npos) {
    if (IsDelimiterLine(text, at, delim.size(), closing)) return at;
    at += delim.size();
    size_t eol = text.find("\r\n", at);
    if (eol == std::string_view::npos) return std::string_view::npos;
    at = eol + 2;
  }
  return std::string_view::npos;
}

// True for a header field line "Name:" (RFC 5322, 2.2: printable ASCII
// other than ":" in the name; blanks before the colon are the obsolete
// form and still accepted).
bool IsFieldLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
  if (i == 0) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && line[i] == ':';
}

// Start of the line after the one starting at `pos` (text size when none).
size_t NextLineStart(std::string_view text, size_t pos) {
  size_t p = pos;
  std::string_view line;
  NextTextLine(text, p, line);
  return p;
}

}  // namespace

TMailPart::TMailPart(TMailMessage* owner) : OwnerMessage(owner) {}
TMailPart::~TMailPart() = default;

int TMailPart::HeaderIndex(std::string_view name) const {
  std::string prefix(name);
  prefix += ':';
  return FindPrefixedLine(HeaderLines, prefix, 0);
}

std::string TMailPart::HeaderValue(std::string_view name) const {
  int i = HeaderIndex(name);
  if (i < 0) return {};
  std::string v = TrimBlanks(FieldValue(HeaderLines[static_cast<size_t>(i)]));
  auto quote = [](char c) { return c == '"' || c == '\''; };
  if (v.size() > 2 && quote(v.front()) && quote(v.back())) v = v.substr(1, v.size() - 2);
  return v;
}

std::string TMailPart::HeaderParam(std::string_view name, std::string_view param) const {
  int i = HeaderIndex(name);
  if (i < 0) return {};
  std::string v = TrimBlanks(FieldParam(HeaderLines[static_cast<size_t>(i)], param));
  auto quote = [](char c) { return c == '"' || c == '\''; };
  if (v.size() > 2 && quote(v.front()) && quote(v.back())) v = v.substr(1, v.size() - 2);
  return v;
}

void TMailPart::SetHeaderValue(std::string_view name, std::string_view value) {
  int i = HeaderIndex(name);
  if (value.empty()) {
    if (i >= 0) HeaderLines.erase(HeaderLines.begin() + i);
    return;
  }
  if (i < 0) {
    HeaderLines.push_back(std::string(name) + ": ");
    i = static_cast<int>(HeaderLines.size()) - 1;
  }
  HeaderLines[static_cast<size_t>(i)] = ReplaceFieldValue(HeaderLines[static_cast<size_t>(i)], value);
}

void TMailPart::SetHeaderParam(std::string_view name, std::string_view param,
                               std::string_view value) {
  int i = HeaderIndex(name);
  if (i < 0) {
    HeaderLines.push_back(std::string(name) + ": ");
    i = static_cast<int>(HeaderLines.size()) - 1;
  }
  HeaderLines[static_cast<size_t>(i)] =
      ReplaceFieldParam(HeaderLines[static_cast<size_t>(i)], param, value);
}

bool TMailPart::HasHeader(std::string_view name) const { return HeaderIndex(name) >= 0; }

bool TMailPart::HasHeaderParam(std::string_view name, std::string_view param) const {
  return HasHeader(name) && !HeaderParam(name, param).empty();
}

std::string TMailPart::ContentType() const { return Lower(HeaderValue("Content-Type")); }
std::string TMailPart::Boundary() const { return HeaderParam("Content-Type", "boundary"); }

void TMailPart::SpareBuffers() {
  std::vector<std::string>& spare = OwnerMessage->spare_;
  for (std::string* s : {&Body, &Decoded}) {
    if (s->capacity() < kSpareMinimum) continue;
    s->clear();
    if (spare.size() < kSpareCount) {
      spare.push_back(std::move(*s));
    } else {
      // Keep the larger buffers: they are the ones worth not allocating.
      auto smallest = std::min_element(spare.begin(), spare.end(), [](const auto& a, const auto& b) {
        return a.capacity() < b.capacity();
      });
      if (smallest->capacity() < s->capacity()) std::swap(*smallest, *s);
    }
    *s = std::string();
  }
  for (auto& c : SubParts)
    if (c->OwnerMessage == OwnerMessage) c->SpareBuffers();
}

void TMailPart::TakeSpare(std::string& into, size_t size) {
  if (!OwnerMessage || size < kSpareMinimum) return;
  std::vector<std::string>& spare = OwnerMessage->spare_;
  auto best = spare.end();
  for (auto it = spare.begin(); it != spare.end(); ++it)
    if (it->capacity() >= size && (best == spare.end() || it->capacity() < best->capacity())) best = it;
  if (best == spare.end()) {
    ReserveFilled(into, size);
    return;
  }
  into = std::move(*best);
  into.clear();
  spare.erase(best);
}

void TMailPart::ClearPart() {
  if (OwnerMessage) SpareBuffers();
  SubParts.clear();
  HeaderLines.clear();
  Body.clear();
  Decoded.clear();
  IsDecoded = false;
  IsEmbedded = false;
}

namespace {

// True when p lies in a buffer of the part's tree (the parse empties those).
bool TreeHolds(const TMailPart& part, const char* p) {
  for (const std::string* s : {&part.Body, &part.Decoded})
    if (p >= s->data() && p < s->data() + s->capacity() + 1) return true;
  for (const auto& c : part.SubParts)
    if (TreeHolds(*c, p)) return true;
  return false;
}

}  // namespace

void TMailPart::ParseText(std::string_view text, bool withHeader) {
  if (!OwnerMessage) return;
  // Text that lives in this part's own buffers is copied first: the parse
  // empties and reuses them before it has read everything.
  std::string own;
  if (!text.empty() && TreeHolds(*this, text.data())) {
    own.assign(text);
    text = own;
  }
  TMailMessage* msg = OwnerMessage;
  const bool report = this == msg && msg->OnProgress;
  const int64_t total = static_cast<int64_t>(text.size());
  if (report) {
    msg->OnProgress(msg, total, 0);
    size_t pos = 0;
    std::string_view line;
    while (pos < text.size()) {
      size_t start = pos;
      NextTextLine(text, pos, line);
      msg->OnProgress(msg, total, static_cast<int64_t>(start) + 1);
    }
  }
  ParseRange(text, withHeader, 0);
  if (report) msg->OnProgress(msg, total, total);
}

void TMailPart::ParseRange(std::string_view text, bool withHeader, int depth) {
  if (!OwnerMessage) return;
  ClearPart();
  OwnerMessage->NeedsBodyBuild = true;
  OwnerMessage->NeedsRestructure = true;
  OwnerMessage->NeedsPartSearch = true;

  size_t pos = 0;
  if (withHeader) {
    std::string_view line;
    size_t line_start = pos;
    while (NextTextLine(text, pos, line)) {
      if (line.empty()) break;
      const bool continuation = line[0] == '\t' || line[0] == ' ';
      // A header block that lacks its empty line ends at the first line that
      // is neither a field nor a continuation; that line is body text. (The
      // "From " line an mbox file puts first is kept with the header.)
      if (!continuation && !IsFieldLine(line) &&
          !(line_start == 0 && StartsWith(line, "From "))) {
        pos = line_start;
        break;
      }
      line_start = pos;
      if (continuation && !HeaderLines.empty()) {
        // A folded continuation joins the previous field with one space.
        size_t b = 0;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        HeaderLines.back() += ' ';
        HeaderLines.back().append(line.substr(b));
      } else {
        HeaderLines.emplace_back(line);
      }
    }
    for (std::string& h : HeaderLines) h = CanonHeaderLine(h);
  }

  std::string type = ContentType();
  if (StartsWith(type, "multipart/") && !Boundary().empty() && depth < kMaxDepth) {
    ParseMultipart(text, pos, depth);
  } else if (HasHeader("Content-Type") || depth >= kMaxDepth) {
    TakeSpare(Body, text.size() - pos);
    Body.assign(text.substr(pos));
  } else {
    ParseUuencoded(text, pos);
  }
}

void TMailPart::ParseMultipart(std::string_view text, size_t pos, int depth) {
  const std::string boundary = Boundary();
  const std::string delim = "--" + boundary;
  bool is_closing = false;
  size_t first = FindDelimiterLine(text, pos, delim, is_closing);
  if (first == std::string_view::npos) {
    Body.assign(text.substr(pos));
    return;
  }
  Body.assign(text.substr(pos, first - pos));  // the preamble
  size_t cur = first;
  while (true) {
    size_t content = NextLineStart(text, cur);
    bool next_closing = false;
    size_t next = FindDelimiterLine(text, content, delim, next_closing);
    std::string_view part_text;
    if (next != std::string_view::npos) {
      // The CR LF before the delimiter line belongs to the delimiter.
      if (next >= content + 2) part_text = text.substr(content, next - 2 - content);
    } else if (!is_closing) {
      // Truncated mail: no closing delimiter. The text after the last
      // delimiter is still a part and is kept, not dropped.
      part_text = text.substr(content);
    }
    if (!part_text.empty()) {
      auto part = std::make_unique<TMailPart>(OwnerMessage);
      part->ParentPart = this;
      part->ParseRange(part_text, true, depth + 1);
      part->ParentBoundary = boundary;
      SubParts.push_back(std::move(part));
    }
    if (next == std::string_view::npos) break;
    cur = next;
    is_closing = next_closing;
  }
}

void TMailPart::ParseUuencoded(std::string_view text, size_t pos) {
  size_t open = FindLineStartingWith(text, pos, "begin 6");
  if (open == std::string_view::npos) {
    Body.assign(text.substr(pos));
    return;
  }
  Body.assign(text.substr(pos, open - pos));
  TMailMessage* msg = OwnerMessage;
  const std::string boundary = MakeBoundary();
  // The plain text around the blocks: before the first one, and any text
  // between or after them that is more than blank lines (kept, not dropped).
  std::string plain = Body;
  std::vector<std::unique_ptr<TMailPart>> files;
  while (open != std::string_view::npos) {
    size_t p = open;
    std::string_view opening;
    NextTextLine(text, p, opening);
    std::string name = opening.size() > 10 ? TrimBlanks(opening.substr(10, 999)) : std::string();
    size_t block = p;
    size_t close = FindLineStartingWith(text, block, "end");
    size_t block_end = close == std::string_view::npos ? text.size() : close;
    size_t after = close == std::string_view::npos ? text.size() : NextLineStart(text, close);

    auto part = std::make_unique<TMailPart>(msg);
    part->ParentPart = this;
    part->ParentBoundary = boundary;
    part->Decoded = UuDecodeText(text.substr(block, block_end - block));
    part->IsDecoded = true;
    part->Body = Base64EncodeStream(part->Decoded);
    std::string quoted = Quoted(EncodeHeaderWord(name, msg->Charset));
    part->SetHeaderValue("Content-Type", MimeTypeOfFile(name));
    part->SetHeaderValue("Content-Transfer-Encoding", "base64");
    part->SetHeaderValue("Content-Disposition", "attachment");
    part->SetHeaderParam("Content-Type", "name", quoted);
    part->SetHeaderParam("Content-Disposition", "filename", quoted);
    part->SetHeaderValue("X-Quillpost-Attachment", quoted);
    part->SetHeaderParam("X-Quillpost-Attachment", "embedded", "no");
    files.push_back(std::move(part));

    open = after >= text.size() ? std::string_view::npos
                                : FindLineStartingWith(text, after, "begin 6");
    size_t gap_end = open == std::string_view::npos ? text.size() : open;
    if (after < gap_end) {
      std::string_view gap = text.substr(after, gap_end - after);
      if (gap.find_first_not_of(" \t\r\n") != std::string_view::npos) plain.append(gap);
    }
  }
  if (!plain.empty()) {
    auto part = std::make_unique<TMailPart>(msg);
    part->ParentPart = this;
    part->ParentBoundary = boundary;
    part->Body = QpEncode(plain, false);
    part->SetHeaderValue("Content-Type", "text/plain");
    part->SetHeaderParam("Content-Type", "charset", Quoted(msg->Charset));
    part->SetHeaderValue("Content-Transfer-Encoding", "quoted-printable");
    SubParts.push_back(std::move(part));
  }
  for (auto& f : files) SubParts.push_back(std::move(f));
  SetHeaderValue("Content-Type", "multipart/mixed");
  SetHeaderParam("Content-Type", "boundary", Quoted(boundary));
}

bool TMailPart::LoadFromFile(const std::string& fileName) {
  std::string raw;
  if (!ReadWholeFile(fileName, raw)) return false;
  ParseSource(raw);
  return true;
}

void TMailPart::ParseSource(std::string_view raw) {
  // Text lines (ended by CR LF, CR or LF), each written back with CR LF.
  std::string text;
  text.reserve(raw.size() + raw.size() / 32 + 2);
  const size_t n = raw.size();
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && raw[j] != '\r' && raw[j] != '\n') ++j;
    text.append(raw, i, j - i);
    text += "\r\n";
    if (j < n && raw[j] == '\r' && j + 1 < n && raw[j + 1] == '\n') ++j;
    i = j + 1;
  }
  ParseText(text, true);
}

bool TMailPart::SaveToFile(const std::string& fileName) const {
  return WriteFileAtomic(fileName, SourceText());
}

std::string TMailPart::SourceText() const {
  std::string header;
  for (const std::string& h : HeaderLines) {
    if (h.empty()) continue;  // an empty line would end the header early
    header += h;
    header += "\r\n";
  }
  std::string out = FoldHeaderLines(header);
  out.reserve(out.size() + 2 + Body.size());
  out += "\r\n";
  out += Body;
  return out;
}

std::string TMailPart::AttachmentFileName() const {
  std::string raw;
  if (HasHeader("X-Quillpost-Attachment"))
    raw = HeaderValue("X-Quillpost-Attachment");
  else if (HasHeaderParam("Content-Type", "name"))
    raw = HeaderParam("Content-Type", "name");
  else if (HasHeaderParam("Content-Disposition", "filename"))
    raw = HeaderParam("Content-Disposition", "filename");
  else if (HasHeader("Content-ID"))
    raw = HeaderValue("Content-ID");
  else if (HasHeader("Content-Location"))
    raw = HeaderValue("Content-Location");
  else if (HasHeader("Content-Type"))
    raw = HeaderValue("Content-Type") + ExtensionOfMimeType(HeaderValue("Content-Type"));
  else
    raw = "unknown";
  std::string name = DecodeHeaderWords(raw);
  if (name.find('.') == std::string::npos && HasHeader("Content-Type"))
    name += ExtensionOfMimeType(ContentType());
  return CleanFileName(name);
}

bool TMailPart::DecodeBody() {
  if (IsDecoded) return true;
  IsDecoded = true;
  if (Body.empty()) return true;
  Decoded.clear();
  std::string cte = Lower(HeaderValue("Content-Transfer-Encoding"));
  if (cte == "quoted-printable") {
    size_t zero = Body.find('\0');
    Decoded = QpDecode(std::string_view(Body).substr(0, zero));
  } else if (cte == "base64") {
    TakeSpare(Decoded, Body.size() / 4 * 3 + 32);
    Base64DecodeLines(Body, Decoded);
  } else if (cte == "uucode" || cte == "x-uuencode") {
    std::string_view all(Body);
    size_t pos = 0;
    std::string_view line;
    while (NextTextLine(all, pos, line)) Decoded += UuDecodeLine(TrimBlanks(line));
    Body = Base64EncodeStream(Decoded);
    SetHeaderValue("Content-Transfer-Encoding", "base64");
  } else {
    TakeSpare(Decoded, Body.size());
    Decoded.assign(Body);
  }
  return true;
}

void TMailPart::EncodeBody(TEncodingType encoding) {
  switch (encoding) {
    case etBase64:
      Body = Base64EncodeStream(Decoded);
      SetHeaderValue("Content-Transfer-Encoding", "base64");
      break;
    case etQuotedPrintable:
      SetHeaderValue("Content-Transfer-Encoding", "quoted-printable");
      Body = Decoded.empty() ? std::string() : QpEncode(Decoded, false);
      break;
    case etNoEncoding:
      Body = Decoded;
      SetHeaderValue("Content-Transfer-Encoding", "");
      break;
  }
  // Decoded stays the authority; decoding Body again could differ (a final
  // line break added by quoted-printable).
  IsDecoded = true;
}

std::unique_ptr<TMailPart> TMailPart::Detach() {
  if (!ParentPart || this == OwnerMessage) return nullptr;
  TMailPartList& list = ParentPart->SubParts;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->get() == this) {
      std::unique_ptr<TMailPart> self = std::move(*it);
      list.erase(it);
      ParentPart = nullptr;
      return self;
    }
  }
  ParentPart = nullptr;
  return nullptr;
}

TMailPart* TMailPart::AddSubPart(std::unique_ptr<TMailPart> part) {
  return InsertSubPart(SubParts.size(), std::move(part));
}

TMailPart* TMailPart::InsertSubPart(size_t index, std::unique_ptr<TMailPart> part) {
  part->ParentPart = this;
  part->OwnerMessage = OwnerMessage;
  if (index > SubParts.size()) index = SubParts.size();
  TMailPart* raw = part.get();
  SubParts.insert(SubParts.begin() + static_cast<std::ptrdiff_t>(index), std::move(part));
  return raw;
}

}  // namespace quill
