/*
 * Edits the process-wide active user and a list of stored users in one dialog. The line edits show
 * one user record at a time: Fillfields copies a TUser into them, and Takefields copies them back
 * into Activeuser(). The list actions (Userclick, Hinzufuegen, Aendern, Entfernen and the two
 * moves) pass records between the fields, Activeuser() and users_, which mirrors the user file.
 * showEvent reloads users_ from the data directory and selects the active user; done writes the
 * active user to the settings file and users_ to the user file. Modalhook, Choosehook and the
 * Store and Applyactiveuser callbacks let the main window or tests take over the modal steps and
 * the mailbox access.
 */
#include "config/ui/einstellungsdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "config/inifile.h"
#include "store/nmailbox.h"
#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "store/nmailbox.h"
#include "widgets/dialogs.h"
#include "widgets/listwindows.h"
#include "widgets/placement.h"
#include "widgets/texteditor.h"
#include "widgets/textwindows.h"

namespace quill {

namespace {

// Reads a line edit's text as a std::string; every field passes through here before it reaches a
// TUser.
std::string Text(const QLineEdit* e) { return FromQ(e->text()); }

// The attachment directory as the dialog shows and takes it: with a
// trailing "/", and the data directory when it names no existing folder.
std::string Normaliseattachmentdir(const std::string& dir) {
  if (dir.empty() || !DirectoryExists(dir)) return Paths().Datadirectory;
  return IncludeTrailingSlash(dir);
}
}  // namespace

// A function-local static, so one hook is shared by every dialog and outlives them. While it is
// empty, Visitenkarteaendern runs its own event loop instead.
std::function<void(Tmaileditform*)>& Teinstellungsdialog::Modalhook() {
  static std::function<void(Tmaileditform*)> hook;
  return hook;
}

// Follows the same pattern as Modalhook: it is empty by default, and then Choose opens a
// Tdateiauswahl window.
std::function<std::string(QWidget*, const std::string&, const std::string&)>&
Teinstellungsdialog::Choosehook() {
  static std::function<std::string(QWidget*, const std::string&, const std::string&)> hook;
  return hook;
}

Teinstellungsdialog::Teinstellungsdialog(QWidget* parent) : QDialog(parent) {
  setObjectName(Utf8("Einstellungsdialog"));
  setWindowTitle(Utf8("Einstellungen"));

  // Each line edit gets this dialog as its event filter, so eventFilter sees its double-clicks,
  // and editingFinished runs Leavefield on it. The maximum lengths agree with the field sizes of
  // the user record in users.cpp.
  auto field = [this](const char* name, int maxlen) {
    auto* e = new QLineEdit(this);
    e->setObjectName(Utf8(name));
    e->setMaxLength(maxlen);
    e->installEventFilter(this);
    connect(e, &QLineEdit::editingFinished, this, [this, e]() { Leavefield(e); });
    return e;
  };
  Mailadresse = field("Mailadresse", 40);
  Name = field("Name", 80);
  Benutzername = field("Benutzername", 40);
  Passwort = field("Passwort", 40);
  Passwort->setEchoMode(QLineEdit::Password);
  Popserver = field("Popserver", 40);
  Smtpserver = field("Smtpserver", 40);
  Rueckantwort = field("Rueckantwort", 78);
  Kopie = field("Kopie", 39);
  Adressbuch = field("Adressbuch", 39);
  Visitenkarte = field("Visitenkarte", 39);
  Standardantwort = field("Standardantwort", 39);
  Bestaetigung = field("Bestaetigung", 40);
  Attachmentdir = field("Attachmentdir", 80);
  Antwortloeschen = new QCheckBox(Utf8("Mail nach dem Abrufen löschen"), this);
  Antwortloeschen->setObjectName(Utf8("Antwortloeschen"));

  // row is captured by reference and advanced by each put, so the fields appear in call order.
  // setBuddy lets a label's mnemonic focus its field. The checkbox takes the row after the last
  // field and has no label.
  auto* grid = new QGridLayout;
  int row = 0;
  auto put = [&](const char* caption, QWidget* w) {
    auto* l = new QLabel(Utf8(caption), this);
    l->setBuddy(w);
    grid->addWidget(l, row, 0);
    grid->addWidget(w, row, 1);
    ++row;
  };
  put("E-Mail Adresse", Mailadresse);
  put("Ihr Name", Name);
  put("Benutzername", Benutzername);
  put("Passwort", Passwort);
  put("POP 3 Server", Popserver);
  put("SMTP Server", Smtpserver);
  put("Rückantwort an:", Rueckantwort);
  put("Kopie an:", Kopie);
  put("Adressbuch", Adressbuch);
  put("Vistenkarte in...", Visitenkarte);
  put("Standardantwort", Standardantwort);
  put("Bestätigung", Bestaetigung);
  put("Attachment  Verz.", Attachmentdir);
  grid->addWidget(Antwortloeschen, row, 1);
  grid->setColumnMinimumWidth(1, 260);

  // A clicked entry's row index is also its index into users_, because Filllist adds one item per
  // user in order.
  Userliste = new QListWidget(this);
  Userliste->setObjectName(Utf8("Userliste"));
  Userliste->setMinimumWidth(220);
  connect(Userliste, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* it) { Userclick(Userliste->row(it)); });

