/*
 * Carries out the mailbox window's message operations on a Tnmailbox. Each function reads
 * summaries or messages through the store, works out which message numbers are concerned, and
 * writes back with Append, Delete, Move or Empty. Results go into a TTransferResult, where Note
 * counts skipped messages and keeps only the first German reason. Deleting needs
 * Unsharedattachments to run before the store deletes the messages.
 */
#include "exchange/mailboxops.h"

#include "config/users.h"

#include <algorithm>
#include <set>

#include "compose/mailroutines.h"
#include "config/inifile.h"
#include "config/settingskeys.h"
#include "exchange/filter.h"
#include "platform/files.h"
#include "store/storedtext.h"

namespace quill {

namespace {

// Lowercases both sides in ASCII only. An empty needle matches every text, since find of an empty
// string returns 0.
bool ContainsNoCase(const std::string& hay, const std::string& needle) {
  return AsciiLower(hay).find(AsciiLower(needle)) != std::string::npos;
}

// count lets a failed bundle append count every message of the bundle. A later reason never
// overwrites the first.
void Note(TTransferResult& r, const TStoreResult& s, int count = 1) {
  r.Skipped += count;
  if (r.Error.empty()) r.Error = s.Reason;
}

}  // namespace

char Copyletter(int target, char own) {
  if (target == kSentbox) return kFlagSent;
  if (target == kUnsentbox) return kFlagQueued;
  return own;
}

TTransferResult Copymessages(Tnmailbox& store, int source, const std::vector<int>& numbers, int target) {
  TTransferResult r;
  const std::string from = store.Mailboxname(source), to = store.Mailboxname(target);
  // Read first, then append in bundles: copying many messages costs a few
  // flushes, not three for each.
  std::vector<TStoredMessage> bundle;
  size_t bundle_bytes = 0;
  // Stores the gathered bundle in one Append. If that fails, every message of the bundle is
  // counted as skipped. The counters then start again for the next bundle.
  auto flush = [&]() {
    if (bundle.empty()) return;
    const TStoreResult s = store.Append(to, bundle);
    if (s.Ok()) r.Done += static_cast<int>(bundle.size());
    else Note(r, s, static_cast<int>(bundle.size()));
    bundle.clear();
    bundle_bytes = 0;
  };
  for (int n : numbers) {
    TStoredMessage m;
    const TStoreResult s = store.Read(from, n, m);
    if (!s.Ok()) {
      Note(r, s);
      continue;
    }
    m.Record.Flag = Copyletter(target, m.Record.Flag);
    // Negative sizes count as 0. Once the sum passes 64 << 20 bytes (67108864), the bundle is
    // flushed, so only about one bundle is held in memory at a time.
    bundle_bytes += static_cast<size_t>(std::max(m.Record.Size, 0));
    bundle.push_back(std::move(m));
    if (bundle_bytes > (64u << 20)) flush();
  }
  flush();
  return r;
}

std::vector<std::string> Unsharedattachments(const Tnmailbox& store, int source, const std::vector<int>& numbers,
                                             bool* complete) {
  std::set<std::string> files;
  const std::string name = store.Mailboxname(source);
  for (int n : numbers) {
    TStoredMessage m;
    // An asked message that cannot be read adds no files, so none of its files can be deleted.
    if (store.Read(name, n, m).Ok())
      for (auto& f : Attachmentfiles(m.Text)) files.insert(std::move(f));
  }
  // all turns false when any message or mailbox cannot be read. The caller then gets an empty
  // list, because a file could still be named in the part that was not read.
  bool all = true;
  if (!files.empty()) {
    // Counted over every message but the ones asked about.
    std::multiset<std::string> named;
    // Mailbox numbers run from 1 to the size of the list. Other mailboxes are checked through
    // their attachment file lists. The source mailbox is checked message by message, skipping the
    // asked numbers so that their own lines do not keep their files.
    for (size_t i = 1; i <= store.Mailboxes.size(); ++i) {
      const std::string mb = store.Mailboxname(static_cast<int>(i));
      try {
        if (static_cast<int>(i) != source) {
          for (auto& f : store.Readattachmentfiles(mb)) files.erase(f);
          continue;
        }
        const std::vector<TIndexRecord> records = store.Readsummaries(mb);
        std::set<int> asked(numbers.begin(), numbers.end());
        for (int n = 1; n <= static_cast<int>(records.size()); ++n) {
          if (asked.count(n)) continue;
          TStoredMessage m;
          if (!store.Read(mb, n, m).Ok()) {
            all = false;
            continue;
          }
          for (const auto& f : Attachmentfiles(m.Text)) files.erase(f);
        }
      } catch (const EInOutError&) {
        all = false;
      }
    }
  }
  if (complete) *complete = all;
  return all ? std::vector<std::string>(files.begin(), files.end()) : std::vector<std::string>{};
}

TTransferResult Deletemessages(Tnmailbox& store, int source, const std::vector<int>& numbers) {
  TTransferResult r;
  if (numbers.empty()) return r;
  bool complete = true;
  // Computed before the delete, while the asked messages and their attachment lines can still be
  // read.
  const std::vector<std::string> files = Unsharedattachments(store, source, numbers, &complete);
  const TStoreResult s = store.Delete(store.Mailboxname(source), numbers);
  if (!s.Ok()) {
    Note(r, s, static_cast<int>(numbers.size()));
    return r;  // the messages stay, and so do their files
  }
  r.Done = static_cast<int>(numbers.size());
  // Runs only after the store has deleted the messages. When the check was incomplete, the list is
  // empty and every file stays.
  for (const auto& f : files) DeleteFile(f);
  return r;
}

int Collectmatches(Tnmailbox& store, const std::string& text, const TMatchFields& fields, TTransferResult* result) {
  TTransferResult local;
  TTransferResult& r = result ? *result : local;
  // Number 0 means the search mailbox is not listed. It is then added to the list as
  // "Suche=Suche", the list is saved, the mailbox is created and its number is looked up again.
  int search = store.Mailboxnumberof("Suche");
  if (search == 0) {
    store.Mailboxes.push_back("Suche=Suche");
    store.SaveMailboxlist(store.Mailboxdirectory());
    store.Createmailbox("Suche");
    search = store.Mailboxnumberof("Suche");
  }
  const TStoreResult emptied = store.Empty("Suche");
  // If emptying fails, no search runs, so old hits are never mixed with new ones.
  if (!emptied.Ok()) {
    Note(r, emptied);
    return search;
  }
  for (int mb = 1; mb <= static_cast<int>(store.Mailboxes.size()); ++mb) {
    if (mb == search) continue;
    const std::string name = store.Mailboxname(mb);
    std::vector<TIndexRecord> records;
    try {
      records = store.Readsummaries(name);
    } catch (const EInOutError& e) {
      ++r.Skipped;
      if (r.Error.empty()) r.Error = e.what();
      continue;
    }
    // The summaries answer sender, recipients and subject in one read; only
    // the texts still in question are read.
    std::vector<TStoredMessage> hits;
    for (size_t i = 0; i < records.size(); ++i) {
      const TIndexRecord& rec = records[i];
      bool hit = (fields.Sender && ContainsNoCase(rec.From, text)) ||
                 (fields.Recipient && ContainsNoCase(rec.To, text)) ||
                 (fields.Subject && ContainsNoCase(rec.Subject, text));
      TStoredMessage m;
      // A summary hit still needs the message read, because the copy carries its text. Without
      // Body, a summary miss skips the read.
      if (!hit && !fields.Body) continue;
      const TStoreResult s = store.Read(name, static_cast<int>(i + 1), m);
      if (!s.Ok()) {
        Note(r, s);
        continue;
      }
      // Body lines are searched only while nothing has matched yet, so a message is copied once
      // however many fields match.
      for (size_t k = 0; !hit && k < m.Text.size(); ++k) hit = ContainsNoCase(m.Text[k], text);
      if (hit) hits.push_back(std::move(m));
    }
    if (hits.empty()) continue;
    // All hits of one mailbox go into one Append. If it fails, all of them are counted as skipped.
    const TStoreResult s = store.Append("Suche", hits);
    if (s.Ok()) r.Done += static_cast<int>(hits.size());
    else Note(r, s, static_cast<int>(hits.size()));
  }
  return search;
}

TTransferResult Movematching(Tnmailbox& store, int source, const std::string& term, int field, bool move, int target) {
  TTransferResult r;
  // A target below 1, the source itself, or an empty term gives an empty result without reading
  // anything.
  if (target < 1 || target == source || term.empty()) return r;
  std::vector<TIndexRecord> records;
  try {
    records = store.Readsummaries(store.Mailboxname(source));
  } catch (const EInOutError& e) {
    r.Error = e.what();
    return r;
  }
  std::vector<int> numbers;
  for (size_t i = 0; i < records.size(); ++i) {
    const TIndexRecord& rec = records[i];
    // Any field value other than 0, 1 or 2 selects the date.
    const std::string& value = field == 0 ? rec.From : field == 1 ? rec.To : field == 2 ? rec.Subject : rec.Date;
    if (ContainsNoCase(value, term)) numbers.push_back(static_cast<int>(i + 1));
  }
  if (numbers.empty()) return r;
  if (!move) return Copymessages(store, source, numbers, target);
  const TStoreResult s = store.Move(store.Mailboxname(source), numbers, store.Mailboxname(target));
  // Done subtracts the store's own skip count from the matches; for example, 5 matches with 2
  // skipped give 3.
  r.Done = static_cast<int>(numbers.size()) - s.Skipped;
  if (!s.Ok()) {
    r.Skipped = s.Skipped;
    r.Error = s.Reason;
  }
  return r;
}

int Findmessage(const Tnmailbox& store, int mailbox, const std::string& text) {
  const std::string name = store.Mailboxname(mailbox);
  std::vector<TIndexRecord> records;
  try {
    records = store.Readsummaries(name);
  } catch (const EInOutError&) {
    return 0;
  }
  // Numbers are 1-based. Sender and subject are checked before the text is read. An unreadable
  // message is passed over rather than ending the search, and the recipients are never checked.
  for (int n = 1; n <= static_cast<int>(records.size()); ++n) {
    const TIndexRecord& rec = records[static_cast<size_t>(n - 1)];
    if (rec.From.find(text) != std::string::npos || rec.Subject.find(text) != std::string::npos) return n;
    TStoredMessage m;
    if (!store.Read(name, n, m).Ok()) continue;
    for (const auto& l : m.Text)
      if (l.find(text) != std::string::npos) return n;
  }
  return 0;
}

TStoreAccount Settingsaccount(const std::string& settingsfile, const std::string& datadir) {
  TIniFile ini(settingsfile, 0600);
  TStoreAccount a;
  a.Name = ini.ReadString(keys::kEinstellungen, keys::kName, "");
  a.Address = ini.ReadString(keys::kEinstellungen, keys::kMailadresse, "");
  a.Attachmentdir = IncludeTrailingSlash(ini.ReadString(keys::kEinstellungen, keys::kAttachmentDir, datadir));
  return a;
}

std::vector<std::string> Attachmentdirectories(const std::string& settingsfile, const std::string& datadir) {
  // The settings account's folder comes first, then each user's non-empty folder, each with a
  // trailing slash. Duplicate folders are kept.
  std::vector<std::string> dirs = {Settingsaccount(settingsfile, datadir).Attachmentdir};
  for (const TUser& u : Loadusers(datadir))
    if (!u.Attachmentdir.empty()) dirs.push_back(IncludeTrailingSlash(u.Attachmentdir));
  return dirs;
}

// Writes the same block Exportmailboxtext writes per message, but without the closing "." line.
std::string Messageexporttext(const TStoredMessage& m) {
  std::string out = "to: " + m.Record.To + "\r\nFrom: " + m.Record.From + "\r\nDate: " + m.Record.Date +
                    "\r\nSubject: " + m.Record.Subject + "\r\n\r\n";
  for (const auto& l : m.Text) out += l + "\r\n";
  return out;
}

}  // namespace quill
