/*
 * Reads the user's viewer list, lets Chooseviewer decide, then carries out that decision through
 * the hooks of the shared TViewerhost. When no Shell hook is set, compose::Openwithshell is used
 * instead. Every decided case except a missing file and the desktop handler returns 32, even when
 * the hook it needs is empty.
 */
#include "reader/ui/openattachment.h"

#include "compose/shell.h"
#include "platform/files.h"
#include "reader/viewerchoice.h"
#include "widgets/dialogs.h"

namespace quill::reader {

// A function-local static: built on the first call, the same object on every later one.
TViewerhost& Viewerhost() {
  static TViewerhost h;
  return h;
}

int Openattachment(const std::string& path, const std::string& parameters, const std::string& directory,
                   int showmode, const THtmlmessage& message, QWidget* parent) {
  TViewerhost& h = Viewerhost();
  const std::string ospath = OsPath(path);
  TViewerlist list = Readviewerlist(h.Settingsdirectory);
  // An unreadable list only informs the user; its Lines stay empty, so the choice falls through to
  // the built-in tables.
  if (list.Unreadable) Infobox(parent, "Sie haben noch keine Viewer festgelegt, dies erfolgt jetzt");
  const TViewerChoice c = Chooseviewer(ospath, list.Lines);
  // A set Shell hook takes precedence; showmode reaches only compose::Openwithshell.
  auto shell = [&h, showmode](const std::string& file, const std::string& params, const std::string& dir) {
    return h.Shell ? h.Shell(file, params, dir) : compose::Openwithshell(file, params, dir, showmode);
  };
  switch (c.Kind) {
    case TViewerKind::Missing:
      return 0;
    case TViewerKind::Viewer:
      // The viewer program gets the attachment's path as its parameter; the shell's result is
      // ignored.
      shell(c.Program, path, directory);
      return 32;
    case TViewerKind::Textwindow:
      if (h.Showtext) h.Showtext(path);
      return 32;
    case TViewerKind::Htmlview:
      if (h.Showhtml) h.Showhtml(path, message);
      return 32;
    case TViewerKind::Picturewindow:
      if (h.Showpicture) h.Showpicture(path);
      return 32;
    case TViewerKind::Blocked:
      if (h.Status) h.Status(c.Statustext);
      return 32;
    case TViewerKind::Systemhandler:
      // Only this case passes the shell's own result on, so a failing desktop handler shows as a
      // value under 32.
      return shell(path, parameters, directory);
  }
  return 0;
}

}  // namespace quill::reader
