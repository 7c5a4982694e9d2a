// quillpost-tool queue and send: a mail into the unsent mailbox as the
// compose window files it, and the send run over that mailbox, headless.
#include <QCoreApplication>
#include <cstdio>

#include "compose/mailroutines.h"
#include "config/inifile.h"
#include "config/paths.h"
#include "exchange/fetchrun.h"
#include "exchange/filter.h"
#include "exchange/mailboxops.h"
#include "exchange/sendrun.h"
#include "message/codecs.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "store/nmailbox.h"
#include "tool/tool.h"

using namespace quill;
using namespace quill::tool;

namespace {

// Takes every occurrence of a repeatable option, in order, and passes each through Arg. An option
// that never appears gives an empty vector.
std::vector<std::string> TakeAll(std::vector<std::string>& a, std::string_view name) {
  std::vector<std::string> out;
  std::string v;
  while (TakeOption(a, name, v)) out.push_back(Arg(v));
  return out;
}

// Loads the mailbox list from dir and then sets dir as the mailbox directory; it returns true in
// every case.
bool OpenStore(Tnmailbox& store, const std::string& dir) {
  store.LoadMailboxlist(dir);
  store.SetMailboxdirectory(dir);
  return true;
}

// Keeps every row of the run. In plain mode it also prints each row as it arrives, tab-separated,
// with the reason added only when there is one. In JSON mode rows are printed only after the run.
// Failures always go to standard error.
class SendObserver : public TFetchObserver {
 public:
  bool json = false;
  std::vector<TFetchRow> rows;
  void Row(const TFetchRow& r) override {
    rows.push_back(r);
    if (!json) PrintLine(std::string(Fetchresultcell(r.Type)) + "\t" + r.Sender + "\t" + r.Subject + "\t" + r.Recipients +
                         (r.Why.empty() ? "" : "\t" + r.Why));
  }
  void Failure(const std::string& text) override { PrintError(text); }
};

}  // namespace

int ToolCommand_queue(Context& ctx) {
  auto& a = ctx.args;
  TOutgoing mail;
  std::string from, to, subject;
  // Only --from is required, so To and Subject may stay empty.
  const bool have_from = TakeOption(a, "--from", from);
  TakeOption(a, "--to", to);
  TakeOption(a, "--subject", subject);
  mail.Cc = TakeAll(a, "--cc");
  mail.Bcc = TakeAll(a, "--bcc");
  mail.Attachments = TakeAll(a, "--attach");
  mail.Encrypt = TakeFlag(a, "--encrypt");
  // Exactly one argument, the text file, must be left once all options are taken.
  if (!have_from || a.size() != 1) {
    PrintError("Aufruf: queue --from A [--to B] [--cc C]... [--bcc D]... [--subject S] [--attach FILE]... [--encrypt] TEXTFILE");
    return 2;
  }
  mail.From = Arg(from);
  mail.To = Arg(to);
  mail.Subject = Arg(subject);
  std::string text;
  if (!ReadWholeFile(Arg(a[0]), text)) {
    PrintError("Die Datei " + Arg(a[0]) + " kann nicht gelesen werden.");
    return 1;
  }
  // The file is read as UTF-8, converted to Windows-1252 and split into body lines.
  mail.Body = compose::Splittextlines(Utf8ToCp1252(text));
  Tnmailbox store;
  OpenStore(store, ctx.data_dir);
  const TStoreAccount own = Settingsaccount(ctx.data_dir + "quillpost.ini", ctx.data_dir);
  // The active account's name and address and the current date text go to Queueunsent. On success
  // only the new message number is printed.
  const TStoreResult r = Queueunsent(store, mail, own.Name, own.Address, FormatDateText(NowDateTime()));
  if (!r.Ok()) {
    PrintError(r.Reason);
    return 1;
  }
  PrintLine(std::to_string(r.Number));
  return 0;
}

int ToolCommand_send(Context& ctx) {
  auto& a = ctx.args;
  SendObserver o;
  o.json = TakeFlag(a, "--json");
  const bool allow_plain = TakeFlag(a, "--allow-plain");
  if (!a.empty()) {
    PrintError("Aufruf: send [--allow-plain] [--json]");
    return 2;
  }
  // The core application object is held in app until the command returns, so it lives for the
  // whole run.
  auto app = MakeCoreApp();
  Paths().Datadirectory = ctx.data_dir;
  TFetchEnvironment env;
  env.Datadirectory = ctx.data_dir;
  env.Settingsfile = ctx.data_dir + "quillpost.ini";
  env.Allowplain = allow_plain;
  TIniFile ini(ctx.data_dir + "quillpost.ini");
  env.Misc.Read(ini);
  Tnmailbox store;
  OpenStore(store, ctx.data_dir);
  TFilter filter(ctx.data_dir);
  TFetchRun run(store, filter, env);
  // The run reports each row through o. Afterwards JSON mode prints the rows and a summary, and
  // plain mode prints only the summary text when there is one.
  const TSendSummary s = run.Unsent_Send(o);
  if (o.json) {
    std::string out = "{\"rows\":[";
    for (size_t i = 0; i < o.rows.size(); ++i) {
      const TFetchRow& r = o.rows[i];
      out += std::string(i ? "," : "") + "\n{\"type\":" + JsonString(Fetchresultcell(r.Type)) + ",\"from\":" +
             JsonString(r.Sender) + ",\"subject\":" + JsonString(r.Subject) + ",\"to\":" + JsonString(r.Recipients) +
             ",\"reply\":" + JsonString(r.Why) + "}";
    }
    out += "],\n\"summary\":{\"sent\":" + std::to_string(s.Sent) + ",\"failed\":" + std::to_string(s.Failed) +
           ",\"text\":" + JsonString(s.Text) + "}}\n";
    std::fputs(out.c_str(), stdout);
  } else if (!s.Text.empty()) {
    PrintLine(s.Text);
  }
  // The status is 1 when any message failed to send.
  return s.Failed == 0 ? 0 : 1;
}
