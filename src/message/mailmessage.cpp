// TMailMessage reading side: header field accessors, recipients, part search.
#include <algorithm>
#include <cstring>
#include <strings.h>

#include "message/mailmessage.h"

namespace quill {
namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// Text lines of a decoded body: up to the first zero byte, split at CR LF,
// CR or LF; a final line break does not start another line.
std::vector<std::string> SplitTextLines(std::string_view text) {
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  std::vector<std::string> lines;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && text[j] != '\r' && text[j] != '\n') ++j;
    lines.emplace_back(text.substr(i, j - i));
    if (j < n && text[j] == '\r' && j + 1 < n && text[j + 1] == '\n') ++j;
    i = j + 1;
  }
  return lines;
}

// The charset an HTML text declares in a meta element, or "".
std::string HtmlMetaCharset(std::string_view html) {
  std::string head = Lower(html.substr(0, std::min<size_t>(html.size(), 8192)));
  size_t p = head.find("charset=");
  if (p == std::string::npos) return {};
  p += 8;
  while (p < head.size() && (head[p] == '"' || head[p] == '\'' || head[p] == ' ')) ++p;
  std::string cs;
  while (p < head.size() && (isalnum(static_cast<unsigned char>(head[p])) || head[p] == '-' ||
                             head[p] == '_' || head[p] == '.' || head[p] == ':'))
    cs += head[p++];
  return cs;
}

// Name and address of a From or Reply-To value: "Name <addr>", "\"Name\"
// <addr>", "addr (Name)" and a bare address. Of several mailboxes (RFC 5322,
// 3.6.2 allows a list in From) the first one counts. A quoted local part
// ("\"System Administrator\"@example.com") stays part of the address.
void SplitFromValue(const std::string& value, std::string& name, std::string& address) {
  enum { kUndecided, kName, kAddress } state = kUndecided;
  std::string buffer;
  name.clear();
  address.clear();
  char closer = 0;
  bool in_angle = false;
  const size_t n = value.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = value[i];
    if (closer) {
      if (c == closer) {
        closer = 0;
        state = kAddress;
        continue;
      }
    } else if (c == '"' && (in_angle || (state != kName && [&] {
                 size_t close = value.find('"', i + 1);
                 return close != std::string::npos && close + 1 < n && value[close + 1] == '@';
               }()))) {
      // A quoted local part: the quotes and their text belong to the address.
      size_t close = value.find('"', i + 1);
      if (close == std::string::npos) close = n - 1;
      std::string_view quoted(value.data() + i, close - i + 1);
      (state == kUndecided ? buffer : address).append(quoted);
      i = close;
      continue;
    } else if (c == '"' || c == '(') {
      if (state == kUndecided) address = buffer;
      state = kName;
      closer = c == '"' ? '"' : ')';
      continue;
    } else if (c == '<') {
      if (state == kUndecided) name = buffer;
      state = kAddress;
      in_angle = true;
      continue;
    } else if (c == '>') {
      state = kName;
      in_angle = false;
      continue;
    } else if (c == ',' && !in_angle) {
      // The end of the first mailbox, once it has its address.
      const std::string& so_far = state == kUndecided ? buffer : address;
      if (so_far.find('@') != std::string::npos) break;
    }
    if (state == kAddress)
      address += c;
    else if (state == kName)
      name += c;
    else
      buffer += c;
  }
  if (state == kUndecided) address = buffer;
  name = DecodeHeaderWords(TrimBlanks(name));
  address = TrimBlanks(address);
}

// Replaces the whole value of the first line `name` (not only the part before
// a ";"), appends the line when missing, deletes it for an empty value.
void SetWholeField(TMailPart& part, std::string_view name, std::string_view value) {
  int i = part.HeaderIndex(name);
  if (value.empty()) {
    if (i >= 0) part.HeaderLines.erase(part.HeaderLines.begin() + i);
    return;
  }
  std::string line(name);
  line += ": ";
  line.append(TrimBlanks(value));
  if (i < 0)
    part.HeaderLines.push_back(line);
  else
    part.HeaderLines[static_cast<size_t>(i)] = line;
}

