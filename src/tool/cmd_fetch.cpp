// quillpost-tool fetch: the whole fetch run over every account of the data
// directory, headless, with its settings and filter lists.
#include <QCoreApplication>
#include <QSslSocket>
#include <cstdio>
#include <memory>
#include <thread>

#include "config/inifile.h"
#include "config/miscsettings.h"
#include "config/paths.h"
#include "exchange/fetchrun.h"
#include "exchange/filter.h"
#include "store/nmailbox.h"
#include "tool/tool.h"

using namespace quill;
using namespace quill::tool;

namespace {

// Prints every row and failure; answers the questions as the options say.
class ToolObserver : public TFetchObserver {
 public:
  bool json = false;
  int size_answer = 0;  // 1 yes, -1 no, 0 not given: large messages stay on the server
  std::string select;   // "all", "none" or ""
  TPreselectMode mode = TPreselectMode::Cancelled;
  std::vector<TFetchRow> rows;
  int failures = 0;

  void Row(const TFetchRow& r) override {
    rows.push_back(r);
    if (json) return;
    std::string line = std::string(Fetchresultcell(r.Type)) + "\t" + r.Sender + "\t" + r.Subject + "\t" + r.Recipients;
    if (!r.Why.empty()) line += "\t" + r.Why;
    PrintLine(line);
  }
  bool Asksize(const std::string&, const std::string&, int64_t) override { return size_answer > 0; }
  int Fixedsizeanswer() const override { return size_answer > 0 ? 1 : 0; }
  TPreselectMode Preselect(std::vector<TPreselectItem>& items) override {
    if (select.empty()) return TPreselectMode::Cancelled;
    for (auto& i : items) i.Checked = select == "all";
    return mode;
  }
  void Failure(const std::string& text) override {
    ++failures;
    PrintError(text);
  }
};


}  // namespace

int ToolCommand_fetch(Context& ctx) {
  auto& a = ctx.args;
  ToolObserver o;
  TFetchEnvironment env;
  env.Debug = TakeFlag(a, "--debug");
  env.Allowplain = TakeFlag(a, "--allow-plain");
  o.json = TakeFlag(a, "--json");
  if (TakeFlag(a, "--yes")) o.size_answer = 1;
  if (TakeFlag(a, "--no")) o.size_answer = -1;
  std::string mode;
  TakeOption(a, "--select", o.select);
  TakeOption(a, "--mode", mode);
  if (!a.empty() || (!o.select.empty() && o.select != "all" && o.select != "none") ||
      (!mode.empty() && mode != "download" && mode != "delete")) {
    PrintError("Aufruf: fetch [--debug] [--allow-plain] [--yes|--no] [--select all|none] [--mode download|delete] [--json]");
    return 2;
  }
  // Closing the pre-selection without a choice fetches nothing; "--select"
  // downloads the selection unless "--mode delete" says otherwise.
  o.mode = mode == "delete" ? TPreselectMode::Delete : TPreselectMode::Download;
  auto app = MakeCoreApp();
  // The TLS library loads its backend and the system's certificates while
  // the settings, the lists and the mailboxes are read.
  std::thread tls([] { QSslSocket::supportsSsl(); });
  Paths().Datadirectory = ctx.data_dir;
  env.Datadirectory = ctx.data_dir;
  env.Settingsfile = ctx.data_dir + "quillpost.ini";
  TIniFile ini(ctx.data_dir + "quillpost.ini");
  env.Misc.Read(ini);
  Tnmailbox store;
  store.LoadMailboxlist(ctx.data_dir);
  store.SetMailboxdirectory(ctx.data_dir);
  TFilter filter(ctx.data_dir);
  filter.Filter_Laden();
  filter.Settings().Read(ini);
  tls.join();
  TFetchRun run(store, filter, env);
  const TFetchSummary s = run.Empfangenclick(o);
  if (o.json) {
    std::string out = "{\"rows\":[";
    for (size_t i = 0; i < o.rows.size(); ++i) {
      const TFetchRow& r = o.rows[i];
      out += std::string(i ? "," : "") + "\n{\"type\":" + JsonString(Fetchresultcell(r.Type)) + ",\"code\":" +
             std::to_string(r.Type) + ",\"from\":" + JsonString(r.Sender) + ",\"subject\":" + JsonString(r.Subject) +
             ",\"to\":" + JsonString(r.Recipients) + ",\"why\":" + JsonString(r.Why) + ",\"account\":" +
             JsonString(r.Account) + "}";
    }
    out += "],\n\"summary\":{\"text\":" + JsonString(s.Text) + ",\"processed\":" + std::to_string(s.Processed) +
           ",\"filtered\":" + std::to_string(s.Filtered) + ",\"skipped\":" + std::to_string(s.Skipped) +
           ",\"failed_accounts\":" + std::to_string(s.Failedaccounts) + "}}\n";
    std::fputs(out.c_str(), stdout);
  } else {
    PrintLine(s.Text);
  }
  return s.Refused || s.Failedaccounts > 0 ? 1 : 0;
}
