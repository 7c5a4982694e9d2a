/*
 * Two dialogs over address book files. Tadressbuch shows one book in a TListenfeldFrame with file
 * and edit menus; it tracks whether the list differs from the file (edited_), whether an existing
 * file could not be read (unreadable_) and which other book was opened into it (openedfrom_), and
 * its done() saves through Savelist on every way of closing. Showbook shows it without blocking,
 * Pick runs it modally to pick or add a text. Tbcclistenform moves entries between the book and a
 * copy list by drag and drop, doing each move itself in an event filter and keeping both lists
 * sorted.
 */
#include "addresses/ui/adressbuch.h"

#include <QAction>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "addresses/addressbook.h"
#include "compose/product.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "platform/text.h"
#include "widgets/dialogs.h"
#include "widgets/listenfeldframe.h"
#include "widgets/placement.h"

namespace quill {

namespace {

QString Bookfilters() { return QString::fromUtf8("Adressbücher (*.buch *.bok *.txt);;vCard (*.vcf);;CSV (*.csv);;Alle Dateien (*)"); }

// The entry shown when the book cannot be read.
std::string Sampleentry() { return std::string("\"") + product::kMakername + "\" " + product::kMakeraddress; }

std::string Folded(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// Rebuilds the items from their texts in folded order, so only the text of each item survives.
void Sortfolded(QListWidget* list) {
  std::vector<std::string> items;
  for (int i = 0; i < list->count(); ++i) items.push_back(FromQ(list->item(i)->text()));
  std::stable_sort(items.begin(), items.end(),
                   [](const std::string& a, const std::string& b) { return Folded(a) < Folded(b); });
  list->clear();
  for (const auto& s : items) list->addItem(ToQ(s));
}

}  // namespace

// ---- the address book ----

Tadressbuch::Tadressbuch(QWidget* parent) : QDialog(parent) {
  setObjectName(Utf8("Adressbuch"));
  setWindowTitle(Utf8("Adressbuch"));
  frame_ = new TListenfeldFrame(this);
  menu_ = new QMenuBar(this);
  QMenu* datei = menu_->addMenu(Utf8("&Datei"));
  connect(datei->addAction(Utf8("&Speichern unter")), &QAction::triggered, this, &Tadressbuch::Speichernunter);
  connect(datei->addAction(Utf8("Ö&ffnen")), &QAction::triggered, this, &Tadressbuch::Oeffnen);
  connect(datei->addAction(Utf8("&Importieren")), &QAction::triggered, this, &Tadressbuch::Importieren);
  datei->addSeparator();
  QAction* close = datei->addAction(Utf8("Sch&ließen"));
  close->setShortcut(QKeySequence(Utf8("Ctrl+W")));
  connect(close, &QAction::triggered, this, &QDialog::accept);
  QMenu* edit = menu_->addMenu(Utf8("&Bearbeiten"));
  connect(edit->addAction(Utf8("&Löschen")), &QAction::triggered, this, &Tadressbuch::Loeschen);
  connect(edit->addAction(Utf8("&Anfügen")), &QAction::triggered, this, &Tadressbuch::Anfuegen);
  connect(edit->addAction(Utf8("Normalisieren")), &QAction::triggered, this, &Tadressbuch::Normalisieren);
  QAction* help = menu_->addAction(Utf8("&Hilfe"));
  connect(help, &QAction::triggered, this, []() { Showhelp(100); });
  auto* lay = new QVBoxLayout(this);
  lay->setMenuBar(menu_);
  lay->addWidget(frame_);
  resize(420, 460);
  Restorewindowplacement(this);

  // Double-clicking an entry closes the window with that entry picked.
  connect(frame_, &TListenfeldFrame::entryDoubleClicked, this, [this](int) { accept(); });
  connect(frame_->Eingabe, &QLineEdit::textEdited, this, [this]() {
    // Counts only while an entry is selected, since typing then changes that entry in the list.
    if (frame_->liste->currentItem()) Markedited();
  });
  auto* model = frame_->liste->model();
  connect(model, &QAbstractItemModel::rowsInserted, this, [this]() { Markedited(); });
  connect(model, &QAbstractItemModel::rowsRemoved, this, [this]() { Markedited(); });
  connect(frame_->liste, &QListWidget::currentRowChanged, this, [this](int row) {
    // The selected entry's text as it was, which Anfuegen puts back when typing changed it.
    originalrow_ = row;
    original_ = row >= 0 ? FromQ(frame_->liste->item(row)->text()) : std::string();
  });
}

std::vector<std::string> Tadressbuch::Entries() const { return frame_->Items(); }
std::string Tadressbuch::Inputtext() const { return frame_->Inputtext(); }
void Tadressbuch::SetInputtext(const std::string& text) { frame_->SetInputtext(text); }

void Tadressbuch::Setentries(const std::vector<std::string>& entries) {
  // Filling the list fires row signals whose handlers call Markedited; edited_ is restored
  // afterwards so loading a list is not an edit.
  const bool edited = edited_;
  frame_->SetItems(entries);
  edited_ = edited;
}

void Tadressbuch::Loadlist() {
  std::vector<std::string> entries;
  const bool ok = Loadaddressbook(Path(), entries);
  // A file that does not exist is not unreadable; only a path that exists but cannot be read
  // counts.
  unreadable_ = !ok && (FileExists(Path()) || DirectoryExists(Path()));
  if (!ok) entries = {Sampleentry()};
  Sortaddressbook(entries);
  openedfrom_.clear();
  edited_ = false;
  Setentries(entries);
  // The text the opener put in is picked, or added; an empty field adds nothing.
  const std::string input = Inputtext();
  // Compared exactly, case included, unlike Sortaddressbook; a new text goes to the end of the
  // list, unsorted.
  if (!input.empty()) {
    bool present = false;
    for (const auto& e : entries)
      if (e == input) present = true;
    if (!present) {
      frame_->liste->addItem(ToQ(input));
      Markedited();
    }
    frame_->Enterframe();
  }
  // A missing book is created with what the window shows when it closes.
  if (!ok && !unreadable_) Markedited();
}

bool Tadressbuch::Savelist() {
  // A book that could not be read is not replaced by the sample unless the
  // user changed something.
  if (unreadable_ && !edited_) return false;
  if (!openedfrom_.empty() && edited_) {
    // After another book was opened and changed, the user confirms before it overwrites the own
    // book, which is copied to ".bak" first.
    if (!Questionbox(this, "Die Adressen aus " + openedfrom_ + " ersetzen Ihr Adressbuch " + Path() +
                               ".\r\nDas bisherige bleibt als " + Path() + ".bak erhalten. Ersetzen ?"))
      return false;
    if (FileExists(Path())) CopyFile(Path(), Path() + ".bak", true);
  }
  if (Saveaddressbook(Path(), Entries())) {
    edited_ = false;
    return true;
  }
  // This path returns false even when the user then saves under another name, and edited_ stays
  // set.
  if (Questionbox(this, "Das Adressbuch " + Path() +
                            " kann nicht geschrieben werden.\r\nM\xF6" "chten Sie es unter einem anderen Namen speichern ?"))
    Speichernunter();
  return false;
}

void Tadressbuch::Showbook(const std::string& filename) {
  // An open window is only raised; the new file name is ignored and the list is not reloaded.
  if (isVisible()) {
    raise();
    activateWindow();
    return;
  }
  Filename = filename;
  Loadlist();
  show();
  raise();
  activateWindow();
}

bool Tadressbuch::Pick(const std::string& filename, std::string& text) {
  if (isVisible()) close();  // the edits so far are saved first
  Filename = filename;
  SetInputtext(text);
  Loadlist();
  exec();
  // The field's text comes back whether the dialog was accepted or cancelled, and the result is
  // always true.
  text = Inputtext();
  return true;
}

void Tadressbuch::Speichernunter() {
  frame_->Commitedit();
  const std::string path = Choosefile(this, true, "Adressbuch speichern", Settingsdir, Path(), Bookfilters());
  if (path.empty()) return;
  // Filename is not changed, so on closing the list is also saved to the book's own path.
  if (!Saveaddressbook(path, Entries())) Errorbox(this, "Das Adressbuch " + path + " kann nicht geschrieben werden.");
}

void Tadressbuch::Oeffnen() {
  frame_->Commitedit();
  // The current list goes to its own file before another book replaces it, unless that file was
  // unreadable and is unchanged; a failed save is not reported.
  if (!(unreadable_ && !edited_)) Saveaddressbook(Path(), Entries());
  const std::string path = Choosefile(this, false, "Adressbuch \xF6" "ffnen", Settingsdir, Path(), Bookfilters());
  if (path.empty()) return;
  std::vector<std::string> entries;
  if (!Loadaddressbook(path, entries)) {
    Errorbox(this, "Das Adressbuch " + path + " kann nicht gelesen werden.");
    return;
  }
  Setentries(entries);
  // Recorded so that Savelist asks before the opened entries replace the own book.
  openedfrom_ = path;
  unreadable_ = false;
  Markedited();
}

void Tadressbuch::Importieren() {
  frame_->Commitedit();
  const std::string path = Choosefile(this, false, "Adressen importieren", Settingsdir, Path(), Bookfilters());
  if (path.empty()) return;
  std::string data;
  if (!ReadWholeFile(path, data)) {
    Errorbox(this, "Die Datei " + path + " kann nicht gelesen werden.");
    return;
  }
  std::vector<std::string> entries = Entries();
  // Nothing new means the list stays as it was and counts as unchanged.
  if (Mergeaddresses(entries, Readaddresslist(data)) > 0) {
    Setentries(entries);
    Markedited();
  }
}

void Tadressbuch::Loeschen() {
  if (frame_->liste->currentRow() < 0) {
    Infobox(this, "Keine Adresse markiert");
    return;
  }
  frame_->Deleteselected();
}

void Tadressbuch::Anfuegen() {
  const std::string input = Inputtext();
  // Typing over the selected entry changed it in the list; it stays as it
  // was, and what was typed is a new entry.
  QListWidgetItem* cur = frame_->liste->currentItem();
  if (cur && frame_->liste->currentRow() == originalrow_ && FromQ(cur->text()) != original_) {
    cur->setText(ToQ(original_));
  }
  // The window's other unsaved edits go to the file before it is read again.
  if (!(unreadable_ && !edited_) && !Saveaddressbook(Path(), Entries())) {
    Errorbox(this, "Das Adressbuch " + Path() + " kann nicht geschrieben werden.");
    return;
  }
  // Addifabsent reloads the file just saved, so the new entry is merged with the book as the file
  // holds it.
  if (!input.empty()) Addifabsent(Path(), input);
  std::vector<std::string> entries;
  // When the reload fails, the list stays as it was.
  if (Loadaddressbook(Path(), entries)) {
    unreadable_ = false;
    Sortaddressbook(entries);
    Setentries(entries);
  }
  SetInputtext(input);
  frame_->Enterframe();
  // The list now matches the file.
  edited_ = false;
}

void Tadressbuch::Normalisieren() {
  frame_->Commitedit();
  std::vector<std::string> entries = Entries();
  Normalizeaddressbook(entries);
  Setentries(entries);
  Markedited();
}

void Tadressbuch::showEvent(QShowEvent* e) { QDialog::showEvent(e); }

void Tadressbuch::done(int r) {
  // closing_ keeps a second done() that arrives while Savelist's boxes are open from saving again;
  // both OK and cancel save.
  if (!closing_) {
    closing_ = true;
    Savelist();
    Savewindowplacement(this);
    closing_ = false;
  }
  QDialog::done(r);
}

// ---- the copy lists ----

Tbcclistenform::Tbcclistenform(const std::string& bookpath, const std::vector<std::string>& list, QWidget* parent)
    : QDialog(parent) {
  setObjectName(Utf8("BCCListen"));
  setWindowTitle(Utf8("BCC / CC Listen"));
  source_ = new QListWidget(this);
  source_->setObjectName(Utf8("Source"));
  liste_ = new QListWidget(this);
  liste_->setObjectName(Utf8("Liste"));
  for (QListWidget* l : {source_, liste_}) {
    l->setDragEnabled(true);
    l->setAcceptDrops(true);
    l->setDragDropMode(QAbstractItemView::DragDrop);
    l->setDefaultDropAction(Qt::MoveAction);
    // The filter sits on the viewports because drag and drop events arrive there.
    l->viewport()->installEventFilter(this);
  }
  for (const auto& e : list) liste_->addItem(ToQ(e));
  std::vector<std::string> book;
  Loadaddressbook(bookpath, book);  // unreadable: the left list stays empty
  // Book entries already in the list, case ignored, and empty lines stay out of the left list.
  for (const auto& b : book) {
    bool taken = false;
    for (const auto& e : list)
      if (SameText(b, e)) taken = true;
    if (!taken && !b.empty()) source_->addItem(ToQ(b));
  }
  auto* ok = new QPushButton(Utf8("OK"), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(Utf8("Abbrechen"), this);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  left->addWidget(new QLabel(Utf8("Adressbuch"), this));
  left->addWidget(source_);
  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(Utf8("Liste"), this));
  right->addWidget(liste_);
  lists->addLayout(left);
  lists->addLayout(right);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QLabel(Utf8("Adressen mit der Maus in die Liste ziehen und zurück."), this), 1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(lists, 1);
  lay->addLayout(buttons);
  resize(640, 400);
  Restorewindowplacement(this);
}

std::vector<std::string> Tbcclistenform::List() const {
  std::vector<std::string> out;
  for (int i = 0; i < liste_->count(); ++i) out.push_back(FromQ(liste_->item(i)->text()));
  return out;
}

std::vector<std::string> Tbcclistenform::Sourceentries() const {
  std::vector<std::string> out;
  for (int i = 0; i < source_->count(); ++i) out.push_back(FromQ(source_->item(i)->text()));
  return out;
}

void Tbcclistenform::Drop(QListWidget* onto, QListWidget* from) {
  if (!onto || !from || onto == from) return;
  QListWidgetItem* item = from->currentItem();
  if (!item) return;
  // The current item of the list the drag came from is moved, and then both lists are sorted
  // again.
  onto->addItem(item->text());
  delete from->takeItem(from->row(item));
  Sortfolded(source_);
  Sortfolded(liste_);
}

bool Tbcclistenform::eventFilter(QObject* o, QEvent* e) {
  QListWidget* onto = o == source_->viewport() ? source_ : o == liste_->viewport() ? liste_ : nullptr;
  if (onto && (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop)) {
    auto* d = static_cast<QDropEvent*>(e);
    auto* from = qobject_cast<QListWidget*>(d->source());
    // Drags from other widgets are refused.
    if (from != source_ && from != liste_) {
      d->ignore();
      return true;
    }
    if (e->type() == QEvent::Drop) {
      Drop(onto, from);
      d->setDropAction(Qt::IgnoreAction);  // the item was moved here, not by the view
    }
    // Accepting enter and move events lets the drop happen; returning true keeps the view from
    // handling the event itself, so a drop onto its own list changes nothing.
    d->accept();
    return true;
  }
  return QDialog::eventFilter(o, e);
}

void Tbcclistenform::done(int r) {
  // The placement is saved on OK and on cancel alike.
  Savewindowplacement(this);
  QDialog::done(r);
}

}  // namespace quill
