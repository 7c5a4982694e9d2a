/*
 * Two settings dialogs, each filled from its settings directory when shown and written back there
 * whenever it closes. Tlinkauswahlform edits a list of links kept through Loadlinks/Savelinks. Its
 * menu commands each read the whole list with Links(), change it with a reader/linklist routine
 * and put it back with Setlinks(), so the list widget is the only state. Tviewersetzenform edits
 * "extension program" lines: the two input fields hold one line split at its first blank, and
 * Anfuegen/Aendern join them again after normalizing the extension.
 */
#include "reader/ui/linkauswahl.h"

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "reader/linklist.h"
#include "reader/viewerchoice.h"
#include "widgets/dialogs.h"
#include "widgets/placement.h"

namespace quill::reader {

namespace {
const QString kHtmlFilters = QStringLiteral("HTML-Dateien (*.htm *.html);;Alle Dateien (*)");

// The text of the input box; false when cancelled. Tests replace it.
bool Asktext(QWidget* parent, const QString& title, const QString& label, std::string& value) {
  // Asks for one line of text, starting from the current value. The value changes only when the
  // user confirms, so a cancelled box leaves it as it was.
  bool ok = false;
  const QString s = QInputDialog::getText(parent, title, label, QLineEdit::Normal, ToQ(value), &ok);
  if (ok) value = FromQ(s);
  return ok;
}
}  // namespace

// ------------------------------------------------------------ Tlinkauswahlform

Tlinkauswahlform::Tlinkauswahlform(const std::string& settingsdir, QWidget* parent)
    : QDialog(parent), dir_(settingsdir) {
  // The object name is the key that Restorewindowplacement and Savewindowplacement store the
  // window position under.
  setObjectName(Utf8("linkauswahlform"));
  setWindowTitle(Utf8("Link auswählen"));
  resize(480, 380);
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  layout->setMenuBar(bar);
  list_ = new QListWidget(this);
  list_->setObjectName(Utf8("links"));
  layout->addWidget(list_);
  QMenu* file = bar->addMenu(Utf8("&Datei"));
  connect(file->addAction(Utf8("&Importieren")), &QAction::triggered, this, &Tlinkauswahlform::Importieren);
  connect(file->addAction(Utf8("&Exportieren")), &QAction::triggered, this, &Tlinkauswahlform::Exportieren);
  QMenu* edit = bar->addMenu(Utf8("&Bearbeiten"));
  multi_ = edit->addAction(Utf8("&Mehrfachauswahl erlauben"));
  multi_->setCheckable(true);
  // The checkable action and Mehrfachauswahl stay in step in both directions: toggling the action
  // calls Mehrfachauswahl, and a direct call sets the check mark.
  connect(multi_, &QAction::toggled, this, &Tlinkauswahlform::Mehrfachauswahl);
  connect(edit->addAction(Utf8("Einträge &löschen")), &QAction::triggered, this, &Tlinkauswahlform::Loeschen);
  connect(edit->addAction(Utf8("&Erweitern")), &QAction::triggered, this, &Tlinkauswahlform::Erweitern);
  connect(edit->addAction(Utf8("&Sortieren")), &QAction::triggered, this, &Tlinkauswahlform::Sortieren);
  connect(edit->addAction(Utf8("&Duplikate löschen")), &QAction::triggered, this,
          &Tlinkauswahlform::Duplikateloeschen);
  // A double click accepts the dialog, so Chosen() returns the clicked entry.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this]() { accept(); });
}

std::vector<std::string> Tlinkauswahlform::Links() const {
  std::vector<std::string> out;
  for (int i = 0; i < list_->count(); ++i) out.push_back(FromQ(list_->item(i)->text()));
  return out;
}

void Tlinkauswahlform::Setlinks(const std::vector<std::string>& links) {
  list_->clear();
  for (const auto& l : links) list_->addItem(ToQ(l));
}

std::string Tlinkauswahlform::Chosen() const {
  // The current item only counts while it is still selected. After Loeschen or Setlinks there may
  // be a current row with nothing selected, and that gives "".
  QListWidgetItem* i = list_->currentItem();
  return i && i->isSelected() ? FromQ(i->text()) : std::string();
}

std::vector<int> Tlinkauswahlform::Selectedrows() const {
  std::vector<int> rows;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) rows.push_back(i);
  return rows;
}

void Tlinkauswahlform::showEvent(QShowEvent* e) {
  // The list is read again every time the window is shown, so it always starts from the last saved
  // state.
  Restorewindowplacement(this);
  Setlinks(Loadlinks(dir_));
  QDialog::showEvent(e);
}

void Tlinkauswahlform::done(int r) {
  // Runs on every close, accept and reject alike, so edits are saved even when the window is
  // cancelled.
  Savewindowplacement(this);
  Savelinks(dir_, Links());  // a list that cannot be written is kept for this run only
  QDialog::done(r);
}

