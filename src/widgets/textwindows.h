#pragma once
// The plain text window `Tmaileditform` (a text file, or the plain-text form
// of an HTML file) and the picture window `Tleeres_Formular`. Both are output
// windows: the main window's "close all output windows" closes them.
#include <QMainWindow>
#include <QPixmap>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;

namespace quill {

class TTexteditor;

class Tmaileditform : public QMainWindow {
  Q_OBJECT
 public:
  explicit Tmaileditform(QWidget* parent = nullptr);

  TTexteditor* nachricht = nullptr;
  std::string Filename;  // full path, may be empty

  // Loads a file (HTML turned into plain text first); false when it cannot be read.
  bool Loadfile(const std::string& path, bool html);
  // Shows lines; the window holds no file.
  void Setlines(const std::vector<std::string>& lines);

  void Neu();
  void Oeffnen();
  // With a file name writes the lines to it, without asks as Speichernunter.
  bool Speichern();
  bool Speichernunter();

  // What pressing the mouse on a selection opens: a compose window (after the
  // address was put on the clipboard) and a web address.
  static std::function<void()>& Newmessagehook();
  static std::function<void(const std::string&)>& Openurlhook();
  // The press on a selection, as the editor's mouse press does it.
  void Selectionpressed();

 signals:
  // The window accepted its closing.
  void closed();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Writeto(const std::string& path);
  bool placed_ = false;
};

class Tleeres_Formular : public QMainWindow {
  Q_OBJECT
 public:
  explicit Tleeres_Formular(QWidget* parent = nullptr);

  QLabel* Image1 = nullptr;
  // Loads the picture; false when the file is missing or no picture.
  bool Loadpicture(const std::string& path);
  const QPixmap& Picture() const { return picture_; }
  // "Speichern unter...": false when cancelled or not written.
  bool Speichernunter();

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  QPixmap picture_;
  bool placed_ = false;
};

// The widget whose placement a window stores: its sub-window frame when it
// lives inside the main window's work area (named like the window), else itself.
QWidget* Placementframe(QWidget* window);

}  // namespace quill
