/*
 * Builds the three modal list windows and the shared line sort. Teingabeform edits lines in a
 * TTexteditor with sort and find buttons, while Tdateiauswahl and Tsimpleauswahlform wrap a
 * TListenfeldFrame with OK and cancel buttons and accept on a double-click. Each dialog restores
 * its placement in showEvent and saves it in done. The placement is stored under the object name
 * that the dialog's constructor sets.
 */
#include "widgets/listwindows.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "config/miscsettings.h"
#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/listenfeldframe.h"
#include "widgets/listfont.h"
#include "widgets/placement.h"
#include "widgets/textreplacedialog.h"
#include "widgets/texteditor.h"

namespace quill {

// The stable sort keeps lines that the collator ranks equal in their original order, for example
// "Abc" and "abc" with case ignored. An empty vector stays as it is.
void Sortlines(std::vector<std::string>& lines) {
  // The program speaks German: umlauts sort beside their base letter
  // whatever locale the process was started with.
  QCollator c(QLocale(QLocale::German, QLocale::Germany));
  c.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(lines.begin(), lines.end(), [&c](const std::string& a, const std::string& b) {
    return c.compare(ToQ(a), ToQ(b)) < 0;
  });
}

// ---------------------------------------------------------------- Teingabeform

Teingabeform::Teingabeform(QWidget* parent) : QDialog(parent) {
  // The object name is also the settings section for the placement, so renaming it loses the
  // stored size and position.
  setObjectName(Utf8("Eingabeform"));
  resize(520, 420);
  beschrift = new QLabel(this);
  beschrift->setObjectName(Utf8("beschrift"));
  beschrift->setWordWrap(true);
  zeilen = new TTexteditor(this);
  zeilen->setObjectName(Utf8("zeilen"));
  zeilen->setFont(Listqfont());
  zeilen->SetRightmargin(Miscsettings().Zeilenbreite);
  zeilen->setProperty("quillListfont", true);
  zeilen->setProperty("quillLinewidth", true);
  auto* sort = new QPushButton(Utf8("Sortieren"), this);
  sort->setObjectName(Utf8("sortieren"));
  auto* find = new QPushButton(Utf8("Suchen"), this);
  find->setObjectName(Utf8("suchen"));
  find->setShortcut(QKeySequence::Find);
  finder = Attachfindreplace(zeilen, true);
  auto* ok = new QPushButton(Utf8("&OK"), this);
  ok->setObjectName(Utf8("ok"));
  // OK is neither default nor auto-default, so a Return key press never triggers it as the
  // dialog's default button.
  ok->setDefault(false);
  ok->setAutoDefault(false);
  connect(sort, &QPushButton::clicked, this, &Teingabeform::Sortieren);
  connect(find, &QPushButton::clicked, this, &Teingabeform::Suchen);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(beschrift);
  lay->addWidget(zeilen, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(sort);
  row->addWidget(find);
  row->addStretch(1);
  row->addWidget(ok);
  lay->addLayout(row);
}

void Teingabeform::Setlabel(const std::string& text) { beschrift->setText(ToQ(text)); }

void Teingabeform::Setlines(const std::vector<std::string>& lines) { zeilen->SetLines(lines); }

std::vector<std::string> Teingabeform::Lines() const { return zeilen->Lines(); }

// SetLines clears the modified flag, so it is set again afterwards to make the reordered lines
// count as a change.
void Teingabeform::Sortieren() {
  auto lines = zeilen->Lines();
  Sortlines(lines);
  zeilen->SetLines(lines);
  zeilen->SetModified(true);
}

// A single hook is shared by every Teingabeform and kept in a function-local static; an empty
// function means no hook.
std::function<void(Teingabeform*)>& Teingabeform::Findhook() {
  static std::function<void(Teingabeform*)> hook;
  return hook;
}

void Teingabeform::Suchen() {
  if (Findhook()) {
    Findhook()(this);
    return;
  }
  finder->Suchen();
}

// The placement is restored before the base showEvent runs, so the dialog opens at its stored size
// and position.
void Teingabeform::showEvent(QShowEvent* e) {
  Restorewindowplacement(this);
  QDialog::showEvent(e);
}

// OK, cancel and Escape all end in done, so the placement is saved while the dialog is still
// visible; Savewindowplacement writes nothing for a hidden window.
void Teingabeform::done(int r) {
  Savewindowplacement(this);
  QDialog::done(r);
}

// ---------------------------------------------------------------- Tdateiauswahl

Tdateiauswahl::Tdateiauswahl(QWidget* parent) : QDialog(parent) {
  setObjectName(Utf8("Dateiauswahl"));
  setWindowTitle(Utf8("Dateiauswahl"));
  resize(320, 360);
  frame = new TListenfeldFrame(this);
  frame->setFont(Listqfont());
  auto* ok = new QPushButton(Utf8("&OK"), this);
  ok->setObjectName(Utf8("ok"));
  auto* cancel = new QPushButton(Utf8("&Abbrechen"), this);
  cancel->setObjectName(Utf8("abbrechen"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The row is ignored: a double-click only accepts, and the caller reads the chosen name back
  // through Input.
  connect(frame, &TListenfeldFrame::entryDoubleClicked, this, [this](int) { accept(); });
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(frame, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  row->addWidget(cancel);
  lay->addLayout(row);
}

void Tdateiauswahl::Setinput(const std::string& text) { frame->SetInputtext(text); }

std::string Tdateiauswahl::Input() const { return frame->Inputtext(); }

void Tdateiauswahl::Fill() {
  // An empty Directory means the data directory from Paths; any other directory gets a trailing
  // slash first. For example, with Directory "/tmp/x" the files matching "*.buch" in "/tmp/x/" are
  // listed.
  const std::string dir = Directory.empty() ? Paths().Datadirectory : IncludeTrailingSlash(Directory);
  // Extensions compare without regard to case, as file names did where the
  // data files come from.
  frame->SetItems(ListFiles(dir, "*" + Extension));
}

void Tdateiauswahl::showEvent(QShowEvent* e) {
  Restorewindowplacement(this);
  // Fill runs on every show, so files created or removed since the last opening show up in the
  // list.
  Fill();
  QDialog::showEvent(e);
}

void Tdateiauswahl::done(int r) {
  Savewindowplacement(this);
  QDialog::done(r);
}

// ---------------------------------------------------------- Tsimpleauswahlform

Tsimpleauswahlform::Tsimpleauswahlform(QWidget* parent) : QDialog(parent) {
  setObjectName(Utf8("simpleauswahlform"));
  resize(420, 360);
  frame = new TListenfeldFrame(this);
  frame->setFont(Listqfont());
  okbutton = new QPushButton(Utf8("&OK"), this);
  okbutton->setObjectName(Utf8("ok"));
  cancelbutton = new QPushButton(Utf8("&Abbrechen"), this);
  cancelbutton->setObjectName(Utf8("abbrechen"));
  auto* help = new QPushButton(Utf8("&Hilfe"), this);
  help->setObjectName(Utf8("hilfe"));
  connect(okbutton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelbutton, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, []() { Showhelp(1000); });
  connect(frame, &TListenfeldFrame::entryDoubleClicked, this, [this](int) { accept(); });
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(frame, 1);
  auto* row = new QHBoxLayout;
  row->addWidget(help);
  row->addStretch(1);
  row->addWidget(okbutton);
  row->addWidget(cancelbutton);
  lay->addLayout(row);
}

void Tsimpleauswahlform::Setitems(const std::vector<std::string>& items) { frame->SetItems(items); }

std::vector<std::string> Tsimpleauswahlform::Items() const { return frame->Items(); }

void Tsimpleauswahlform::showEvent(QShowEvent* e) {
  Restorewindowplacement(this);
  // The frame is entered here, after any Setitems call, so the selection matches the items the
  // caller supplied before showing the window.
  frame->Enterframe();
  QDialog::showEvent(e);
}

void Tsimpleauswahlform::done(int r) {
  Savewindowplacement(this);
  QDialog::done(r);
}

}  // namespace quill
