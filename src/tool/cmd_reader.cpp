// quillpost-tool commands of the reading windows: open --dry-run.
#include "reader/viewerchoice.h"
#include "tool/tool.h"

using quill::tool::Context;
using quill::tool::PrintError;
using quill::tool::PrintLine;

int ToolCommand_open(Context& ctx) {
  std::vector<std::string> args = ctx.args;
  const bool dry = quill::tool::TakeFlag(args, "--dry-run");
  if (!dry || args.size() != 1) {
    // Starting programs is the program's business; the tool only tells.
    PrintError("usage: quillpost-tool open --dry-run FILE");
    return 2;
  }
  const quill::reader::TViewerlist list = quill::reader::Readviewerlist(ctx.data_dir);
  if (list.Unreadable) PrintError("viewer. cannot be read; the built-in tables decide");
  // The file name is used as the file system holds it, so a name with
  // characters Windows-1252 lacks is judged by its real bytes.
  const quill::reader::TViewerChoice c = quill::reader::Chooseviewer(args[0], list.Lines);
  PrintLine(quill::reader::Choicetext(c));
  PrintLine("reason: " + c.Reason);
  if (!c.Statustext.empty()) PrintLine("status: " + c.Statustext);
  return c.Kind == quill::reader::TViewerKind::Missing ? 1 : 0;
}
