/*
 * A dialog that keeps a list of attachment paths, filled from the constructor's files, the file
 * chooser and local files dropped on it, and emptied row by row with the Delete key. The caller
 * reads the result through Files(). Every way of closing runs through done, which calls Finish
 * once. Finish saves the window placement and, only when the list is not empty, writes the chooser
 * settings back and shows the total size.
 */
#include "compose/ui/attachmentformular.h"

#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "compose/composing.h"
#include "config/inifile.h"
#include "config/settingskeys.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/placement.h"

namespace quill {

namespace {

// Ten filters separated by ";;"; both the first and the last match every file.
QString Filters() {
  return QString::fromUtf8(
      "Alle Dateien (*);;Texte (*.txt);;Bilder (*.jpg *.jpeg *.png *.gif *.bmp);;PDF (*.pdf);;"
      "Archive (*.zip *.gz *.tar *.7z);;Dokumente (*.doc *.docx *.odt *.rtf);;Tabellen (*.xls *.xlsx *.ods *.csv);;"
      "HTML (*.htm *.html);;E-Mails (*.eml);;Alle Dateien (*.*)");
}

}  // namespace

Tattachmentformular::Tattachmentformular(const std::vector<std::string>& files, const std::string& settingsfile,
                                         QWidget* parent)
    : QDialog(parent), settingsfile_(settingsfile) {
  setObjectName(Utf8("Attachmentformular"));
  setWindowTitle(Utf8("Attachments anfügen / löschen"));
  setAcceptDrops(true);
  list_ = new QListWidget(this);
  list_->setObjectName(Utf8("Attachmentliste"));
  list_->setAcceptDrops(true);
  list_->installEventFilter(this);
  list_->viewport()->installEventFilter(this);
  for (const auto& f : files) list_->addItem(ToQ(f));
  auto* add = new QPushButton(Utf8("Hin&zufügen"), this);
  auto* help = new QPushButton(Utf8("&Hilfe"), this);
  auto* ok = new QPushButton(Utf8("OK"), this);
  ok->setDefault(true);
  connect(add, &QPushButton::clicked, this, &Tattachmentformular::Hinzufuegen);
  connect(help, &QPushButton::clicked, this, &Tattachmentformular::Hilfe);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(add);
  buttons->addWidget(help);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(list_, 1);
  lay->addLayout(buttons);
  resize(520, 300);
  Restorewindowplacement(this);

  // The chooser settings are read from the settings file after the widgets exist; Lastdir is the
  // directory the chooser starts in.
  const TIniFile ini(settingsfile_, 0600);
  Lastdir = ini.ReadString(keys::kWindows, keys::kAttachmentLastdir, "");
  Filterindex = ini.ReadInteger(keys::kWindows, keys::kAttachmentFilterindex, 10);
  Defaultext = ini.ReadString(keys::kWindows, keys::kAttachmentDefaultext, ".*.*");
}

std::vector<std::string> Tattachmentformular::Files() const {
  std::vector<std::string> out;
  for (int i = 0; i < list_->count(); ++i) out.push_back(FromQ(list_->item(i)->text()));
  return out;
}

// A path whose exact text is already listed is reported and skipped. Lastdir follows the directory
// of the last file actually added.
void Tattachmentformular::Hinzufuegen() {
  for (const std::string& f : Choosefiles(this, "Attachment ausw\xE4hlen", Lastdir, Filters())) {
    bool present = false;
    for (int i = 0; i < list_->count(); ++i)
      if (FromQ(list_->item(i)->text()) == f) present = true;
    if (present) {
      Infobox(this, "Datei " + f + "\r\nwurde schon zu der Liste zugef\xFCgt");
      continue;
    }
    list_->addItem(ToQ(f));
    Lastdir = ExtractFileDir(f);
  }
}

// URLs that are not local files are ignored, and so is an empty result of Chosenpath. Unlike
// Hinzufuegen, dropped paths are not checked for duplicates.
void Tattachmentformular::Addurls(const QList<QUrl>& urls) {
  for (const QUrl& u : urls) {
    if (!u.isLocalFile()) continue;
    const std::string path = Chosenpath(this, u.toLocalFile());
    if (!path.empty()) list_->addItem(ToQ(path));
  }
}

// The selection stays on the same row, or moves to the new last row. Example: deleting row 2 of
// three rows leaves two, so row 1 becomes current.
void Tattachmentformular::Deleteselected() {
  const int row = list_->currentRow();
  if (row < 0) return;
  delete list_->takeItem(row);
  if (list_->count() > 0) list_->setCurrentRow(row < list_->count() ? row : list_->count() - 1);
}

void Tattachmentformular::Hilfe() {
  Infobox(this,
          "Hinzuf\xFCgen : Ziehen Sie Dateien aus dem Explorer in die Liste\r\n"
          "Oder : Klicken Sie auf Hinzuf\xFCgen und markieren im Dialog\r\n"
          "die Dateien (mehrere mit Shift/Ctrl).\r\n"
          "L\xF6schen : Dateien anklicken und auf Entf dr\xFC" "cken.");
}

// finished_ makes a second close run nothing. The saved directory is that of the first listed
// file, not Lastdir. Filterindex and Defaultext are written back as they were read, since nothing
// here changes them.
void Tattachmentformular::Finish() {
  if (finished_) return;
  finished_ = true;
  Savewindowplacement(this);
  const std::vector<std::string> files = Files();
  if (files.empty()) return;
  TIniFile ini(settingsfile_, 0600);
  ini.WriteString(keys::kWindows, keys::kAttachmentLastdir, ExtractFileDir(files.front()));
  ini.WriteInteger(keys::kWindows, keys::kAttachmentFilterindex, Filterindex);
  ini.WriteString(keys::kWindows, keys::kAttachmentDefaultext, Defaultext);
  int64_t total = 0;
  for (const auto& f : files) {
    const int64_t size = FileSize(f);
    // FileSize results of 0 or below add nothing to the total.
    if (size > 0) total += size;  // a file that cannot be found counts 0
  }
  Infobox(this, compose::Attachmentsizetext(files.size(), total));
}

// accept and reject both end here, so Finish also runs when the dialog is cancelled.
void Tattachmentformular::done(int r) {
  Finish();
  QDialog::done(r);
}

void Tattachmentformular::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void Tattachmentformular::dropEvent(QDropEvent* e) {
  Addurls(e->mimeData()->urls());
  e->acceptProposedAction();
}

// Installed on the list and its viewport. Handling drag and drop here keeps the list widget's own
// handling from refusing or taking the URLs. Delete is consumed so the key does nothing else.
bool Tattachmentformular::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
    Deleteselected();
    return true;
  }
  if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove) {
    auto* d = static_cast<QDropEvent*>(e);
    if (d->mimeData()->hasUrls()) {
      d->acceptProposedAction();
      return true;
    }
  }
  if (e->type() == QEvent::Drop) {
    dropEvent(static_cast<QDropEvent*>(e));
    return true;
  }
  return QDialog::eventFilter(o, e);
}

}  // namespace quill
