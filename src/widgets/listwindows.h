#pragma once
// Modal list windows: the list text editor `Teingabeform` (filter lists),
// the file choice window `Tdateiauswahl` and the simple list window
// `Tsimpleauswahlform` (text modules). Each remembers its placement.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace quill {

class TFindreplace;
class TListenfeldFrame;
class TTexteditor;

class Teingabeform : public QDialog {
  Q_OBJECT
 public:
  explicit Teingabeform(QWidget* parent = nullptr);

  QLabel* beschrift = nullptr;
  TTexteditor* zeilen = nullptr;

  void Setlabel(const std::string& text);
  void Setlines(const std::vector<std::string>& lines);
  std::vector<std::string> Lines() const;

  // "Sortieren": without regard to letter case, in German collation order.
  void Sortieren();
  // "Suchen": the program's find dialog, search only (no replacing in a
  // list), unless a test installed a hook instead.
  void Suchen();
  static std::function<void(Teingabeform*)>& Findhook();
  TFindreplace* finder = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
};

class Tdateiauswahl : public QDialog {
  Q_OBJECT
 public:
  explicit Tdateiauswahl(QWidget* parent = nullptr);

  TListenfeldFrame* frame = nullptr;
  std::string Extension = ".buch";  // with the dot
  std::string Directory;            // "" = the data directory

  void Setinput(const std::string& text);
  std::string Input() const;
  // Fills the list with the names of the directory's files ending in the extension.
  void Fill();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
};

class Tsimpleauswahlform : public QDialog {
  Q_OBJECT
 public:
  explicit Tsimpleauswahlform(QWidget* parent = nullptr);

  TListenfeldFrame* frame = nullptr;
  QPushButton* okbutton = nullptr;
  QPushButton* cancelbutton = nullptr;

  void Setitems(const std::vector<std::string>& items);
  std::vector<std::string> Items() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
};

// Sorts lines without regard to letter case, in German collation order.
void Sortlines(std::vector<std::string>& lines);

}  // namespace quill
