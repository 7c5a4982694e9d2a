/*
 * Converts between a mailbox and file texts in two formats. The program's own format is written
 * and parsed line by line. mbox export goes through Storedmessagesource, which rebuilds an
 * Internet message from a stored record and text. mbox import goes back in through message parsing
 * and Mail_Ablegen. Eachstored walks a mailbox for both exports, and both imports gather messages
 * and store them with Append, counting Done and Skipped.
 */
#include "exchange/mailboxtransfer.h"

#include <ctime>
#include <functional>

#include "compose/mailroutines.h"
#include "exchange/filter.h"
#include "platform/files.h"
#include "store/storedtext.h"

namespace quill {

using namespace quill::compose;

namespace {

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }


// mboxrd: a line of any number of ">" followed by "From " gets one more ">".
bool IsFromLine(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  // A line of only ">" leaves nothing to compare and does not match. For example, ">>From x" gives
  // i = 2 and matches.
  return line.compare(i, 5, "From ") == 0;
}

void Note(TTransferResult& r, const TStoreResult& s) {
  ++r.Skipped;
  if (r.Error.empty()) r.Error = s.Reason;
}

// Adds the entries of a stored address text ("Name <a@b>, c@d" or the
// displayed form "\"Name\"<a@b>") to a recipient list.
void AddRecipients(TMailRecipients& list, const std::string& text) {
  for (const std::string& one : Splitaddresslist(text)) {
    const TAddress a = Splitaddress(one);
    // Entries that yield no address are dropped.
    if (!a.Address.empty()) list.Add(a.Name, a.Address);
  }
}

}  // namespace

// Calls `each` for every message of mailbox `number` that can be read; the
// others are counted as skipped with their reason.
static void Eachstored(const Tnmailbox& store, int number, TTransferResult& r,
                const std::function<void(const TStoredMessage&)>& each) {
  const std::string name = store.Mailboxname(number);
  std::vector<TIndexRecord> records;
  try {
    // If the index cannot be read, the walk ends with its reason and no count, since the messages
    // cannot even be numbered.
    records = store.Readsummaries(name);
  } catch (const EInOutError& e) {
    r.Error = e.what();
    return;
  }
  for (int n = 1; n <= static_cast<int>(records.size()); ++n) {
    TStoredMessage m;
    const TStoreResult s = store.Read(name, n, m);
    if (!s.Ok()) {
      Note(r, s);
      continue;
    }
    each(m);
    ++r.Done;
  }
}

std::string Exportmailboxtext(const Tnmailbox& store, int number, TTransferResult* result) {
  TTransferResult local;
  std::string out;
  Eachstored(store, number, result ? *result : local, [&out](const TStoredMessage& m) {
    out += "to: " + m.Record.To + "\r\n";
    out += "From: " + m.Record.From + "\r\n";
    out += "Date: " + m.Record.Date + "\r\n";
    out += "Subject: " + m.Record.Subject + "\r\n\r\n";
    for (const auto& l : m.Text) out += l + "\r\n";
    out += ".\r\n";
  });
  return out;
}

TTransferResult Importmailboxtext(Tnmailbox& store, int number, const std::string& data) {
  TTransferResult r;
  std::vector<TStoredMessage> messages;
  TStoredMessage m;
  m.Record.Flag = kFlagUnread;
  for (const std::string& line : Splittextlines(data)) {
    // Only the first nine characters are lowercased. "subject: " has exactly nine; the other keys
    // are matched as prefixes. A subject keeps at most 2000 characters.
    const std::string low = AsciiLower(line.substr(0, 9));
    if (low == "subject: ")
      m.Record.Subject = line.substr(9, 2000);
    else if (StartsWith(low, "date: "))
      m.Record.Date = line.substr(6);
    else if (StartsWith(low, "from: "))
      m.Record.From = line.substr(6);
    else if (StartsWith(low, "to: "))
      m.Record.To = line.substr(4);
    // Every line goes into the message text, including the header keys and the closing ".".
    m.Text.push_back(line);
    // Only a "." line completes a message. Lines after the last "." form no message and are
    // dropped.
    if (line == ".") {
      messages.push_back(std::move(m));
      m = TStoredMessage{};
      m.Record.Flag = kFlagUnread;
    }
  }
  if (messages.empty()) return r;
  // All messages are stored in one Append; if it fails, every one of them counts as skipped.
  const TStoreResult s = store.Append(store.Mailboxname(number), messages);
  if (s.Ok()) {
    r.Done = static_cast<int>(messages.size());
  } else {
    r.Skipped = static_cast<int>(messages.size());
    r.Error = s.Reason;
  }
  return r;
}