std::string AddressField(const TMailMessage& m, std::string_view name, std::string_view address) {
  std::string n = TrimBlanks(name);
  std::string a = TrimBlanks(address);
  if (n.empty()) return "<" + a + ">";
  // An encoded word inside a quoted string is not decoded by readers
  // (RFC 2047, 5); only a name in plain ASCII is quoted.
  std::string encoded = EncodeHeaderWord(n, m.Charset);
  if (encoded != n) {
    // In a phrase a Q-encoded word may hold only letters, digits and
    // "!*+-/=_"; anything else (the comma of "Müller, Hans") is written as =XX
    // so that neither a reader nor our own list splitter cuts the name there.
    std::string out;
    bool q = false;
    for (size_t i = 0; i < encoded.size(); ++i) {
      const char c = encoded[i];
      if (!q && encoded.compare(i, 2, "=?") == 0) {
        size_t mark = encoded.find('?', i + 2);
        if (mark != std::string::npos && mark + 2 < encoded.size() && (encoded[mark + 1] == 'Q' || encoded[mark + 1] == 'q') &&
            encoded[mark + 2] == '?') {
          out.append(encoded, i, mark + 3 - i);
          i = mark + 2;
          q = true;
          continue;
        }
      }
      if (q && encoded.compare(i, 2, "?=") == 0) {
        out += "?=";
        ++i;
        q = false;
        continue;
      }
      const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("!*+-/=_").find(c) != std::string_view::npos;
      if (q && !safe) {
        static const char* hex = "0123456789ABCDEF";
        out += '=';
        out += hex[static_cast<unsigned char>(c) >> 4];
        out += hex[static_cast<unsigned char>(c) & 15];
      } else {
        out += c;
      }
    }
    return out + " <" + a + ">";
  }
  return Quoted(n) + " <" + a + ">";
}

}  // namespace

TMailMessage::TMailMessage() : TMailPart(this) {}
TMailMessage::~TMailMessage() = default;

std::string TMailMessage::FromName() const {
  std::string n, a;
  SplitFromValue(HeaderValue("From"), n, a);
  return n;
}
std::string TMailMessage::FromAddress() const {
  std::string n, a;
  SplitFromValue(HeaderValue("From"), n, a);
  return a;
}
std::string TMailMessage::ReplyToName() const {
  std::string n, a;
  SplitFromValue(HeaderValue("Reply-To"), n, a);
  return n;
}
std::string TMailMessage::ReplyToAddress() const {
  std::string n, a;
  SplitFromValue(HeaderValue("Reply-To"), n, a);
  return a;
}

void TMailMessage::SetFrom(std::string_view name, std::string_view address) {
  SetWholeField(*this, "From", TrimBlanks(address).empty() ? "" : AddressField(*this, name, address));
}
void TMailMessage::SetReplyTo(std::string_view name, std::string_view address) {
  SetWholeField(*this, "Reply-To",
                TrimBlanks(address).empty() ? "" : AddressField(*this, name, address));
}

std::string TMailMessage::Subject() const {
  int i = HeaderIndex("Subject");
  if (i < 0) return {};
  return DecodeHeaderWords(FieldText(HeaderLines[static_cast<size_t>(i)]));
}

void TMailMessage::SetSubject(std::string_view text) {
  SetWholeField(*this, "Subject", text.empty() ? "" : EncodeHeaderWord(text, Charset));
}

TDateTime TMailMessage::Date() const { return ParseMailDate(TrimBlanks(HeaderValue("Date"))); }
void TMailMessage::SetDate(TDateTime local) { SetWholeField(*this, "Date", FormatMailDate(local)); }

