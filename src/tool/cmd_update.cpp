// quillpost-tool update-check: the update check up to its verdict, without
// a window: fetches the version file from the download directory and
// compares it with the installed version. Downloads and writes nothing else.
#include <QCoreApplication>

#include "about/updatecheck.h"
#include "about/version.h"
#include "tool/tool.h"

using namespace quill;
using namespace quill::about;
using namespace quill::tool;

int ToolCommand_update_check(Context& ctx) {
  std::vector<std::string> args = ctx.args;
  std::string base;
  base = TakeOption(args, "--base", base) ? Arg(base) : Downloadbase();
  if (!args.empty()) {
    PrintError("Aufruf: quillpost-tool update-check [--base URL]");
    return 2;
  }
  auto app = MakeCoreApp();
  const TProgramVersion v = Programversion();
  TUpdateCheck check(base, Comparableversion(v));
  const TUpdateVerdict verdict = check.Checkandwait();
  PrintLine("installed " + Formatversion(check.Installedversion(), '.') + " (" + Displayedversion(v) + ")");
  PrintLine("server " + (check.Serverversion() ? Formatversion(*check.Serverversion(), '.') : std::string("-")) +
            " (" + check.Versionaddress() + ")");
  switch (verdict) {
    case TUpdateVerdict::Newer:
      PrintLine("newer " + Formatversion(*check.Serverversion(), '.'));
      return 0;
    case TUpdateVerdict::Uptodate:
      PrintLine("up-to-date");
      return 0;
    case TUpdateVerdict::Connectionfailed:
      PrintLine("connection-failed");
      return 1;
  }
  return 1;
}