std::string Storedmessagesource(const TStoredMessage& stored, const std::vector<std::string>& attachmentdirs) {
  TMailMessage msg;
  msg.Charset = "windows-1252";
  // The sender field of fetched mail holds the sender as displayed, then ","
  // and the Cc addresses.
  std::vector<std::string> senders = Splitaddresslist(stored.Record.From);
  // The first entry is the sender; if it has no address, its name is used as the address. The
  // remaining entries become Cc.
  if (!senders.empty()) {
    const TAddress from = Splitaddress(senders.front());
    msg.SetFrom(from.Name, from.Address.empty() ? from.Name : from.Address);
    for (size_t i = 1; i < senders.size(); ++i) {
      const TAddress cc = Splitaddress(senders[i]);
      if (!cc.Address.empty()) msg.CcList.Add(cc.Name, cc.Address);
    }
  }
  AddRecipients(msg.ToList, stored.Record.To);
  msg.SetSubject(stored.Record.Subject);
  if (TDateTime d = ParseDateText(stored.Record.Date)) msg.SetDate(d);
  msg.SetPlainText(Jointextlines(Bodylines(stored.Text)));
  // Only the lines the fetch run wrote count: a sender whose text begins with
  // "Y-Attachment=/home/..." gets no file of the user's attached.
  std::vector<std::string> files;
  // Without folders, every trusted attachment line counts. With folders, a file must lie inside
  // one of them.
  if (attachmentdirs.empty()) {
    files = Trustedattachmentfiles(stored.Text, stored.Record.Attachstart, stored.Record.Flag);
  } else {
    for (const auto& f : Trustedattachmentfiles(stored.Text, stored.Record.Attachstart, stored.Record.Flag)) {
      bool inside = false;
      for (const auto& d : attachmentdirs)
        inside = inside || Insidedirectory(f, d);
      // The user's own queued mail names files from anywhere.
      if (inside || (!stored.Text.empty() && stored.Text[0] == "Y-Start")) files.push_back(f);
    }
  }
  // Files that no longer exist are left out without a report.
  for (const auto& f : files)
    if (FileExists(f)) msg.AttachFile(f, MimeTypeOfFile(f), false);
  msg.MakeConsistent();
  return msg.SourceText();
}