void TMailMessage::FindParts() {
  if (!NeedsPartSearch) return;
  NeedsPartSearch = false;
  Attachments.clear();
  PlainTextPart = HtmlPart = MixedPart = RelatedPart = AlternativePart = nullptr;
  PlainTextLines.clear();
  HtmlTextLines.clear();

  auto take = [&](TMailPart* p, const std::string& t) -> bool {
    if (!PlainTextPart && (t == "text/plain" || t == "text")) {
      p->DecodeBody();
      if (!p->Decoded.empty()) {
        PlainTextPart = p;
        PlainTextLines =
            SplitTextLines(CharsetToCp1252(p->Decoded, p->HeaderParam("Content-Type", "charset")));
        return true;
      }
    }
    if (!HtmlPart && t == "text/html") {
      p->DecodeBody();
      if (!p->Decoded.empty()) {
        HtmlPart = p;
        std::string cs = p->HeaderParam("Content-Type", "charset");
        if (cs.empty()) cs = HtmlMetaCharset(p->Decoded);
        HtmlTextLines = SplitTextLines(CharsetToCp1252(p->Decoded, cs));
        return true;
      }
    }
    return false;
  };

  // A multipart of any subtype other than alternative and related is read
  // like mixed (RFC 2046, 5.1.3 and 5.1.7): report, signed, digest, unknown
  // ones, and a mixed nested in another (a list footer around the sender's
  // message).
  auto in_mixed = [&](const TMailPart* p) {
    const TMailPart* parent = p->ParentPart;
    if (!parent || parent->SubParts.empty()) return false;
    std::string pt = parent->ContentType();
    return pt.rfind("multipart/", 0) == 0 && pt != "multipart/alternative" &&
           pt != "multipart/related";
  };

  // Depth-first, each part before its children.
  std::vector<TMailPart*> stack{this};
  while (!stack.empty()) {
    TMailPart* p = stack.back();
    stack.pop_back();
    for (auto it = p->SubParts.rbegin(); it != p->SubParts.rend(); ++it) stack.push_back(it->get());
    std::string t = p->ContentType();
    // A multipart whose delimiters were never found holds its text as it is.
    const bool undivided = t.rfind("multipart/", 0) == 0 && p->SubParts.empty();
    if (undivided && p->Body.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    if (!undivided) {
      if (!MixedPart && t == "multipart/mixed") {
        MixedPart = p;
        continue;
      }
      if (!RelatedPart && t == "multipart/related") {
        RelatedPart = p;
        continue;
      }
      if (!AlternativePart && t == "multipart/alternative") {
        AlternativePart = p;
        continue;
      }
    }
    // A part without Content-Type is text/plain (RFC 2045, 5.2), except in a
    // digest, where it is a message (RFC 2046, 5.1.5).
    if (undivided || (t.empty() && p->SubParts.empty() &&
                      !(p->ParentPart && p->ParentPart->ContentType() == "multipart/digest")))
      t = "text/plain";
    bool taken = false;
    const bool leaf_message = p == this && p->SubParts.empty();
    if (leaf_message && (t.rfind("text/", 0) == 0 || t == "text")) taken = take(p, t);
    if (!taken && in_mixed(p) && !AlternativePart) taken = take(p, t);
    if (!taken && RelatedPart && p->ParentPart == RelatedPart) taken = take(p, t);
    if (!taken && AlternativePart && p->ParentPart == AlternativePart) taken = take(p, t);
    if (!taken && p->SubParts.empty()) {
      p->IsEmbedded = RelatedPart && p->ParentPart == RelatedPart;
      Attachments.push_back(p);
    }
  }
}

void TMailMessage::Reset() {
  ClearPart();
  ParentBoundary.clear();
  Attachments.clear();
  PlainTextLines.clear();
  HtmlTextLines.clear();
  PlainTextPart = HtmlPart = MixedPart = RelatedPart = AlternativePart = InsertionPart = nullptr;
  NeedsBodyBuild = NeedsRestructure = NeedsPartSearch = false;
  UnnamedCount = 0;
}

void TMailMessage::MakeConsistent() {
  if (NeedsRestructure) Restructure(0);
  if (NeedsBodyBuild) BuildBody();
  if (NeedsPartSearch) FindParts();
}

// ---------------------------------------------------------------------------
// TMailRecipients

TMailRecipients::TMailRecipients(TMailMessage* owner, std::string fieldName)
    : owner_(owner), field_name_(std::move(fieldName)) {}

void TMailRecipients::Derive() const {
  std::string prefix = field_name_ + ":";
  std::string key;
  std::vector<const std::string*> lines;
  for (const std::string& l : owner_->HeaderLines) {
    if (l.size() >= prefix.size() && strncasecmp(l.c_str(), prefix.c_str(), prefix.size()) == 0) {
      lines.push_back(&l);
      key += l;
      key += '\n';
    }
  }
  if (derived_ && key == derived_from_) return;
  derived_ = true;
  derived_from_ = key;
  names_.clear();
  addresses_.clear();
  for (const std::string* l : lines) {
    // The whole value: ";" separates recipients like ",".
    std::string value = FieldText(*l);
    if (value.empty()) continue;
    std::string name, address;
    bool collecting_name = true;
    char closer = 0;
    auto end_entry = [&] {
      std::string n, a;
      if (!TrimBlanks(address).empty()) {
        n = DecodeHeaderWords(TrimBlanks(name));
        a = TrimBlanks(address);
      } else {
        a = TrimBlanks(name);
      }
      if (!a.empty() || !n.empty()) {
        names_.push_back(n);
        addresses_.push_back(a);
      }
      name.clear();
      address.clear();
      collecting_name = true;
    };
    for (size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (closer) {
        if (c == closer) {
          closer = 0;
          continue;
        }
        if (!address.empty()) collecting_name = true;
        if (collecting_name) name += c;
        continue;
      }
      if (c == '"') {
        // A quoted local part ("\"System Administrator\"@example.com")
        // belongs to the address, quotes and all.
        size_t close = value.find('"', i + 1);
        if (close != std::string::npos && close + 1 < value.size() && value[close + 1] == '@') {
          (collecting_name ? name : address).append(value, i, close - i + 1);
          i = close;
          continue;
        }
      }
      if (c == '"' || c == '(') {
        if (collecting_name && !name.empty() && address.empty()) {
          address = TrimBlanks(name);
          name.clear();
        }
        closer = c == '"' ? '"' : ')';
        continue;
      }
      if (c == ',' || c == ';') {
        end_entry();
      } else if (c == '<') {
        collecting_name = false;
      } else if (c == '>') {
        collecting_name = true;
      } else if (collecting_name) {
        name += c;
      } else if (c != ' ') {
        address += c;
      }
    }
    end_entry();
  }
}

int TMailRecipients::Count() const {
  Derive();
  return static_cast<int>(addresses_.size());
}
std::string TMailRecipients::NameAt(int i) const {
  Derive();
  return i >= 0 && i < static_cast<int>(names_.size()) ? names_[static_cast<size_t>(i)] : std::string();
}
std::string TMailRecipients::AddressAt(int i) const {
  Derive();
  return i >= 0 && i < static_cast<int>(addresses_.size()) ? addresses_[static_cast<size_t>(i)]
                                                           : std::string();
}

namespace {
std::string CommaText(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    const std::string& s = items[i];
    if (s.empty() || s.find_first_of(" ,\"") != std::string::npos) {
      out += '"';
      for (char c : s) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += s;
    }
  }
  return out;
}
}  // namespace

