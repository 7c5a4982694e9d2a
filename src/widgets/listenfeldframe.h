#pragma once
// A list with an input field below it, the editing frame of the address
// book, the file choice window and the simple list window. Clicking an
// entry commits the input field into the entry edited before and takes the
// clicked one; typing writes into the selected entry at once; Del deletes
// and Ins inserts an empty entry before the selected one.
#include <QWidget>
#include <string>
#include <vector>

class QListWidget;
class QLineEdit;

namespace quill {

class TListenfeldFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TListenfeldFrame(QWidget* parent = nullptr);

  QListWidget* liste = nullptr;
  QLineEdit* Eingabe = nullptr;

  // Program text.
  std::vector<std::string> Items() const;
  // Replaces the entries and enters the frame anew.
  void SetItems(const std::vector<std::string>& items);
  std::string Inputtext() const;
  void SetInputtext(const std::string& text);

  int Editedindex() const { return edited_; }
  // Selects the entry equal to the input field's text, else the first one.
  void Enterframe();
  // Writes the input field into the entry edited before (when it is still
  // in the list and the field is not empty).
  void Commitedit();
  void Clickentry(int row);
  void Deleteselected();
  void Insertentry();

 signals:
  void entryDoubleClicked(int row);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int edited_ = -1;
};

}  // namespace quill