  // autoDefault is off on every button made here, so pressing Enter in a field triggers only OK,
  // which is made the default below.
  auto button = [this](const char* caption, const char* name, void (Teinstellungsdialog::*slot)()) {
    auto* b = new QPushButton(Utf8(caption), this);
    b->setObjectName(Utf8(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };
  auto* users = new QGroupBox(Utf8("Benutzer"), this);
  auto* ul = new QVBoxLayout(users);
  ul->addWidget(Userliste, 1);
  auto* br = new QGridLayout;
  br->addWidget(button("Hinzufügen", "hinzufuegen", &Teinstellungsdialog::Hinzufuegen), 0, 0);
  br->addWidget(button("&Ändern", "aendern", &Teinstellungsdialog::Aendern), 0, 1);
  br->addWidget(button("Entfernen", "entfernen", &Teinstellungsdialog::Entfernen), 1, 0);
  br->addWidget(button("Nach oben", "nachoben", &Teinstellungsdialog::Nachoben), 2, 0);
  br->addWidget(button("Nach unten", "nachunten", &Teinstellungsdialog::Nachunten), 2, 1);
  ul->addLayout(br);

  auto* ok = button("OK", "ok", &Teinstellungsdialog::Ok);
  ok->setDefault(true);

  // The menus call the same slots as the buttons. Zeigepasswort is kept as a member because
  // Passwortzeigen sets its check mark from the echo mode.
  auto* menubar = new QMenuBar(this);
  QMenu* entry = menubar->addMenu(Utf8("&Eintrag"));
  connect(entry->addAction(Utf8("Hinzufügen")), &QAction::triggered, this, &Teinstellungsdialog::Hinzufuegen);
  connect(entry->addAction(Utf8("&Ändern")), &QAction::triggered, this, &Teinstellungsdialog::Aendern);
  connect(entry->addAction(Utf8("&Löschen")), &QAction::triggered, this, &Teinstellungsdialog::Entfernen);
  entry->addSeparator();
  connect(entry->addAction(Utf8("Nach &oben verschieben")), &QAction::triggered, this, &Teinstellungsdialog::Nachoben);
  connect(entry->addAction(Utf8("Nach unten verschieben")), &QAction::triggered, this, &Teinstellungsdialog::Nachunten);
  QMenu* edit = menubar->addMenu(Utf8("&Bearbeiten"));
  connect(edit->addAction(Utf8("&Visitenkarte ändern")), &QAction::triggered, this,
          &Teinstellungsdialog::Visitenkarteaendern);
  connect(edit->addAction(Utf8("Vistenkarte aus&wählen")), &QAction::triggered, this,
          &Teinstellungsdialog::Visitenkarteauswaehlen);
  connect(edit->addAction(Utf8("&Adressbuch auswählen")), &QAction::triggered, this,
          &Teinstellungsdialog::Adressbuchauswaehlen);
  Zeigepasswort = edit->addAction(Utf8("Zeige &Passwort"));
  Zeigepasswort->setCheckable(true);
  connect(Zeigepasswort, &QAction::triggered, this, &Teinstellungsdialog::Passwortzeigen);
  edit->addSeparator();
  connect(edit->addAction(Utf8("Attachment &Directory")), &QAction::triggered, this,
          &Teinstellungsdialog::Attachmentdirectory);
  connect(edit->addAction(Utf8("Attachment Dir leeren")), &QAction::triggered, this,
          &Teinstellungsdialog::Attachmentdirleeren);

  auto* main = new QGridLayout(this);
  main->setMenuBar(menubar);
  main->addLayout(grid, 0, 0);
  main->addWidget(users, 0, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(ok);
  main->addLayout(bottom, 1, 0, 1, 2);

  // Start-up: the active user from the settings file, then the user list.
  Loadactiveuser();
  // showEvent replaces this list each time the dialog is shown, so changes to the file between
  // showings are picked up.
  users_ = Loadusers(Paths().Datadirectory);
}

// Returns -1 when no row is current, which is what Filllist leaves when asked to select an index
// outside the list.
int Teinstellungsdialog::Selected() const { return Userliste->currentRow(); }

// Rebuilds the list from users_, showing each user by address. An out-of-range select, such as -1,
// leaves no row current.
void Teinstellungsdialog::Filllist(int select) {
  Userliste->clear();
  for (const TUser& u : users_) Userliste->addItem(ToQ(u.Mailadresse));
  if (select >= 0 && select < Userliste->count()) Userliste->setCurrentRow(select);
}

// The attachment directory is shown normalised, so a stored path that no longer exists appears as
// the data directory.
void Teinstellungsdialog::Fillfields(const TUser& u) {
  Mailadresse->setText(ToQ(u.Mailadresse));
  Kopie->setText(ToQ(u.Kopie));
  Name->setText(ToQ(u.Name));
  Benutzername->setText(ToQ(u.Benutzername));
  Adressbuch->setText(ToQ(u.Adressbuch));
  Passwort->setText(ToQ(u.Passwort));
  Visitenkarte->setText(ToQ(u.Visitenkarte));
  Popserver->setText(ToQ(u.Popserver));
  Standardantwort->setText(ToQ(u.Standardantwort));
  Smtpserver->setText(ToQ(u.Smtpserver));
  Bestaetigung->setText(ToQ(u.Bestaetigung));
  Rueckantwort->setText(ToQ(u.Rueckantwort));
  Attachmentdir->setText(ToQ(Normaliseattachmentdir(u.Attachmentdir)));
  Antwortloeschen->setChecked(u.Antwortloeschen);
}

// Cutuserfields trims each string to its record field length, so the active user stays within what
// EncodeUser can store. The attachment directory is normalised the same way Fillfields shows it.
void Teinstellungsdialog::Takefields() {
  TUser& u = Activeuser();
  u.Mailadresse = Text(Mailadresse);
  u.Kopie = Text(Kopie);
  u.Name = Text(Name);
  u.Benutzername = Text(Benutzername);
  u.Adressbuch = Text(Adressbuch);
  u.Passwort = Text(Passwort);
  u.Visitenkarte = Text(Visitenkarte);
  u.Popserver = Text(Popserver);
  u.Standardantwort = Text(Standardantwort);
  u.Smtpserver = Text(Smtpserver);
  u.Bestaetigung = Text(Bestaetigung);
  u.Rueckantwort = Text(Rueckantwort);
  u.Attachmentdir = Normaliseattachmentdir(Text(Attachmentdir));
  u.Antwortloeschen = Antwortloeschen->isChecked();
  Cutuserfields(u);
}

// Puts at most the first 49 characters of the active address into the title of each top-level
// window whose object name is Mailprogramm. If no such window exists, nothing changes.
void Teinstellungsdialog::Setmaincaption() {
  const std::string caption = "Account: " + Activeuser().Mailadresse.substr(0, 49);
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QStringLiteral("Mailprogramm")) w->setWindowTitle(ToQ(caption));
}

// Stores the edited active user in the list, then makes the user at row active. Example: the list
// holds a@x and b@x, and the fields were edited for a@x. Clicking row 1 overwrites every entry
// matching a@x (case-insensitively) with the edited record, refills the list with row 1 selected,
// and loads b@x into Activeuser() and the fields.
void Teinstellungsdialog::Userclick(int row) {
  Takefields();
  const TUser& active = Activeuser();
  bool found = false;
  // An empty active address never matches, so a blank record is neither merged nor appended.
  for (TUser& u : users_)
    if (!active.Mailadresse.empty() && SameText(u.Mailadresse, active.Mailadresse)) {
      u = active;
      found = true;
    }
  if (!found && !active.Mailadresse.empty()) {
    // An address not yet in the list is appended only below kMaxUsers. At the limit, the edit
    // stays only in Activeuser() and an error is shown.
    if (users_.size() < kMaxUsers)
      users_.push_back(active);
    else
      Errorbox(this, kTooManyUsers);
  }
  // With a row outside users_, the active user stays as it is; only the list and the titles are
  // refreshed.
  Filllist(row);
  if (row >= 0 && row < static_cast<int>(users_.size())) {
    Activeuser() = users_[static_cast<size_t>(row)];
    Fillfields(Activeuser());
  }
  Setmaincaption();
  setWindowTitle(ToQ("Einstellungen, aktiv : " + Activeuser().Mailadresse));
}

// Appends the fields as a new entry without checking for an existing address, so the same address
// can be listed twice. The new entry is selected.
void Teinstellungsdialog::Hinzufuegen() {
  Takefields();
  if (users_.size() >= kMaxUsers) {
    Errorbox(this, kTooManyUsers);
    return;
  }
  users_.push_back(Activeuser());
  Filllist(static_cast<int>(users_.size()) - 1);
}

// Overwrites the selected entry with the fields, whatever its address. Without a selection nothing
// is stored, not even into Activeuser().
void Teinstellungsdialog::Aendern() {
  const int sel = Selected();
  if (sel < 0 || sel >= static_cast<int>(users_.size())) return;
  Takefields();
  users_[static_cast<size_t>(sel)] = Activeuser();
  Filllist(sel);
}

// Removes the selected entry from users_ only; the file changes when done saves. The entry now at
// the same index, or the new last one, becomes active. When the list becomes empty, Activeuser()
// and the fields keep the removed user's data.
void Teinstellungsdialog::Entfernen() {
  int sel = Selected();
  if (sel < 0 || sel >= static_cast<int>(users_.size())) return;
  users_.erase(users_.begin() + sel);
  // Example: removing the last of three entries (sel 2) selects the new last one, index 1.
  // Removing the only entry gives -1.
  if (sel >= static_cast<int>(users_.size())) sel = static_cast<int>(users_.size()) - 1;
  Filllist(sel);
  if (sel >= 0) {
    Activeuser() = users_[static_cast<size_t>(sel)];
    Fillfields(Activeuser());
  }
}

// Swaps the selected entry with the one above it and keeps it selected. Only the order in users_
// changes; the active user stays the same.
void Teinstellungsdialog::Nachoben() {
  const int sel = Selected();
  if (sel < 0) return;
  if (sel == 0) {
    Errorbox(this, "Sie sind schon am Anfang der Liste !");
    return;
  }
  std::swap(users_[static_cast<size_t>(sel)], users_[static_cast<size_t>(sel - 1)]);
  Filllist(sel - 1);
}

// Mirrors Nachoben: an entry that is already last, such as index 2 of three, gets an error instead
// of a swap.
void Teinstellungsdialog::Nachunten() {
  const int sel = Selected();
  if (sel < 0) return;
  if (sel + 1 >= static_cast<int>(users_.size())) {
    Errorbox(this, "Sie sind schon am Ende der Liste !");
    return;
  }
  std::swap(users_[static_cast<size_t>(sel)], users_[static_cast<size_t>(sel + 1)]);
  Filllist(sel + 1);
}

// Edits the business card named in the field, a file in the data directory, in a text window, and
// blocks until that window closes. An empty field does nothing.
void Teinstellungsdialog::Visitenkarteaendern() {
  const std::string name = Text(Visitenkarte);
  if (name.empty()) return;
  const std::string path = Paths().Datadirectory + name;
  auto* form = new Tmaileditform(nullptr);
  // The form must not delete itself on close: the unique_ptr deletes it when this method returns,
  // after its Filename has been read.
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  std::unique_ptr<Tmaileditform> owner(form);
  // A card that cannot be loaded is treated as a new file at that path, so saving in the form
  // creates it.
  if (!form->Loadfile(path, false)) form->Filename = path;  // a new card
  form->setWindowTitle(ToQ("Visitenkarte " + name + " bearbeiten"));
  if (Modalhook()) {
    Modalhook()(form);
  } else {
    form->setWindowModality(Qt::ApplicationModal);
    // The queued connection delivers quit through this loop only after the closed signal has
    // returned, so the form is not deleted from inside its own signal.
    QEventLoop loop;
    connect(form, &Tmaileditform::closed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    form->show();
    loop.exec();
  }
  // Only the file name part of the form's final Filename is put back, since the field holds a name
  // relative to the data directory.
  if (!form->Filename.empty()) Visitenkarte->setText(ToQ(ExtractFileName(form->Filename)));
}

// Returns the chosen file name, or an empty string when the window is cancelled; callers test for
// empty to leave their field unchanged.
std::string Teinstellungsdialog::Choose(const std::string& ext, const std::string& current) {
  if (Choosehook()) return Choosehook()(this, ext, current);
  Tdateiauswahl d(this);
  d.Extension = ext;
  d.Setinput(current);
  if (d.exec() != QDialog::Accepted) return {};
  return d.Input();
}

void Teinstellungsdialog::Visitenkarteauswaehlen() {
  const std::string chosen = Choose(".crd", Text(Visitenkarte));
  if (chosen.empty()) return;
  Visitenkarte->setText(ToQ(chosen));
  // A chosen card that does not yet exist in the data directory is opened in the editor at once,
  // so it can be created.
  if (!FileExists(Paths().Datadirectory + chosen)) Visitenkarteaendern();
}

void Teinstellungsdialog::Adressbuchauswaehlen() {
  const std::string chosen = Choose(".buch", Text(Adressbuch));
  if (!chosen.empty()) Adressbuch->setText(ToQ(chosen));
}

// Toggles between a hidden and a plain password. The menu check mark is set from the new mode
// rather than toggled, so it stays right whether the menu or a double-click on the field called
// this.
void Teinstellungsdialog::Passwortzeigen() {
  const bool show = Passwort->echoMode() == QLineEdit::Password;
  Passwort->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
  Zeigepasswort->setChecked(show);
}

// A cancelled directory choice returns empty and keeps the field. A chosen folder is stored with a
// trailing slash.
void Teinstellungsdialog::Attachmentdirectory() {
  const std::string dir =
      Choosedirectory(this, "Attachment Verzeichnis ausw\xE4hlen", Text(Attachmentdir));
  if (!dir.empty()) Attachmentdir->setText(ToQ(IncludeTrailingSlash(dir)));
}

// Moves to the trash the files in the active user's attachment directory that no stored mail
// names. Takefields runs first, so a directory just typed into the field is the one cleaned.
void Teinstellungsdialog::Attachmentdirleeren() {
  Takefields();
  std::unique_ptr<Tnmailbox> local;
  // If there is no Store callback, or it returns null, a temporary mailbox over the data directory
  // (or "./" when that is empty) is built; it is destroyed when the method returns.
  Tnmailbox* store = Store ? Store() : nullptr;
  if (!store) {
    local = std::make_unique<Tnmailbox>();
    const std::string dir = Paths().Datadirectory.empty() ? std::string("./") : Paths().Datadirectory;
    local->LoadMailboxlist(dir);
    local->SetMailboxdirectory(dir);
    store = local.get();
  }
  // Every file any stored message names, read without touching the store's
  // current message.
  bool complete = true;
  const std::vector<std::string> referenced = Referencedattachments(*store, &complete);
  if (!complete) {
    // Without every reference, files still in use would be deleted.
    Errorbox(this, "Die gespeicherten Mails konnten nicht vollst\xE4ndig gelesen werden; "
                   "das Attachment-Verzeichnis wird nicht geleert !");
    return;
  }
  // Planattachmentclean refuses the data directory, any folder above it and the home directory. It
  // lists only plain files that are not among the references.
  const std::string dir = Activeuser().Attachmentdir;
  const TCleanresult plan =
      Planattachmentclean(dir, referenced, Paths().Datadirectory, FromQ(QDir::homePath()));
  if (plan.Refused) {
    Errorbox(this, "Das Verzeichnis " + dir +
                       " enth\xE4lt die Daten des Programms oder ist das Home-Verzeichnis und wird nicht geleert !");
    return;
  }
  int moved = 0;
  if (plan.Unreferenced > 0) {
    // The directory is whatever the user picked; nothing leaves it unasked,
    // and what leaves goes to the desktop's trash, where it can be taken back.
    if (!Questionbox(this, std::to_string(plan.Unreferenced) + " Dateien in " + dir +
                               " werden von keiner gespeicherten Mail genannt.\r\n"
                               "Diese Dateien in den Papierkorb verschieben ?"))
      return;
    // Qt finds the trash under the user's data folder only when that folder
    // exists; without it the files would land beside the working directory.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    // Each file the trash accepts is counted; a file that fails stays where it is and is reported
    // below.
    for (const std::string& file : plan.Candidates)
      if (QFile::moveToTrash(ToQ(file))) ++moved;
  }
  // Example: 12 references and 5 unreferenced files, of which 4 were moved, give the counts 12 and
  // 4 plus a note that 1 file stayed. With no unreferenced file there is no question, and moved
  // stays 0.
  std::string text = std::to_string(plan.Searched) + " Suche, " + std::to_string(moved) + " L\xF6schen";
  if (moved < plan.Unreferenced)
    text += "\r\n" + std::to_string(plan.Unreferenced - moved) +
            " Dateien konnten nicht in den Papierkorb verschoben werden und bleiben liegen.";
  Infobox(this, text);
}

// Runs when a field loses focus or Enter is pressed. The business card, address book, standard
// answer and confirmation fields get their file extension forced through ChangeFileExt; the
// reply-to field must contain both a dot and an @.
void Teinstellungsdialog::Leavefield(QLineEdit* field) {
  // The guard stops re-entry, since setText, clear or the error box taking focus can make a field
  // report editingFinished again while this runs.
  if (leaving_) return;
  leaving_ = true;
  const std::string text = Text(field);
  const char* ext = nullptr;
  if (field == Adressbuch) ext = ".buch";
  if (field == Visitenkarte) ext = ".crd";
  if (field == Standardantwort || field == Bestaetigung) ext = ".eml";
  // Empty text stays empty instead of becoming a bare extension.
  if (ext && !text.empty()) field->setText(ToQ(ChangeFileExt(text, ext)));
  if (field == Rueckantwort && !text.empty() &&
      (text.find('.') == std::string::npos || text.find('@') == std::string::npos)) {
    Errorbox(this, "Eine Mailadresse hat die Form \"user@example.com\" !");
    field->clear();
  }
  leaving_ = false;
}

// With a row selected, OK works like clicking that row: the fields are merged into the list, that
// row's user becomes active, and then the main window applies it. Without a selection, edits not
// yet taken by another action are not stored. accept ends in done, which saves.
void Teinstellungsdialog::Ok() {
  const int sel = Selected();
  if (sel >= 0) {
    Userclick(sel);
    if (Applyactiveuser) Applyactiveuser();
  }
  accept();
}

// Restores the saved geometry and re-reads the user file, then fills the fields from Activeuser()
// rather than from a list entry.
void Teinstellungsdialog::showEvent(QShowEvent* e) {
  Restorewindowplacement(this);
  users_ = Loadusers(Paths().Datadirectory);
  // The shown fields are the active user's, so the list shows that user
  // selected: OK then takes what was edited instead of discarding it.
  int active = -1;
  // Selects the first entry whose address matches the active one case-insensitively. An empty
  // active address selects none and leaves active at -1.
  for (size_t i = 0; i < users_.size() && active < 0; ++i)
    if (!Activeuser().Mailadresse.empty() && SameText(users_[i].Mailadresse, Activeuser().Mailadresse))
      active = static_cast<int>(i);
  Filllist(active);
  Fillfields(Activeuser());
  setWindowTitle(ToQ("Einstellungen, aktiv : " + Activeuser().Mailadresse));
  QDialog::showEvent(e);
}

// QDialog routes accept and reject through done, so placement, active user and list are saved
// however the dialog ends.
void Teinstellungsdialog::done(int r) {
  Savewindowplacement(this);
  Saveactiveuser();
  std::string kept;
  // A false result means the list was not written. A non-empty kept names the copy that Saveusers
  // made of a damaged file, and the user is told about it.
  if (!Saveusers(Paths().Datadirectory, users_, &kept))
    Errorbox(this, "Die Benutzerdatei " + Paths().Datadirectory + kUserFile +
                       " kann nicht geschrieben werden !");
  else if (!kept.empty())
    Errorbox(this, Damageduserfilewarning(Paths().Datadirectory, kept));
  QDialog::done(r);
}

// Double-clicks on the file, password and directory fields open their choosers or toggles. Every
// event, double-clicks included, still goes on to the default handling, because the base result is
// returned.
bool Teinstellungsdialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == Visitenkarte) Visitenkarteauswaehlen();
    else if (watched == Adressbuch) Adressbuchauswaehlen();
    else if (watched == Passwort) Passwortzeigen();
    else if (watched == Attachmentdir) Attachmentdirectory();
    else if (watched == Standardantwort || watched == Bestaetigung) {
      // Standard answer and confirmation share one chooser for mail files. The cast holds because
      // both watched objects are line edits.
      auto* e = static_cast<QLineEdit*>(watched);
      const std::string chosen = Choose(".eml", Text(e));
      if (!chosen.empty()) e->setText(ToQ(chosen));
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace quill
