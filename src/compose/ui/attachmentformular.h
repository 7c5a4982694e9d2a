#pragma once
// "Attachments anfügen / löschen": the attachment list of a compose window
// for editing. "Hinzufügen" chooses files (several at once, each only once),
// files dropped from the file manager are added, Del removes the selected
// one. Closing with files reports their size and upload times and keeps the
// last folder for the next time. Paths are program text.
#include <QDialog>
#include <string>
#include <vector>

class QListWidget;
class QUrl;

namespace quill {

class Tattachmentformular : public QDialog {
  Q_OBJECT
 public:
  // `settingsfile`: where the open dialog's folder, type and extension live.
  Tattachmentformular(const std::vector<std::string>& files, const std::string& settingsfile,
                      QWidget* parent = nullptr);

  std::vector<std::string> Files() const;
  QListWidget* List() const { return list_; }

  void Hinzufuegen();
  // Adds files the user dropped (no duplicate test).
  void Addurls(const QList<QUrl>& urls);
  void Deleteselected();
  void Hilfe();
  // The closing steps: settings and the size message (only with files).
  void Finish();

  std::string Lastdir, Defaultext;
  int Filterindex = 10;

 protected:
  void done(int r) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QListWidget* list_;
  std::string settingsfile_;
  bool finished_ = false;
};

}  // namespace quill
