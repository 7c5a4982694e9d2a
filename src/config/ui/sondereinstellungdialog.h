#pragma once
// The miscellaneous settings dialog: line width, periodic fetching,
// fetch-and-quit, separate saving, the automatic standard answer, the sender
// of answers and the text field font. Its values are the process-wide
// Miscsettings() and the list font; it lives for the whole run.
#include <QDialog>
#include <QFont>
#include <functional>

class QCheckBox;
class QPushButton;
class QSpinBox;

namespace quill {

// What the dialog asks of the main window.
struct TSettingsHost {
  // The fetch timer: state 1 on, 0 off, -1 unchanged; interval in ms, -1 unchanged.
  // The main window reads the always-online and fetch-and-quit modes from
  // Miscsettings() when it is called.
  std::function<void(int state, int interval_ms)> Fetchtimer;
  std::function<void()> Applytextfont;
  std::function<void()> Applylinewidth;
  std::function<void()> Openviewers;
};

class Tsondereinstellungdialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the options, applies the text field font and the fetch timer state.
  explicit Tsondereinstellungdialog(TSettingsHost host, QWidget* parent = nullptr);

  QSpinBox* zeilenbreite = nullptr;
  QSpinBox* Minutes = nullptr;
  QCheckBox* online = nullptr;
  QCheckBox* abholenbeenden = nullptr;
  QCheckBox* mailsave = nullptr;
  QCheckBox* standardantwort = nullptr;
  QCheckBox* dontchangeadr = nullptr;
  QPushButton* viewerbutton = nullptr;

  void onlineClick();
  void MinutesExit();
  void Fontwaehlen();

  // Asks for a font; false when cancelled. Tests replace it.
  static std::function<bool(QWidget*, QFont&)>& Fonthook();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  void Timer(int state, int interval_ms);
  TSettingsHost host_;
};

}  // namespace quill