std::string TMailRecipients::NamesText() const {
  Derive();
  return CommaText(names_);
}
std::string TMailRecipients::AddressesText() const {
  Derive();
  return CommaText(addresses_);
}

void TMailRecipients::WriteBack() {
  std::string prefix = field_name_ + ":";
  auto& lines = owner_->HeaderLines;
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string& l) {
                               return l.size() >= prefix.size() &&
                                      strncasecmp(l.c_str(), prefix.c_str(), prefix.size()) == 0;
                             }),
              lines.end());
  if (!addresses_.empty()) {
    std::string value;
    for (size_t i = 0; i < addresses_.size(); ++i) {
      if (i) value += ", ";
      value += AddressField(*owner_, names_[i], addresses_[i]);
    }
    lines.push_back(field_name_ + ": " + value);
  }
  derived_ = false;
}

void TMailRecipients::Add(std::string_view name, std::string_view address) {
  Derive();
  names_.emplace_back(TrimBlanks(name));
  addresses_.emplace_back(TrimBlanks(address));
  WriteBack();
}

void TMailRecipients::Delete(int i) {
  Derive();
  if (i < 0 || i >= static_cast<int>(addresses_.size())) return;
  names_.erase(names_.begin() + i);
  addresses_.erase(addresses_.begin() + i);
  WriteBack();
}

void TMailRecipients::Clear() {
  names_.clear();
  addresses_.clear();
  WriteBack();
}

}  // namespace quill
