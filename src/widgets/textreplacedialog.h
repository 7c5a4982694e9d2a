#pragma once
// The find and replace dialog `Ttextreplacedialog`, the confirmation dialog
// `Tconfirmreplacedialog`, and `TFindreplace`, which gives an editor the
// commands "&Suchen", "E&rsetzen" and "&Weitersuchen" on top of them.
//
// The find dialog exists once per program run. It remembers its options and
// last texts in the section "Suchdialog" of the settings file and the
// histories of search and replacement texts in the files beside it with the
// extensions ".suchen" and ".ersetzen" (one text per line, newest first).
#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <string>
#include <vector>

#include "widgets/textsearch.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace quill {

class Ttextreplacedialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the placement, the options, the texts and the histories.
  explicit Ttextreplacedialog(QWidget* parent = nullptr);

  QComboBox* suchtext = nullptr;
  QComboBox* ersetztext = nullptr;
  QLabel* ersetzlabel = nullptr;
  QCheckBox* schreibweise = nullptr;     // "&Gross/Kleinschreibung"
  QCheckBox* nurworte = nullptr;         // "Nur ganze &Wörter"
  QCheckBox* vomcursor = nullptr;        // "Vom &Cursor aus"
  QCheckBox* nurselektion = nullptr;     // "Nur &Selektierten Text"
  QCheckBox* regulaer = nullptr;         // "&Regulärer Ausdruck"
  QCheckBox* prompt = nullptr;           // "&Prompt"
  QCheckBox* allesersetzen = nullptr;    // "&Alles ersetzen"
  QRadioButton* nachunten = nullptr;     // direction index 0
  QRadioButton* nachoben = nullptr;      // direction index 1
  QPushButton* okbutton = nullptr;
  QPushButton* cancelbutton = nullptr;

  // Modal runs; both return the option byte read back from the controls.
  uint8_t ShowFind(uint8_t options);
  uint8_t ShowReplace(uint8_t options);

  std::string Searchtext() const;
  std::string Replacetext() const;
  void SetSearchtext(const std::string& text);
  bool Regularexpression() const;
  std::vector<std::string> Searchhistory() const;
  std::vector<std::string> Replacehistory() const;

  // The option byte the controls stand for, and the controls set from one.
  uint8_t Options() const;
  void SetOptions(uint8_t options);

  // Where the histories live: the settings file with these extensions.
  static std::string Historyfile(const char* extension);
  // The option byte the settings file holds (what the dialog opens with).
  static uint8_t Savedoptions();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  uint8_t Run(uint8_t options);
  void Save();
  bool replacemode_ = false;
};

// The dialog the editors share; created on first use.
Ttextreplacedialog& Textreplacedialog();
// Replaces it (tests); the old one is freed.
void SetTextreplacedialog(Ttextreplacedialog* dialog);

class Tconfirmreplacedialog : public QDialog {
  Q_OBJECT
 public:
  // The modal results; "&Alle" gives 10.
  enum { Yes = 6, No = 7, Cancel = 2, All = 10 };

  explicit Tconfirmreplacedialog(QWidget* parent = nullptr);

  QLabel* frage = nullptr;

  // Shows "Dieses Vorkommen von "TEXT" ersetzen ?" next to a match (screen
  // coordinates, see Confirmplacement) and runs modally.
  int Ask(const std::string& search, const QRect& visible, const QRect& match);
  void Prepare(const std::string& search, const QRect& visible, const QRect& match);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Place();
  QRect visible_, match_;
};

// Find and replace for one editor: the option byte of its last search and
// the three commands. With `search_only` the replace options are removed
// before every search, so the dialog never replaces in that editor.
class TFindreplace : public QObject {
  Q_OBJECT
 public:
  TFindreplace(QPlainTextEdit* editor, bool search_only);
  TFindreplace(QTextEdit* editor, bool search_only);

  // Starts as the settings file left it, replacing switched off.
  uint8_t Options = 0;

  // How a prompted replacement is answered; by default the confirmation
  // dialog next to the match.
  std::function<TReplaceanswer(const std::string& search, const TSearchtarget& target)> Confirm;

 public slots:
  void Suchen();
  void Ersetzen();
  void Weitersuchen();

 private:
  void Dialog(bool replace);
  void Run();

  TSearchtarget target_;
  bool search_only_;
  std::string search_, replacement_;
  bool regular_ = false;
};

// Find and replace for an editor, owned by it. Menu entries or buttons
// connect to the returned object's slots.
TFindreplace* Attachfindreplace(QPlainTextEdit* editor, bool search_only);
TFindreplace* Attachfindreplace(QTextEdit* editor, bool search_only);

}  // namespace quill
