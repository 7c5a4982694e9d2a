#include "exchange/storing.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <random>

#include "compose/mailroutines.h"
#include "compose/savedmail.h"
#include "config/inifile.h"
#include "exchange/filter.h"
#include "platform/files.h"
#include "store/storedtext.h"

namespace quill {

using namespace quill::compose;

namespace {

// A name in `dir` not yet taken: "name", then "name (2).ext", "name (3).ext" ...
// Bytes of a name once it is UTF-8 on disk: every byte above 127 of the
// program's text takes two or three.
size_t OsNameBytes(std::string_view name) { return OsPath(name).size(); }

// Linux allows 255 bytes per name; a longer one is shortened before its
// extension, leaving room for a counter " (99999)" and for the suffix of the
// temporary file it is first written as.
std::string FitName(const std::string& name) {
  constexpr size_t kLimit = 255 - 8 - 32;
  if (OsNameBytes(name) <= kLimit) return name;
  std::string ext = ExtractFileExt(name);
  if (OsNameBytes(ext) > 32) ext.clear();
  std::string base = name.substr(0, name.size() - ExtractFileExt(name).size());
  while (!base.empty() && OsNameBytes(base + ext) > kLimit) base.pop_back();
  return base + ext;
}

std::string FreeFileName(const std::string& dir, const std::string& wanted) {
  const std::string name = FitName(wanted);
  std::string path = dir + name;
  if (!FileExists(path)) return path;
  const std::string ext = ExtractFileExt(name);
  const std::string base = name.substr(0, name.size() - ext.size());
  for (int i = 2;; ++i) {
    path = dir + base + " (" + std::to_string(i) + ")" + ext;
    if (!FileExists(path)) return path;
  }
}

// The file-name part of an attachment's name, safe to put into a directory:
// no directory parts (a name like "../../.bashrc" never leaves the attachment
// directory), none of the characters file systems refuse; the extension stays.
std::string Attachmentname(const std::string& name) {
  std::string base = name;
  size_t cut = base.find_last_of("/\\");
  if (cut != std::string::npos) base = base.substr(cut + 1);
  std::string out;
  for (char c : base) {
    if (static_cast<unsigned char>(c) < 32 || std::string_view("\"*?<>|:").find(c) != std::string_view::npos) continue;
    out.push_back(c);
  }
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(out.begin());
  return out;
}

// A file name as a relative URL: bytes outside the unreserved set are
// percent-encoded (of the name's UTF-8 form on disk).
std::string Relativeurl(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : OsPath(ExtractFileName(path))) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// Remembers how the HTML body refers to a saved part ("cid:" + its
// Content-ID, or its Content-Location in quotes) and the file it became.
void Notereference(const TMailPart& part, const std::string& location_received, const std::string& path,
                   std::vector<std::pair<std::string, std::string>>& references) {
  std::string id = part.HeaderValue("Content-ID");
  while (!id.empty() && (id.front() == '<' || id.front() == ' ')) id.erase(id.begin());
  while (!id.empty() && (id.back() == '>' || id.back() == ' ')) id.pop_back();
  if (!id.empty()) references.emplace_back("cid:" + id, Relativeurl(path));
  std::string location = location_received;
  while (!location.empty() && location.back() == ' ') location.pop_back();
  if (!location.empty()) {
    references.emplace_back("\"" + location + "\"", "\"" + Relativeurl(path) + "\"");
    references.emplace_back("'" + location + "'", "'" + Relativeurl(path) + "'");
  }
}

// The saved HTML body refers to the embedded pictures by their saved files
// (beside it), so the program's HTML view and a browser show them from disk
// and nothing is asked of the network. Longer references first, so one that
// begins another is not cut.
std::string Pointtosavedparts(std::string html, std::vector<std::pair<std::string, std::string>> references) {
  std::sort(references.begin(), references.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [from, to] : references) {
    const bool cid = from.rfind("cid:", 0) == 0;
    const std::string& needle = from;
    size_t pos = 0;
    for (;;) {
      if (cid) {
        // "cid:" in any case, the id exactly.
        pos = html.find(from.substr(4), pos);
        if (pos == std::string::npos) break;
        const size_t after = pos + from.size() - 4;
        const bool ends = after >= html.size() || std::string_view("\"') \t\r\n>").find(html[after]) != std::string_view::npos;
        if (pos < 4 || !ends || AsciiLower(html.substr(pos - 4, 4)) != "cid:") {
          pos += 1;
          continue;
        }
        html.replace(pos - 4, from.size(), to);
        pos = pos - 4 + to.size();
      } else {
        pos = html.find(needle, pos);
        if (pos == std::string::npos) break;
        html.replace(pos, needle.size(), to);
        pos += to.size();
      }
    }
  }
  return html;
}

}  // namespace

std::string ReceiptAddress(const TMailPart& message) {
  static const char* kHeaders[] = {"Disposition-Notification-To", "Return-Receipt-To", "X-Confirm-reading-to",
                                   "Read-Receipt-To", "Return-Receipt-Requested",
                                   "Register-Mail-Reply-Requested-By", "Generate-Delivery-Report"};
  std::string address;
  for (const char* h : kHeaders)
    if (message.HasHeader(h)) address = message.HeaderValue(h);
  return address;
}

std::string DecryptMmcf(const std::string& name, std::string data) {
  std::string base = ExtractFileName(name);
  base = base.substr(0, base.size() - ExtractFileExt(base).size());
  if (base.empty() || base.size() > 10) return {};
  uint64_t seed = 0;
  for (char c : base) {
    if (c < '0' || c > '9') return {};
    seed = seed * 10 + static_cast<uint64_t>(c - '0');
  }
  uint32_t x = static_cast<uint32_t>(seed);
  for (char& c : data) {
    x = x * 134775813u + 1u;
    c = static_cast<char>(static_cast<unsigned char>(c) ^ static_cast<unsigned char>(x >> 24));
  }
  return data;
}

std::string DecryptMmcf(const std::string& path) {
  std::string data;
  if (!ReadWholeFile(path, data)) return {};
  return DecryptMmcf(path, std::move(data));
}

std::string RandomUidl() {
  static std::mt19937 rng{std::random_device{}()};
  return std::to_string(std::uniform_int_distribution<int>(0, 2147483646)(rng));
}

TStoredRecord Mail_Ablegen(TMailMessage& message, const TStoreAccount& account, const std::string& uidl,
                           const std::string& now, TDeferredSync* deferred) {
  auto write = [deferred](const std::string& path, std::string_view data) {
    return deferred ? deferred->Write(path, data, 0600) : WriteFileAtomic(path, data, 0600);
  };
  // The Content-Location each part came with (making the message consistent
  // gives embedded parts a location of its own).
  std::map<const TMailPart*, std::string> locations;
  message.FindParts();
  for (const TMailPart* part : message.Attachments)
    if (part->HasHeader("Content-Location")) locations[part] = part->HeaderValue("Content-Location");
  // Rearranged as for sending, but not encoded again: the store keeps the
  // decoded texts and parts, and a sender builds the body when it needs it.
  if (message.NeedsRestructure) message.Restructure(0);
  message.FindParts();
  TStoredRecord r;
  r.Subject = message.Subject();
  r.From = Formataddress(message.FromName(), message.FromAddress());
  r.To = Formataddress(account.Name, account.Address);
  r.Date = FormatDateText(message.Date());
  r.UIDL = uidl.empty() ? RandomUidl() : uidl;
  r.Cc = message.CcList.AddressesText();
  r.Wantsreply = !ReceiptAddress(message).empty() && !account.Receiptfile.empty();

  std::vector<std::string> body = message.PlainTextLines;
  std::vector<std::string> attachments;
  const std::string dir = IncludeTrailingSlash(account.Attachmentdir);
  const std::string stamp = Safefilename(now);
  if (!dir.empty()) ForceDirectories(dir);
  std::vector<std::string> written;
  std::vector<std::pair<std::string, std::string>> references;
  auto failed = [&](const std::string& path) {
    r.Error = "Der Anhang " + path + " kann nicht gespeichert werden (" + std::strerror(errno) + ").";
    // Nothing half-stored stays behind: the message is fetched again later.
    for (const auto& w : written) DeleteFile(w);
    r.Text.clear();
    r.Attachlength = 0;
    return r;
  };
  for (TMailPart* part : message.Attachments) {
    part->DecodeBody();
    std::string fname = Attachmentname(part->AttachmentFileName());
    std::string path = FreeFileName(dir, fname.empty() ? stamp + ".txt" : stamp + "-" + fname);
    if (!write(path, part->Decoded)) return failed(path);
    written.push_back(path);
    // The seed is the attachment's own name; the saved copy carries a date in front of it.
    // A scrambled text replaces the body only when it could be read: a name
    // that is no number gives nothing, and the body is all the store keeps.
    if (AsciiLower(ExtractFileExt(path)) == ".mmcf") {
      const std::string plain = DecryptMmcf(fname, part->Decoded);
      if (!plain.empty()) body = Splittextlines(plain);
    }
    attachments.push_back(Attachmentline(path));
    const auto received = locations.find(part);
    Notereference(*part, received == locations.end() ? std::string() : received->second, path, references);
  }
  if (!message.HtmlTextLines.empty()) {
    std::string html = Pointtosavedparts(Jointextlines(message.HtmlTextLines), references);
    std::string path = FreeFileName(dir, stamp + ".html");
    if (!write(path, html)) return failed(path);
    written.push_back(path);
    attachments.push_back(Attachmentline(path));
    if (body.empty()) body = Splittextlines(Decodeentities(Htmltotext(html)));
  }
  r.Text = attachments;
  r.Attachlength = Attachmentlinebytes(r.Text);
  r.Text.insert(r.Text.end(), body.begin(), body.end());
  return r;
}

TStoredMessage TStoredRecord::Stored() const {
  TStoredMessage m;
  m.Record.From = Cc.empty() ? From : From + "," + Cc;
  m.Record.To = To;
  m.Record.Subject = Subject;
  m.Record.Date = Date;
  m.Record.UIDL = UIDL;
  m.Record.Flag = Flag;
  m.Record.chiffre = chiffre;
  m.Record.wantsreply = Wantsreply;
  m.Record.Attachstart = Attachlength;
  m.Text = Text.empty() ? std::vector<std::string>{""} : Text;
  return m;
}

TStoreResult Mail_Einsortieren(Tnmailbox& store, int number, const TStoredRecord& record) {
  if (!record.Complete()) {
    TStoreResult r;
    r.Status = TStoreStatus::Failed;
    r.Reason = record.Error;
    return r;
  }
  if (store.Uidlknown(record.UIDL, Recordaddress(record.To))) {
    TStoreResult r;
    r.Status = TStoreStatus::UidlKnown;
    return r;
  }
  const TStoredMessage m = record.Stored();
  return store.Append(store.Mailboxname(number), m.Record, m.Text);
}

void Discardattachments(const TStoredRecord& record) {
  for (const auto& f : Attachmentfiles(record.Text)) DeleteFile(f);
}

std::string Answertemplatepath(const std::string& datadir, const std::string& name) {
  return name.find('/') != std::string::npos ? name : datadir + name;
}

bool Antwort_Einreihen(Tnmailbox& store, const std::string& templatefile, const std::string& name,
                       const std::string& address, const std::string& subject, const TStoreAccount& account,
                       const std::string& now_text) {
  std::string data;
  if (templatefile.empty() || !FileExists(templatefile) || !ReadWholeFile(templatefile, data)) return false;
  // The template is a saved mail file: its key lines say nothing to the answer but its subject.
  const TSavedmail answer = Readsavedmail(data);
  std::vector<std::string> body = answer.Body;
  const std::string answer_subject = Trim(answer.Subject);
  std::string datevalue = now_text;
  Expandplaceholders(body, datevalue, subject, name, address, account.Name, account.Address, now_text);
  TIndexRecord r;
  r.To = Formataddress(name, address);
  r.From = Formataddress(account.Name, account.Address);
  // The template's own subject stands as it is; otherwise the answer replies to the incoming one.
  r.Subject = answer_subject.empty() ? Replysubject(subject, now_text) : answer_subject;
  r.Date = now_text;
  r.Flag = kFlagQueued;
  // Marked as an automatic answer, so it goes out with "Auto-Submitted:
  // auto-replied" and the other side's responder does not answer it.
  return store.Append(store.Mailboxname(kUnsentbox), r, Joinunsent({}, {}, {}, body, true)).Ok();
}

}  // namespace quill
