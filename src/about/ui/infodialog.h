#pragma once
// The about window: the program's version and date, the home page, buttons
// that open the home page and a new mail to the maker with the desktop, and
// the update check, which fetches the version file, offers only a newer
// release, downloads it with its progress in the window's status bar, saves
// it where the user chooses and opens it. Its texts are German for German
// users (any German-speaking country) and English for everyone else.
#include <QDialog>
#include <functional>
#include <string>

#include "about/updatecheck.h"
#include "about/version.h"

class QLabel;
class QPushButton;
class QStatusBar;

namespace quill {

class TInfoDialog : public QDialog {
  Q_OBJECT
 public:
  // Chooses the texts by the default locale (QLocale()) and reads the
  // update base from the environment (QUILLPOST_UPDATE_BASE) or the product.
  explicit TInfoDialog(QWidget* parent = nullptr);
  ~TInfoDialog() override;

  void OKclick();
  void Homepageclick();
  void Mailclick();
  // Runs the update check; ignored while one runs.
  void Neueversionclick();

  bool German() const { return german_; }
  bool Busy() const { return running_; }
  std::string Statustext() const;
  about::TUpdateCheck& Check() { return *check_; }

  // Opens a file or an address with the desktop; the result is 32 or more on
  // success. The desktop's handler unless replaced.
  std::function<int(const std::string&)> Shellopen;

  // Where the save dialog for the archive starts: the user's downloads
  // folder, else the home folder (with "/").
  static std::string Downloadsfolder();

 signals:
  // The update check ended, whatever its outcome, after its last box.
  void Checkended();

 private:
  void Stepdone();
  void Offer();
  void Savearchive();
  void Endcheck();
  std::string Version(double v) const;

  const about::TInfoTexts* texts_;
  bool german_;
  bool running_ = false;
  about::TUpdateCheck* check_;
  QLabel *versionlabel_, *datelabel_, *homepagelabel_;
  QPushButton *okbutton_, *homepagebutton_, *mailbutton_, *updatebutton_;
  QStatusBar* statusbar_;
};

}  // namespace quill