void Tlinkauswahlform::Importieren() {
  const std::string file = Choosefile(this, false, "Bookmarks importieren", dir_, "bookmark.htm", kHtmlFilters);
  if (file.empty()) return;
  std::string data;
  // Links found in the file are appended after the existing ones without a duplicate check;
  // Duplikateloeschen removes any repeats.
  ReadWholeFile(file, data);
  const std::vector<std::string> found = Importbookmarks(data);
  std::vector<std::string> links = Links();
  links.insert(links.end(), found.begin(), found.end());
  Setlinks(links);
  Infobox(this, std::to_string(found.size()) + " Links hinzugef\xFCgt");
}

void Tlinkauswahlform::Exportieren() {
  const std::string file = Choosefile(this, true, "Bookmarks exportieren", dir_, "bookmark.htm", kHtmlFilters);
  if (file.empty()) return;
  if (!WriteFileAtomic(file, Exportpage(Links())))
    Errorbox(this, "Die Datei " + file + " kann nicht geschrieben werden.");
}

void Tlinkauswahlform::Mehrfachauswahl(bool on) {
  // The check mark is set only when it differs. When the call comes from the toggled signal it
  // already matches, so no second toggle is sent.
  if (multi_->isChecked() != on) multi_->setChecked(on);
  // Single selection is the default, and Chosen() relies on it to pick one link.
  list_->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void Tlinkauswahlform::Loeschen() {
  std::vector<std::string> kept;
  // Empty entries are dropped along with the selected ones, so deleting also cleans out blank
  // lines.
  for (int i = 0; i < list_->count(); ++i)
    if (!list_->item(i)->isSelected() && !list_->item(i)->text().isEmpty()) kept.push_back(FromQ(list_->item(i)->text()));
  Setlinks(kept);
}

void Tlinkauswahlform::Erweitern() {
  const std::vector<int> rows = Selectedrows();
  if (rows.empty()) {
    Errorbox(this, "Bitte markieren Sie zuerst die Links !");
    return;
  }
  std::string domain;
  if (!Asktext(this, Utf8("Links erweitern"), Utf8("Web Domain:"), domain) || domain.empty()) return;
  std::vector<std::string> links = Links();
  // Rows are indices into `links`. Setlinks keeps the order and count, so the same rows are
  // selected again afterwards and the user sees which links were changed.
  const int n = Extendlinks(links, rows, domain);
  Setlinks(links);
  for (int r : rows) list_->item(r)->setSelected(true);
  Infobox(this, std::to_string(n) + " Links erweitert.");
}

void Tlinkauswahlform::Sortieren() {
  // The wait cursor is pushed and popped around the sort. Every setOverrideCursor needs a matching
  // restore, or the cursor stays busy.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<std::string> links = Links();
  Sortlinks(links);
  Setlinks(links);
  QApplication::restoreOverrideCursor();
}

void Tlinkauswahlform::Duplikateloeschen() {
  std::vector<std::string> links = Links();
  const int n = Removeduplicates(links);
  Setlinks(links);
  Infobox(this, "Es wurden " + std::to_string(n) + " Duplikate gel\xF6scht");
}

// ------------------------------------------------------------ Tviewersetzenform

Tviewersetzenform::Tviewersetzenform(const std::string& settingsdir, QWidget* parent)
    : QDialog(parent), dir_(settingsdir) {
  // The placement key for this dialog.
  setObjectName(Utf8("viewersetzenform"));
  setWindowTitle(Utf8("Viewer setzen"));
  resize(520, 360);
  auto* layout = new QVBoxLayout(this);
  eintraege = new QListWidget(this);
  eintraege->setObjectName(Utf8("eintraege"));
  // Extended selection lets Loeschen remove several lines at once. Aendern changes only the
  // current item.
  eintraege->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(eintraege, 1);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(new QLabel(Utf8("Erweiterung"), this));
  Erweiterung = new QLineEdit(Utf8(".txt"), this);
  Erweiterung->setObjectName(Utf8("Erweiterung"));
  Erweiterung->setMaximumWidth(100);
  row1->addWidget(Erweiterung);
  row1->addWidget(new QLabel(Utf8("Anwendung"), this));
  Anwendung = new QLineEdit(Utf8(".txt"), this);
  Anwendung->setObjectName(Utf8("Anwendung"));
  row1->addWidget(Anwendung, 1);
  auto* choose = new QPushButton(Utf8("..."), this);
  choose->setObjectName(Utf8("programmwahl"));
  row1->addWidget(choose);
  layout->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  auto button = [this, row2](const char* caption, void (Tviewersetzenform::*f)()) {
    auto* b = new QPushButton(Utf8(caption), this);
    // Without auto-default these buttons never become the default button, so pressing Enter in the
    // fields does not add or change an entry.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, f);
    row2->addWidget(b);
    return b;
  };
  button("&Anfügen", &Tviewersetzenform::Anfuegen);
  button("Ä&ndern", &Tviewersetzenform::Aendern);
  button("&Löschen", &Tviewersetzenform::Loeschen);
  row2->addStretch(1);
  auto* ok = new QPushButton(Utf8("&Ok"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  row2->addWidget(ok);
  layout->addLayout(row2);
  connect(eintraege, &QListWidget::itemClicked, this, &Tviewersetzenform::Eintragclick);
  // The extension is normalized as soon as the user leaves the field, before it can be stored.
  connect(Erweiterung, &QLineEdit::editingFinished, this, &Tviewersetzenform::Erweiterungexit);
  connect(choose, &QPushButton::clicked, this, &Tviewersetzenform::Programmwaehlen);
}

std::vector<std::string> Tviewersetzenform::Lines() const {
  std::vector<std::string> out;
  for (int i = 0; i < eintraege->count(); ++i) out.push_back(FromQ(eintraege->item(i)->text()));
  return out;
}

void Tviewersetzenform::showEvent(QShowEvent* e) {
  Restorewindowplacement(this);
  eintraege->clear();
  const TViewerlist l = Readviewerlist(dir_);
  // An unreadable list is reported but not fatal: the dialog starts with whatever Lines the reader
  // returned, and closing writes a new file.
  if (l.Unreadable) Infobox(this, "viewer. wurde nicht gefunden, wird neu angelegt");
  for (const auto& line : l.Lines) eintraege->addItem(ToQ(line));
  QDialog::showEvent(e);
}

void Tviewersetzenform::done(int r) {
  Savewindowplacement(this);
  // Every close writes the list back, whether the dialog was accepted or cancelled.
  if (!Writeviewerlist(dir_, Lines())) Errorbox(this, "viewer. kann nicht geschrieben werden.");
  QDialog::done(r);
}

void Tviewersetzenform::Eintragclick() {
  QListWidgetItem* i = eintraege->currentItem();
  if (!i) return;
  const std::string line = FromQ(i->text());
  // An entry is "extension program", split at the first blank. The program part may contain
  // further blanks, e.g. ".pdf /opt/My Viewer/run" gives ".pdf" and "/opt/My Viewer/run". A line
  // without a blank is ignored.
  const size_t blank = line.find(' ');
  if (blank == std::string::npos) return;
  Erweiterung->setText(ToQ(line.substr(0, blank)));
  // At most 255 characters of the program part are copied into the field.
  Anwendung->setText(ToQ(line.substr(blank + 1, 255)));
}

void Tviewersetzenform::Erweiterungexit() {
  QString t = Erweiterung->text();
  // Adds a missing leading dot and lowercases, e.g. "TXT" becomes ".txt". An empty field stays
  // empty.
  if (!t.isEmpty() && !t.startsWith(QLatin1Char('.'))) t.prepend(QLatin1Char('.'));
  Erweiterung->setText(t.toLower());
}

void Tviewersetzenform::Programmwaehlen() {
  const std::string current = FromQ(Anwendung->text());
  // Linux programs have no ".exe": every file is offered.
  const std::string file = Choosefile(this, false, "Externer Viewer Setzen", ExtractFileDir(current),
                                      ExtractFileName(current), Utf8("Alle Dateien (*)"));
  if (!file.empty()) Anwendung->setText(ToQ(file));
}

void Tviewersetzenform::Anfuegen() {
  // The extension is normalized first, so an entry added without leaving the field is stored the
  // same way, e.g. "Htm" is stored as ".htm".
  Erweiterungexit();
  eintraege->addItem(Erweiterung->text() + QLatin1Char(' ') + Anwendung->text());
}

void Tviewersetzenform::Aendern() {
  QListWidgetItem* i = eintraege->currentItem();
  // A current item that is no longer selected counts as no choice.
  if (!i || !i->isSelected()) {
    Errorbox(this, "Zuerst einen Eintrag ausw\xE4hlen !");
    return;
  }
  Erweiterungexit();
  i->setText(Erweiterung->text() + QLatin1Char(' ') + Anwendung->text());
}

void Tviewersetzenform::Loeschen() {
  const QList<QListWidgetItem*> sel = eintraege->selectedItems();
  if (sel.isEmpty()) {
    Errorbox(this, "Zuerst einen Eintrag ausw\xE4hlen !");
    return;
  }
  // Deleting a QListWidgetItem removes it from its list widget.
  for (QListWidgetItem* i : sel) delete i;
}

}  // namespace quill::reader