TTransferResult Exportmbox(const Tnmailbox& store, int number, std::string& out,
                           const std::vector<std::string>& attachmentdirs) {
  TTransferResult r;
  Eachstored(store, number, r, [&out, &attachmentdirs](const TStoredMessage& m) {
    const std::string source = Storedmessagesource(m, attachmentdirs);
    std::vector<std::string> senders = Splitaddresslist(m.Record.From);
    // The envelope sender is the first address of the sender field. An empty address, or one
    // holding a blank, is replaced by "MAILER-DAEMON".
    std::string sender = senders.empty() ? std::string() : Splitaddress(senders.front()).Address;
    if (sender.empty() || sender.find(' ') != std::string::npos) sender = "MAILER-DAEMON";
    std::time_t when = std::time(nullptr);
    // mktime reads the stored date as local time and gmtime_r writes it out in UTC. If the date
    // cannot be parsed, the current time is used.
    if (TDateTime d = ParseDateText(m.Record.Date)) {
      int y, mo, dd, h, mi, sec;
      DecodeDateTime(d, y, mo, dd, h, mi, sec);
      std::tm tm{};
      tm.tm_year = y - 1900;
      tm.tm_mon = mo - 1;
      tm.tm_mday = dd;
      tm.tm_hour = h;
      tm.tm_min = mi;
      tm.tm_sec = sec;
      tm.tm_isdst = -1;
      when = std::mktime(&tm);
    }
    char stamp[64];
    std::tm utc{};
    gmtime_r(&when, &utc);
    std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &utc);
    out += "From " + sender + " " + stamp + "\n";
    for (const std::string& line : Splittextlines(source)) {
      // mboxrd quoting: each line IsFromLine accepts gets one more ">", which the importer takes
      // away again.
      if (IsFromLine(line)) out += ">";
      out += line;
      out += "\n";
    }
    // The blank line after each message lets the importer accept the next "From " line as a
    // separator.
    out += "\n";
  });
  return r;
}

TTransferResult Importmbox(Tnmailbox& store, int number, const std::string& data, const TStoreAccount& account,
                           const std::string& now) {
  TTransferResult r;
  std::vector<TStoredMessage> batch;
  size_t batch_bytes = 0;
  // Appends one batch and resets the counters. A failed batch counts all of its messages as
  // skipped.
  auto store_batch = [&]() {
    if (batch.empty()) return;
    const TStoreResult s = store.Append(store.Mailboxname(number), batch);
    if (s.Ok()) {
      r.Done += static_cast<int>(batch.size());
    } else {
      r.Skipped += static_cast<int>(batch.size());
      if (r.Error.empty()) r.Error = s.Reason;
      // The attachments were saved for these messages only; none of them is stored.
      for (const auto& m : batch)
        for (const auto& f : Attachmentfiles(m.Text)) DeleteFile(f);
    }
    batch.clear();
    batch_bytes = 0;
  };
  std::string message;
  bool in_message = false;
  // Starts true so that a "From " line at the very start of the data opens the first message.
  // Lines before that are ignored.
  bool previous_blank = true;
  auto flush = [&]() {
    if (!in_message) return;
    // The blank line that separates messages belongs to the format, not the message.
    if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0) message.resize(message.size() - 2);
    TMailMessage msg;
    msg.ParseText(message, true);
    // Each imported message gets a fresh random UIDL and the given time text.
    TStoredRecord rec = Mail_Ablegen(msg, account, RandomUidl(), now);
    message.clear();
    // An incomplete record is counted as skipped with its own error and never joins a batch.
    if (!rec.Complete()) {
      ++r.Skipped;
      if (r.Error.empty()) r.Error = rec.Error;
      return;
    }
    batch.push_back(rec.Stored());
    // The batch size counts each text line plus two bytes for CR LF. Past 64 << 20 bytes, the
    // batch is stored early.
    for (const auto& l : batch.back().Text) batch_bytes += l.size() + 2;
    if (batch_bytes > (64u << 20)) store_batch();
  };
  for (const std::string& line : Splittextlines(data)) {
    // A "From " line is a separator only after a blank line; anywhere else it stays message text.
    if (StartsWith(line, "From ") && previous_blank) {
      flush();
      in_message = true;
      previous_blank = false;
      continue;
    }
    previous_blank = line.empty();
    if (!in_message) continue;
    // Removes one leading ">" from quoted From lines, reversing the export. An unquoted "From "
    // line inside a message stays as it is.
    if (IsFromLine(line) && line[0] == '>')
      message += line.substr(1);
    else
      message += line;
    message += "\r\n";
  }
  // The last message has no separator after it, so it is flushed here before the final batch is
  // stored.
  flush();
  store_batch();
  return r;
}

}  // namespace quill
