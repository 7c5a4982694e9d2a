#pragma once
// Opening a saved attachment file with what Chooseviewer decides: the
// user's program, the program's own text, picture or HTML window, or the
// desktop's handler, which never gets what it could run.
#include <functional>
#include <string>

#include "reader/ui/htmlview.h"

class QWidget;

namespace quill::reader {

// The windows and the shell Openattachment reaches (the main window sets
// them; tests replace them).
struct TViewerhost {
  std::function<void(const std::string& file)> Showtext;
  std::function<void(const std::string& file)> Showpicture;
  std::function<void(const std::string& file, const THtmlmessage& message)> Showhtml;
  std::function<void(const std::string& text)> Status;  // the main window's status bar
  // Starts a program with a parameter, or with none hands a file to the
  // desktop; a result of 32 or more is success.
  std::function<int(const std::string& file, const std::string& parameters, const std::string& directory)> Shell;
  std::string Settingsdirectory;  // where "viewer." lives
};
TViewerhost& Viewerhost();

// Opens `path` (program text). `message` is what the HTML view gets. The
// result is 32 or more when the file was handled (shown, started, or
// refused with the status text), 0 when it does not exist.
int Openattachment(const std::string& path, const std::string& parameters, const std::string& directory,
                   int showmode, const THtmlmessage& message = {}, QWidget* parent = nullptr);

}  // namespace quill::reader
