#pragma once
// The modal boxes and file choosers the windows use, reachable through one
// seam so tests can answer them without a person in front of the screen.
// Texts are program text (Windows-1252); paths use "/".
#include <QString>
#include <functional>
#include <string>
#include <vector>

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
  // A question with "Ja", "Nein" and "Abbrechen".
  std::function<int(QWidget* parent, const std::string& text)> Yesnocancel;
  // A line of text; false when cancelled.
  std::function<bool(QWidget* parent, const std::string& title, const std::string& prompt, std::string& value)>
      Input;
  // Several files to open; empty when cancelled.
  std::function<std::vector<std::string>(QWidget* parent, const std::string& title, const std::string& directory,
                                         const QString& filters)>
      Files;
};

// Empty hooks mean the real dialogs.
TDialogHooks& DialogHooks();

void Errorbox(QWidget* parent, const std::string& text);
void Infobox(QWidget* parent, const std::string& text);
bool Questionbox(QWidget* parent, const std::string& text);
std::string Choosefile(QWidget* parent, bool save, const std::string& title,
                       const std::string& directory, const std::string& proposed,
                       const QString& filters);
// Answers of Yesnocancelbox.
enum TAnswer { kAnswerYes = 1, kAnswerNo = 2, kAnswerCancel = 0 };
int Yesnocancelbox(QWidget* parent, const std::string& text);
// An input box with a title, a prompt and a default value; false when cancelled.
bool Inputbox(QWidget* parent, const std::string& title, const std::string& prompt, std::string& value);
// Several files chosen in one open dialog.
std::vector<std::string> Choosefiles(QWidget* parent, const std::string& title, const std::string& directory,
                                     const QString& filters);
// A path the user chose (in the system's own form) as program text. A name
// that Windows-1252 cannot hold ("Smlouva \u010d. 5.pdf") would point to
// another file once converted: it is refused with a German message naming
// it, and "" comes back.
std::string Chosenpath(QWidget* parent, const QString& path);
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
