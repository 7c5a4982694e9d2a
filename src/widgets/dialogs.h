#pragma once
// The modal boxes and file choosers the windows use, reachable through one
// seam so tests can answer them without a person in front of the screen.
// Texts are program text (Windows-1252); paths use "/".
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace quill {

enum class TBoxKind { Error, Information, Question };

struct TDialogHooks {
  // A message box; returns true for "Ja" (questions) or OK.
  std::function<bool(QWidget* parent, TBoxKind kind, const std::string& text)> Box;
  // A file chooser; returns "" when cancelled. `filters` in Qt's form.
  std::function<std::string(QWidget* parent, bool save, const std::string& title,
                            const std::string& directory, const std::string& proposed,
                            const QString& filters)>
      File;
  // A folder chooser; returns "" when cancelled.
  std::function<std::string(QWidget* parent, const std::string& title, const std::string& start)>
      Folder;
};

// Empty hooks mean the real dialogs.
TDialogHooks& DialogHooks();

void Errorbox(QWidget* parent, const std::string& text);
void Infobox(QWidget* parent, const std::string& text);
bool Questionbox(QWidget* parent, const std::string& text);
std::string Choosefile(QWidget* parent, bool save, const std::string& title,
                       const std::string& directory, const std::string& proposed,
                       const QString& filters);
std::string Choosedirectory(QWidget* parent, const std::string& title, const std::string& start);

// Loads Qt's German translations (Debian's qt6-translations-l10n), so the
// standard dialogs and buttons Qt draws itself speak German; false when they
// are not installed (the dialogs stay English then).
bool Installqttranslations();

// Where windows tell the user what a command will do while the window it
// opens is not part of the program yet (the main window's status bar).
// Empty: the text goes nowhere.
std::function<void(const std::string& text)>& Statusline();
void Showstatus(const std::string& text);

// Opens the help file beside the program at a topic; without one the status
// line says so instead of nothing happening.
void Showhelp(int context);

}  // namespace quill
