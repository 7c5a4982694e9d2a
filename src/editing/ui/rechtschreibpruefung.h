#pragma once
// The spell-check window `Trechtschreibpruefungform` ("Rechtschreibprüfung"):
// an editor holding the mail text, checked word by word with Aspell from the
// menu; each unknown word is marked red and a pop-up offers suggestions and
// actions. The window exists once per program run; the compose window hands
// it the mail text, shows it modally and takes the text back.
//
// Aspell's own files ("&Editieren") and a new aspell.conf open in separate
// text windows, so the mail text is never replaced by them.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTextEdit;

namespace quill {

namespace spell {
class TSpeller;
}

class Trechtschreibpruefungform : public QDialog {
  Q_OBJECT
 public:
  // Loads the library, fills the dictionary menu and applies the language.
  explicit Trechtschreibpruefungform(QWidget* parent = nullptr);
  ~Trechtschreibpruefungform() override;

  // True when the library loaded and a dictionary is installed.
  bool SpellingAvailable = false;

  QTextEdit* editor = nullptr;
  QStatusBar* statusbar = nullptr;
  QMenu* datei = nullptr;
  QMenu* woerterbuecher = nullptr;
  QMenu* einstellungen = nullptr;
  QMenu* editieren = nullptr;
  QMenu* popup = nullptr;  // suggestions and actions for one word
  QAction* pruefen = nullptr;

  // The editor's text as lines (program text) and replaced by lines.
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  // Shows the lines modally and returns them as the window ends.
  std::vector<std::string> Checklines(const std::vector<std::string>& lines);

  // The dictionary whose item is checked first ("" when none).
  std::string Selectedlanguage() const;

  // "&Prüfen": runs the check from the caret to the end of the text.
  void Pruefen();
  // The Aspell file of one "&Editieren" tag in a text window of its own
  // (0 global aspell.conf, 1 personal aspell.conf, 2 personal word list,
  // 3 personal replacement list).
  void Editieren(int tag);
  // "Neue aspell.conf erstellen": the output of `aspell config` in a text window.
  void Neueaspellconf();
  bool Checking() const { return speller_ != nullptr; }

  // The program run for a new aspell.conf (tests put another in).
  static std::string& Aspellprogram();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void Filldictionaries();
  void Applylanguage();
  void Fillsettings(const std::string& lang);
  // Fills the pop-up for a word; returns the chosen tag (0 when closed
  // without a choice) and the chosen suggestion.
  int Ask(const std::string& word, std::string& suggestion);
  void Mark(int position, int length);
  void Unmark();

  QActionGroup* dictgroup_ = nullptr;
  QAction* title_ = nullptr;
  std::vector<QAction*> tagged_;  // the fixed items, by tag
  std::unique_ptr<spell::TSpeller> speller_;
};

// The window the compose windows share, made at program start (or first use).
Trechtschreibpruefungform& Rechtschreibpruefung();
// Replaces it (tests); the old one is freed.
void SetRechtschreibpruefung(Trechtschreibpruefungform* window);
// Whether "&Prüfen" is offered: the shared window's SpellingAvailable.
bool SpellingAvailable();

}  // namespace quill
