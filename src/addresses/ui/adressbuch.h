#pragma once
// The address book window and the copy-list window.
//
// Tadressbuch edits one address book file (relative to the settings
// directory) in a list frame; it is also the picker of the compose window's
// To field. It never loses the user's book: an unreadable book is not
// written back unless edited, a book opened from elsewhere replaces the
// user's own only when the user says so (the old one is kept as ".bak"),
// and a failed write is reported with the offer to save elsewhere instead of
// writing over another user's book.
//
// Tbcclistenform moves addresses between the address book ("Source") and a
// carbon-copy or blind-copy list ("Liste") by dragging.
#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QMenuBar;

namespace quill {

class TListenfeldFrame;

class Tadressbuch : public QDialog {
  Q_OBJECT
 public:
  explicit Tadressbuch(QWidget* parent = nullptr);

  // Settings directory (with "/") and the book's file name within it.
  std::string Settingsdir;
  std::string Filename;

  TListenfeldFrame* Frame() const { return frame_; }
  std::vector<std::string> Entries() const;
  std::string Inputtext() const;
  void SetInputtext(const std::string& text);

  // Shown for editing (not modal).
  void Showbook(const std::string& filename);
  // Modal picking: the input field starts with `text` and ends as the
  // picked entry. False when the window could not be shown.
  bool Pick(const std::string& filename, std::string& text);

  // Reads the book into the list (every time the window is shown).
  void Loadlist();
  // Writes the list when the window closes; false when it was not written.
  bool Savelist();

  // Commands.
  void Speichernunter();
  void Oeffnen();
  void Importieren();
  void Loeschen();
  void Anfuegen();
  void Normalisieren();

  bool Edited() const { return edited_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  std::string Path() const { return Settingsdir + Filename; }
  void Setentries(const std::vector<std::string>& entries);
  void Markedited() { edited_ = true; }
  TListenfeldFrame* frame_;
  QMenuBar* menu_;
  bool edited_ = false;
  bool unreadable_ = false;       // the book exists but could not be read
  std::string openedfrom_;        // a book opened from another file
  std::string original_;          // the selected entry as it was before typing
  int originalrow_ = -1;
  bool closing_ = false;
};

class Tbcclistenform : public QDialog {
  Q_OBJECT
 public:
  // `bookpath`: the current user's address book (full path); `list`: the copy list.
  Tbcclistenform(const std::string& bookpath, const std::vector<std::string>& list, QWidget* parent = nullptr);

  QListWidget* Source() const { return source_; }
  QListWidget* Liste() const { return liste_; }
  std::vector<std::string> List() const;
  std::vector<std::string> Sourceentries() const;
  // A drop of `from`'s selected entry onto `onto`: moved there (appended),
  // then both lists are sorted. Nothing happens for a drop on the same list.
  void Drop(QListWidget* onto, QListWidget* from);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void done(int r) override;

 private:
  QListWidget* source_;
  QListWidget* liste_;
};

}  // namespace quill
