#include "compose/savedmail.h"

#include "config/inifile.h"
#include "message/codecs.h"
#include "platform/files.h"
#include "platform/text.h"

namespace quill::compose {

namespace {

enum class TKey { None, FromName, FromMail, ToName, ToMail, Cc, Bcc, Subject, Attachment };

// The key of a line (its text up to and including the first colon) and, in
// value, the rest of the line.
TKey Keyof(std::string_view line, std::string_view& value) {
  static constexpr struct {
    const char* Name;
    TKey Key;
  } kKeys[] = {{"from_name:", TKey::FromName}, {"from_mail:", TKey::FromMail},
               {"to_name:", TKey::ToName},     {"to_mail:", TKey::ToMail},
               {"cc:", TKey::Cc},              {"bcc:", TKey::Bcc},
               {"subject:", TKey::Subject},    {"attachment:", TKey::Attachment}};
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return TKey::None;
  const std::string_view head = line.substr(0, colon + 1);
  for (const auto& k : kKeys) {
    if (SameText(head, k.Name)) {
      value = line.substr(colon + 1);
      return k.Key;
    }
  }
  return TKey::None;
}

// A list key's value that opens a list. Written files say "list" exactly;
// prepared answers are written by hand and may say " List".
bool Opensalist(std::string_view value) { return SameText(Trim(std::string(value)), "list"); }

void Writelist(std::string& out, const char* key, const TLines& list) {
  out += key;
  out += "list\r\n";
  for (const std::string& entry : list) {
    out += entry;
    out += "\r\n";
  }
  out += "..\r\n";
}

}  // namespace

std::string Writesavedmail(const TSavedmail& mail) {
  std::string out = "from_name:" + mail.Sender + "\r\n";
  out += "to_name:" + mail.To + "\r\n";
  Writelist(out, "cc:", mail.Cc);
  Writelist(out, "bcc:", mail.Bcc);
  out += "subject:" + mail.Subject + "\r\n";
  Writelist(out, "attachment:", mail.Attachments);
  out += Jointextlines(mail.Body);
  return out;
}

TSavedmail Readsavedmail(std::string_view text) {
  TSavedmail mail;
  const TLines lines = Splittextlines(text);
  size_t i = 0;
  for (; i < lines.size(); ++i) {
    std::string_view value;
    const TKey key = Keyof(lines[i], value);
    if (key == TKey::None) break;
    TLines* list = nullptr;
    switch (key) {
      case TKey::FromName: mail.Sender = std::string(value); break;
      case TKey::FromMail: mail.Sender = Formataddress(mail.Sender, value); break;
      case TKey::ToName: mail.To = std::string(value); break;
      case TKey::ToMail: break;
      case TKey::Subject: mail.Subject = std::string(value); break;
      case TKey::Cc: list = &mail.Cc; break;
      case TKey::Bcc: list = &mail.Bcc; break;
      case TKey::Attachment: list = &mail.Attachments; break;
      case TKey::None: break;
    }
    if (list == nullptr) continue;
    list->clear();
    if (!Opensalist(value)) {
      // A single entry. Like a list, it never holds an empty entry or "..",
      // which a list could not write back.
      if (!value.empty() && value != "..") list->emplace_back(value);
      continue;
    }
    for (++i; i < lines.size() && lines[i] != ".."; ++i) {
      if (!lines[i].empty()) list->push_back(lines[i]);
    }
  }
  mail.Body.assign(lines.begin() + static_cast<std::ptrdiff_t>(std::min(i, lines.size())),
                   lines.end());
  return mail;
}

bool Savesavedmailfile(const std::string& path, const TSavedmail& mail) {
  return WriteFileAtomic(path, Writesavedmail(mail));
}

bool Loadsavedmailfile(const std::string& path, TSavedmail& mail) {
  std::string data;
  if (!ReadWholeFile(path, data)) return false;
  mail = Readsavedmail(data);
  return true;
}

}  // namespace quill::compose
