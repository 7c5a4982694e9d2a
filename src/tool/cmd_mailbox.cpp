// quillpost-tool mailbox NAME list|append|flag|delete|copy|move|compact|empty
#include <cstdio>
#include <string>

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "compose/mailroutines.h"
#include "exchange/mailboxops.h"
#include "exchange/mailboxtransfer.h"
#include "message/mailmessage.h"
#include "platform/files.h"
#include "store/nmailbox.h"
#include "tool/tool.h"

namespace {

using namespace quill;

// Prints the text through the tool's error printer and yields exit status 1, so a caller can
// return the result directly.
int Fail(const std::string& text) {
  tool::PrintError(text);
  return 1;
}

// Accepts only an argument that is wholly a number: std::stoi reports in used how many characters
// it read, so "12x" fails because used is 2 and the size is 3. Text that is not numeric or is out
// of range makes stoi throw, and the catch turns that into false.
bool Number(const std::string& s, int& n) {
  try {
    size_t used = 0;
    n = std::stoi(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

// Tells the user on standard error when a mailbox's files disagree; such a
// mailbox is only read. True when it is damaged.
bool Damaged(const Tnmailbox& box, const std::string& name) {
  const TMailboxHealth h = box.Check(name);
  if (!h.Damaged) return false;
  std::string text = "Das Postfach " + name + " ist besch\xE4" "digt: " + h.Reason +
                     " Es wird nur gelesen; reparieren mit \"mailbox " + name + " repair\".";
  // Each path in h.Copies goes on its own line below the message.
  for (const auto& c : h.Copies) text += "\nKopie: " + c;
  tool::PrintError(text);
  return true;
}

// A successful store result gives status 0; otherwise its Reason is printed and the status is 1.
int Done(const TStoreResult& r) {
  if (r.Ok()) return 0;
  return Fail(r.Reason);
}

int Done(const TTransferResult& r, const std::string& what) {
  // The count of transferred messages is printed before the verdict, even when some were skipped.
  // A failure line names the Skipped count and the given phrase.
  tool::PrintLine(std::to_string(r.Done));
  if (r.Ok()) return 0;
  return Fail(std::to_string(r.Skipped) + " Nachricht(en) " + what + ": " + r.Error);
}

int List(Tnmailbox& box, const std::string& name, bool json) {
  // The damage check runs first so its warning comes before the listing. A damaged mailbox is
  // still listed, but the status becomes 1.
  const bool damaged = Damaged(box, name);
  std::vector<TIndexRecord> recs = box.Readsummaries(name);
  // JSON output is "[", then each record on its own line with a comma before every record but the
  // first, then "\n]\n". Numbers count from 1 in index order, the numbers the other operations
  // take.
  if (json) std::fputs("[", stdout);
  for (size_t i = 0; i < recs.size(); ++i) {
    const TIndexRecord& r = recs[i];
    std::string flag(1, r.Flag);
    if (json) {
      std::printf("%s\n{\"number\":%zu,\"flag\":%s,\"size\":%d,\"date\":%s,\"from\":%s,\"subject\":%s}",
                  i ? "," : "", i + 1, tool::JsonString(flag).c_str(), r.Size,
                  tool::JsonString(r.Date).c_str(), tool::JsonString(r.From).c_str(),
                  tool::JsonString(r.Subject).c_str());
    } else {
      tool::PrintLine(std::to_string(i + 1) + "\t" + flag + "\t" + std::to_string(r.Size) + "\t" + r.Date +
                      "\t" + r.From + "\t" + r.Subject);
    }
  }
  if (json) std::fputs("\n]\n", stdout);
  return damaged ? 1 : 0;
}

// Date text of the current time with ":00" appended.
std::string Now() { return FormatDateText(NowDateTime()) + ":00"; }

// Stores a message file as the fetch run stores a fetched message: its
// attachments saved for the active user, the sender as displayed, the text
// body.
int Append(Tnmailbox& box, int number, const std::string& file, const TStoreAccount& account) {
  std::string data;
  // An unreadable file and an empty one are refused, with different messages, before anything is
  // parsed.
  if (!ReadWholeFile(file, data)) return Fail("Datei " + file + " kann nicht gelesen werden.");
  if (data.empty()) return Fail("Die Datei " + file + " ist leer.");
  TMailMessage msg;
  msg.ParseSource(data);
  // The message gets a freshly made UIDL and the current time, and the stored record must be
  // Complete before anything reaches the mailbox.
  TStoredRecord r = Mail_Ablegen(msg, account, RandomUidl(), Now());
  if (!r.Complete()) return Fail(r.Error);
  const TStoredMessage m = r.Stored();
  const TStoreResult res = box.Append(box.Mailboxname(number), m.Record, m.Text);
  if (!res.Ok()) {
    // When the append fails, the attachments recorded in r are discarded.
    Discardattachments(r);
    return Fail(res.Reason);
  }
  tool::PrintLine(std::to_string(res.Number));
  return 0;
}

}  // namespace

int ToolCommand_mailbox(quill::tool::Context& ctx) {
  auto& a = ctx.args;
  // --json is taken out of the arguments first, wherever it stands, so the counts below see only
  // NAME, the operation and its operands.
  bool json = tool::TakeFlag(a, "--json");
  if (a.size() < 2)
    return Fail("Aufruf: mailbox NAME list|append FILE|flag N LETTER|delete N|copy N ZIEL|move N ZIEL|compact|empty|"
                "repair|export-mbox FILE|import-mbox FILE");
  const std::string given = tool::Arg(a[0]);
  const std::string op = a[1];
  try {
    Tnmailbox box;
    box.LoadMailboxlist(ctx.data_dir);
    box.SetMailboxdirectory(ctx.data_dir);
    // An unknown name gives 0. From here on the name returned by Mailboxname is used, not the
    // typed one.
    const int number = box.Mailboxnumberof(given);
    if (number == 0) return Fail("Postfach " + given + " gibt es nicht.");
    const std::string name = box.Mailboxname(number);
    const TStoreAccount account = Settingsaccount(ctx.data_dir + "quillpost.ini", ctx.data_dir);
    int n = 0;
    // list is handled before any argument count is checked, so extra arguments are ignored.
    if (op == "list") return List(box, name, json);
    if (op == "append" && a.size() == 3) return Append(box, number, tool::Arg(a[2]), account);
    if (op == "export-mbox" && a.size() == 3) {
      const bool damaged = Damaged(box, name);
      std::string out;
      const TTransferResult r =
          Exportmbox(box, number, out, Attachmentdirectories(ctx.data_dir + "quillpost.ini", ctx.data_dir));
      // The mbox file is written with mode 0600 even when some messages were skipped. A write
      // failure takes precedence over the transfer result, and a damaged mailbox always ends with
      // status 1.
      if (!WriteFileAtomic(tool::Arg(a[2]), out, 0600))
        return Fail("Datei " + tool::Arg(a[2]) + " kann nicht geschrieben werden.");
      const int rc = Done(r, "nicht exportiert");
      return damaged ? 1 : rc;
    }
    if (op == "import-mbox" && a.size() == 3) {
      std::string data;
      if (!ReadWholeFile(tool::Arg(a[2]), data)) return Fail("Datei " + tool::Arg(a[2]) + " kann nicht gelesen werden.");
      // Imported mail is stored for the active user, as fetched mail is.
      return Done(Importmbox(box, number, data, account, Now()), "nicht importiert");
    }
    if (op == "compact" && a.size() == 2) return Done(box.Compact(name));
    if (op == "empty" && a.size() == 2) return Done(box.Empty(name));
    if (op == "repair" && a.size() == 2) {
      const TStoreResult r = box.Repair(name);
      if (!r.Ok()) return Fail(r.Reason);
      // Prints the total count, with the Skipped field of the result given as the restored count.
      tool::PrintLine(std::to_string(r.Number) + " Nachrichten, davon " + std::to_string(r.Skipped) +
                      " wiederhergestellt");
      return 0;
    }
    // Every operation after this point needs a message number as its third argument.
    if (a.size() < 3 || !Number(a[2], n)) return Fail("Nachrichtennummer fehlt.");
    // flag needs a fourth argument of exactly one character. Anything longer falls through to the
    // unknown-call message.
    if (op == "flag" && a.size() == 4 && a[3].size() == 1) return Done(box.SetFlag(name, n, a[3][0]));
    if (op == "delete" && a.size() == 3) {
      TIndexRecord r;
      // The record is read first, so a number that does not exist fails with the store's reason
      // before any delete is attempted.
      if (TStoreResult found = box.ReadRecord(name, n, r); !found.Ok()) return Fail(found.Reason);
      return Done(box.Delete(name, {n}));
    }
    // The target is looked up the same way as the source. copy takes one number, while move takes
    // a list with one element.
    if ((op == "copy" || op == "move") && a.size() == 4) {
      std::string target = tool::Arg(a[3]);
      int t = box.Mailboxnumberof(target);
      if (t == 0) return Fail("Postfach " + target + " gibt es nicht.");
      if (op == "copy") return Done(box.Copy(name, n, box.Mailboxname(t)));
      return Done(box.Move(name, {n}, box.Mailboxname(t)));
    }
    return Fail("Unbekannter Aufruf von mailbox.");
  } catch (const EInOutError& e) {
    return Fail(e.what());
  }
}
