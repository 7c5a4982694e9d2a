/*
 * Builds the mailbox window around a shared Tnmailbox store and an Nmailboxviewer list, together
 * with the small dialogs it opens: the mailbox chooser, the filter form, the move dialog and the
 * quick view. Menu actions are kept in commands_ under their caption without '&', so Setcommand
 * can attach behaviour to them later. Every menu handler runs through Run, which turns an
 * EInOutError from the store into an error box and a reload. Questions to the user go through
 * ask_, and messages raised while the window is still being built are deferred by Tell until the
 * event loop runs. Mailboxes are numbered from 1, so a mailbox number is its combo index plus one.
 */
#include "exchange/ui/mailboxwindow.h"

#include "store/storedtext.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <set>

#include "addresses/addressbook.h"
#include "compose/mailroutines.h"
#include "config/users.h"
#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "widgets/dialogs.h"
#include "widgets/placement.h"
#include "exchange/filter.h"
#include "exchange/mailboxtransfer.h"
#include "message/mailmessage.h"
#include "platform/files.h"
#include "platform/qtext.h"

namespace quill {

using namespace quill::compose;

namespace {

// Gives the local time as dd.mm.yyyy hh:mm:ss; the imports use it as the stamp for the records
// they create.
std::string Nowstamp() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return buf;
}

// Mailbox list lines have the form name=title, and this returns the text after the first '='. For
// example, "w=Arbeit" gives "Arbeit" and "a=b=c" gives "b=c"; a line without '=' is its own title.
std::string Title(const std::string& line) {
  size_t eq = line.find('=');
  return eq == std::string::npos ? line : line.substr(eq + 1);
}

}  // namespace

// ---- asking the user ----

std::string TMailboxAsk::Openfile(QWidget* parent, const QString& title, const std::string& dir, const QString& filter) {
  return FromQ(QFileDialog::getOpenFileName(parent, title, ToQ(dir), filter));
}

std::string TMailboxAsk::Savefile(QWidget* parent, const QString& title, const std::string& dir, const QString& filter,
                                  const QString& defext) {
  QFileDialog d(parent, title, ToQ(dir), filter);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setDefaultSuffix(defext);
  // Returns an empty string on cancel or when no file was selected. Qt appends defext when the
  // user types a name without a suffix.
  return d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty() ? FromQ(d.selectedFiles().first()) : "";
}

bool TMailboxAsk::Text(QWidget* parent, const QString& title, const QString& label, std::string& value) {
  bool ok = false;
  // value is both the initial text and the output; it changes only when the user confirms, so a
  // cancel leaves it as it was.
  QString t = QInputDialog::getText(parent, title, label, QLineEdit::Normal, ToQ(value), &ok);
  if (ok) value = FromQ(t);
  return ok;
}

int TMailboxAsk::Choosemailbox(QWidget* parent, const std::vector<std::string>& titles) {
  Tmailboxauswahlform f(parent);
  // The list is shown read-only. The result is the 1-based number of the chosen row, or 0 on
  // cancel; accepting with no current row also gives -1 + 1 = 0.
  f.Settitles(titles, false);
  return f.exec() == QDialog::Accepted ? f.Chosen() : 0;
}

// Through the shared boxes, so a box shown while the window is being made
// (a damaged mailbox, a mended mailbox list) reaches the same seam.
void TMailboxAsk::Inform(QWidget* parent, const QString& text) { Infobox(parent, FromQ(text)); }

void TMailboxAsk::Error(QWidget* parent, const QString& text) { Errorbox(parent, FromQ(text)); }

// ---- the mailbox chooser ----

Tmailboxauswahlform::Tmailboxauswahlform(QWidget* parent) : QDialog(parent) {
  setObjectName(Utf8("Mailboxauswahlform"));
  setWindowTitle(Utf8("Mailbox Auswahl"));
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  layout->addWidget(list_);
  // The add/remove row is visible only when Settitles is called with editable true.
  editrow_ = new QWidget(this);
  auto* row = new QHBoxLayout(editrow_);
  row->setContentsMargins(0, 0, 0, 0);
  auto* edit = new QLineEdit(editrow_);
  edit->setObjectName(Utf8("neuertitel"));
  auto* add = new QPushButton(Utf8("Hinzufügen"), editrow_);
  auto* remove = new QPushButton(Utf8("Entfernen"), editrow_);
  row->addWidget(edit);
  row->addWidget(add);
  row->addWidget(remove);
  layout->addWidget(editrow_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(Utf8("Abbrechen"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(list_, &QListWidget::itemDoubleClicked, this, [this]() {
    // A double click accepts only in the read-only mode; while titles are being edited it does
    // nothing.
    if (!editrow_->isVisible()) accept();
  });
  connect(add, &QPushButton::clicked, this, [this, edit]() {
    const QString t = edit->text().trimmed();
    // The text is trimmed, and empty text or a title already listed is ignored. MatchFixedString
    // compares without case, so "arbeit" is not added next to "Arbeit".
    if (!t.isEmpty() && list_->findItems(t, Qt::MatchFixedString).isEmpty()) list_->addItem(t);
    edit->clear();
  });
  // Deleting the current item removes it from the list; with no current item this deletes a null
  // pointer and nothing happens.
  connect(remove, &QPushButton::clicked, this, [this]() { delete list_->currentItem(); });
  resize(320, 360);
}

void Tmailboxauswahlform::Settitles(const std::vector<std::string>& titles, bool editable) {
  list_->clear();
  for (const auto& t : titles) list_->addItem(ToQ(t));
  editrow_->setVisible(editable);
}

std::vector<std::string> Tmailboxauswahlform::Titles() const {
  std::vector<std::string> out;
  for (int i = 0; i < list_->count(); ++i) out.push_back(FromQ(list_->item(i)->text()));
  return out;
}

// Returns the 1-based row, or 0 when no row is current.
int Tmailboxauswahlform::Chosen() const { return list_->currentRow() + 1; }

// ---- filter and move dialogs ----

Tfilterform::Tfilterform(QWidget* parent) : QDialog(parent), Sender(true), Recipient(true), Subject(true), Body(true) {
  setObjectName(Utf8("Filterform"));
  setWindowTitle(Utf8("Filter für Mails"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  Edit = new QLineEdit(this);
  form->addRow(Utf8("Text:"), Edit);
  layout->addLayout(form);
  auto* group = new QGroupBox(Utf8("Suche in ..."), this);
  auto* g = new QVBoxLayout(group);
  // The name order maps Boxes[0] to Boxes[3] onto Sender, Recipient, Subject and Body. The four
  // flags start true and are updated only when OK is pressed.
  const char* names[] = {"Absender", "Empfänger", "Betreff", "Text"};
  for (int i = 0; i < 4; ++i) {
    Boxes[i] = new QCheckBox(Utf8(names[i]), group);
    Boxes[i]->setChecked(true);
    g->addWidget(Boxes[i]);
  }
  layout->addWidget(group);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(ok);
  Fittitle(this);
  connect(ok, &QDialogButtonBox::accepted, this, [this]() {
    Sender = Boxes[0]->isChecked();
    Recipient = Boxes[1]->isChecked();
    Subject = Boxes[2]->isChecked();
    Body = Boxes[3]->isChecked();
    accept();
  });
}

std::string Tfilterform::Text() const { return FromQ(Edit->text()); }

Tverschiebendialogform::Tverschiebendialogform(const std::vector<std::string>& titles, QWidget* parent)
    : QDialog(parent) {
  setObjectName(Utf8("Verschiebendialogform"));
  setWindowTitle(Utf8("Verschieben / Kopieren"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  Suchbegriff = new QLineEdit(this);
  Feld = new QComboBox(this);
  // ErweitertesKopierenVerschieben1Click passes the Feld and Ziel indices on as plain numbers, so
  // the item order matters. Ziel index 0 means move.
  Feld->addItems({Utf8("Absender"), Utf8("Empfänger"), Utf8("Betreff"), Utf8("Datum")});
  Ziel = new QComboBox(this);
  Ziel->addItems({Utf8("Verschieben"), Utf8("Kopieren")});
  Zielmailbox = new QListWidget(this);
  // The titles are listed in mailbox order, so the current row + 1 is the target mailbox number.
  for (const auto& t : titles) Zielmailbox->addItem(ToQ(t));
  form->addRow(Utf8("Suchbegriff"), Suchbegriff);
  form->addRow(Utf8("Feld"), Feld);
  form->addRow(Utf8("Ziel"), Ziel);
  form->addRow(Utf8("Zielmailbox"), Zielmailbox);
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)->setText(Utf8("Abbrechen"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  Fittitle(this);
}

// ---- quick view ----

Tshowmailsimple::Tshowmailsimple(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(Utf8("showmailsimple"));
  // A tool window of the main window: the window manager keeps it above its
  // owner, so bringing the main window to the front never buries it.
  setWindowFlags(Qt::Tool);
  // Read-only, monospaced and unwrapped, because Mailboxviewermessageclick wraps the body at
  // Zeilenbreite - 2 before setting the text.
  setReadOnly(true);
  QFont f(Utf8("Courier New"));
  f.setStyleHint(QFont::Monospace);
  setFont(f);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  resize(420, 480);
}

void Tshowmailsimple::closeEvent(QCloseEvent* e) {
  // The placement saved here is what Restorewindowplacement reads when the quick view is next
  // created.
  Savewindowplacement(this);
  QPlainTextEdit::closeEvent(e);
}

// ---- the mailbox window ----

Tmailboxformular::Tmailboxformular(Tnmailbox& store, TFilter* filter, QWidget* mainwindow, QWidget* parent)
    : QWidget(parent), store_(store), filter_(filter), main_(mainwindow) {
  setObjectName(Utf8("Mailboxformular"));
  setWindowTitle(Utf8("Mail Box"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  menu_ = new QMenuBar(this);
  toolbar_ = new QToolBar(this);
  toolbar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  auswahl_ = new QComboBox(this);
  auswahl_->setObjectName(Utf8("auswahlbox"));
  auswahl_->setMaxVisibleItems(12);
  auswahl_->setEditable(true);
  auswahl_->setInsertPolicy(QComboBox::NoInsert);
  auswahl_->lineEdit()->installEventFilter(this);  // a double click manages the mailboxes
  viewer_ = new Nmailboxviewer(this);
  viewer_->setObjectName(Utf8("mailboxviewer"));
  layout->addWidget(menu_);
  layout->addWidget(toolbar_);
  layout->addWidget(auswahl_);
  layout->addWidget(viewer_, 1);

  QMenu* datei = menu_->addMenu(Utf8("&Datei"));
  // Commands added with a null handler stay disabled until Setcommand connects an action to their
  // caption.
  Add(datei, Utf8("&Neu"), nullptr);
  Add(datei, Utf8("&Öffnen"), nullptr);
  datei->addSeparator();
  Add(datei, Utf8("&Abholen"), nullptr, true);
  Add(datei, Utf8("Abzuholende Mail &löschen"), nullptr);
  Add(datei, Utf8("Abholen abbrechen"), nullptr);
  Add(datei, Utf8("&Ungesendete Mails verschicken"), nullptr, true);
  Add(datei, Utf8("Ausge&filterte Mails ansehen"), nullptr);
  datei->addSeparator();
  Add(datei, Utf8("Aufräumen"), nullptr);
  Add(datei, Utf8("Drucker Einrichten"), nullptr);
  Add(datei, Utf8("Drucken"), nullptr);
  datei->addSeparator();
  QAction* quit = datei->addAction(Utf8("&Beenden"));
  commands_[Utf8("Beenden")] = quit;
  // Beenden closes the main window instead of this one, because closing this window only hides it
  // (see closeEvent).
  connect(quit, &QAction::triggered, this, [this]() {
    if (main_) main_->close();
  });

  QMenu* edit = menu_->addMenu(Utf8("&Bearbeiten"));
  Add(edit, Utf8("In den &Papierkorb"), &Tmailboxformular::Mail_Papierkorb, true);
  Add(edit, Utf8("&Löschen"), &Tmailboxformular::Mail_Delete, true);
  Add(edit, Utf8("&Verschieben"), &Tmailboxformular::Mail_VerschiebenClick);
  Add(edit, Utf8("Erweitertes Kopieren/Verschieben"), &Tmailboxformular::ErweitertesKopierenVerschieben1Click);
  Add(edit, Utf8("&Kopieren"), &Tmailboxformular::Mailkopieren1Click);
  Add(edit, Utf8("Alles &Markieren"), &Tmailboxformular::AllesMarkierenClick);
  edit->addSeparator();
  Add(edit, Utf8("Filter"), &Tmailboxformular::Filter1Click);
  Add(edit, Utf8("Suchen"), &Tmailboxformular::Suchen1Click, true);

  QMenu* mail = menu_->addMenu(Utf8("&Mail"));
  Add(mail, Utf8("&Mail ansehen"), nullptr);
  Add(mail, Utf8("Mail &beantworten"), nullptr);
  mail->addSeparator();
  Add(mail, Utf8("&Exportieren"), &Tmailboxformular::Mail_speichernClick);
  Add(mail, Utf8("&Importieren"), &Tmailboxformular::ImportmailClick);
  Add(mail, Utf8("Mailbox exportieren"), &Tmailboxformular::Mailboxesportieren1Click);
  Add(mail, Utf8("Mailbox importieren"), &Tmailboxformular::Mailboximportieren1Click);
  Add(mail, Utf8("Mailbox als mbox exportieren"), &Tmailboxformular::MboxexportierenClick);
  Add(mail, Utf8("mbox importieren"), &Tmailboxformular::MboximportierenClick);
  mail->addSeparator();
  Add(mail, Utf8("Ins &Adressbuch aufnehmen"), &Tmailboxformular::Adressbuchaufnehmen);
  Add(mail, Utf8("Zur &Filterliste hinzufügen"), &Tmailboxformular::Filter_anhaengenClick);

  // The list's pop-up menu.
  auto* popup = new QMenu(this);
  popup->setObjectName(Utf8("popup"));
  // Pop-up entries run their handlers through Run like the menu commands. They are not stored in
  // commands_, so Setcommand cannot enable the disabled ones.
  auto pop = [this, popup](const char* caption, void (Tmailboxformular::*h)()) {
    QAction* a = popup->addAction(Utf8(caption));
    a->setObjectName(Utf8("popup:") + Utf8(caption));
    if (h)
      connect(a, &QAction::triggered, this, [this, h]() { Run(h); });
    else
      a->setEnabled(false);
  };
  // "Öffnen" follows "Mail ansehen" once the message window is there.
  QAction* open = popup->addAction(Utf8("Öffnen"));
  open->setEnabled(false);
  connect(open, &QAction::triggered, this, [this]() {
    if (QAction* a = Command(Utf8("Mail ansehen")); a && a->isEnabled()) a->trigger();
  });
  // The enabled state is recomputed each time the menu opens, so it follows the current state of
  // "Mail ansehen".
  connect(popup, &QMenu::aboutToShow, this, [this, open]() {
    QAction* a = Command(Utf8("Mail ansehen"));
    open->setEnabled(a && a->isEnabled());
  });
  pop("Bearbeiten", nullptr);
  pop("In den Papierkorb", &Tmailboxformular::Mail_Papierkorb);
  pop("Löschen", &Tmailboxformular::Mail_Delete);
  pop("Verschieben", &Tmailboxformular::Mail_VerschiebenClick);
  pop("Kopieren", &Tmailboxformular::Kopieren2Click);
  pop("Absender ins Adressbuch aufnehmen", &Tmailboxformular::Adressbuchaufnehmen);
  pop("Absender zu Filterliste hinzufügen", &Tmailboxformular::Filter_anhaengenClick);
  viewer_->Listbox()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(viewer_->Listbox(), &QWidget::customContextMenuRequested, this,
          [this, popup](const QPoint& p) { popup->popup(viewer_->Listbox()->viewport()->mapToGlobal(p)); });

  connect(viewer_, &Nmailboxviewer::Onmessageclick, this, [this](int n) {
    try {
      Mailboxviewermessageclick(n);
    } catch (const EInOutError&) {
      // The quick view stays as it was; the list shows what the store holds.
    }
  });
  connect(viewer_, &Nmailboxviewer::Onmessagedoubleclick, this, &Tmailboxformular::Mailboxviewermessagedblclick);
  connect(viewer_, &Nmailboxviewer::OnChange, this, &Tmailboxformular::Updatecaption);
  // Store errors found by the viewer reach the user through the same ask_ seam.
  connect(viewer_, &Nmailboxviewer::Onstoreerror, this, [this](const QString& reason) { ask_->Error(this, reason); });
  connect(auswahl_, &QComboBox::textActivated, this, &Tmailboxformular::Mailbox_wahl);

  // The mailbox list must be loaded before the viewer gets the store and the inbox is shown. Any
  // message raised during these steps is deferred by Tell, because starting_ is cleared only
  // afterwards.
  Mailboxen_Laden();
  viewer_->SetSectionnames({Utf8("Status"), Utf8("Von:"), Utf8("Datum"), Utf8("Größe:"), Utf8("Betreff:"), Utf8("An:")});
  viewer_->SetMailbox(&store_);
  Mailbox_Anzeigen(kInbox);
  starting_ = false;
}

Tmailboxformular::~Tmailboxformular() {
  Compactall();
  // quick_ is parented to the main window, or to nothing, and not to this widget, so it is deleted
  // here by hand. Mailboxes with trash are compacted first.
  delete quick_;
}

QAction* Tmailboxformular::Add(QMenu* menu, const QString& caption, void (Tmailboxformular::*handler)(), bool toolbar) {
  QAction* a = menu->addAction(caption);
  QString key = caption;
  // Stripping '&' makes "&Löschen" findable as "Löschen". A caption used twice overwrites the
  // earlier map entry.
  key.remove(QLatin1Char('&'));
  commands_[key] = a;
  if (handler)
    connect(a, &QAction::triggered, this, [this, handler]() { Run(handler); });
  else
    a->setEnabled(false);  // its window is not part of the program yet
  if (toolbar) toolbar_->addAction(a);
  return a;
}

void Tmailboxformular::Setcommand(const QString& caption, std::function<void()> action) {
  QAction* a = Command(caption);
  // An unknown caption or an empty action changes nothing. Each call adds another connection, so
  // calling it twice for one caption runs both actions.
  if (!a || !action) return;
  connect(a, &QAction::triggered, this, [action = std::move(action)]() { action(); });
  a->setEnabled(true);
}

void Tmailboxformular::Run(void (Tmailboxformular::*handler)()) {
  // A file error of the store ends the command with a message; the mailbox
  // files stay as the store left them (never half-written).
  try {
    (this->*handler)();
  } catch (const EInOutError& e) {
    ask_->Error(this, ToQ(e.what()));
    // The list is reloaded only when a mailbox is shown (number above 0).
    if (viewer_->Mailboxnumber() > 0) viewer_->Reload();
  }
}

QAction* Tmailboxformular::Command(const QString& caption) const {
  auto it = commands_.find(caption);
  return it == commands_.end() ? nullptr : it->second;
}

void Tmailboxformular::Mailboxen_Laden() {
  // An empty data directory falls back to "./", which is used both to load the list and as the
  // mailbox directory.
  const std::string dir = Paths().Datadirectory.empty() ? std::string("./") : Paths().Datadirectory;
  store_.LoadMailboxlist(dir);
  store_.SetMailboxdirectory(dir);
  // The warned_ key "mailbox.ini" makes this box appear at most once per window, even when the
  // list is reloaded.
  if (!store_.Rejectedlines.empty() && warned_.insert("mailbox.ini").second) {
    // The other mailboxes open; the user learns which lines were left out.
    std::string text = "In " + dir + "mailbox.ini wurden Zeilen \xFC" "bersprungen, die kein Postfach "
                       "im Datenverzeichnis nennen:";
    size_t shown = 0;
    for (const std::string& line : store_.Rejectedlines) {
      if (++shown > 10) {
        text += "\r\n... (" + std::to_string(store_.Rejectedlines.size()) + " Zeilen)";
        break;
      }
      // Each line is cut to 80 characters and control characters become '?', and at most ten lines
      // are listed. For example, 12 rejected lines show ten lines and then "... (12 Zeilen)".
      std::string printable = line.substr(0, 80);
      for (char& c : printable)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
      text += "\r\n\"" + printable + "\"";
    }
    text += "\r\n\r\nDie \xFC" "brigen Postf\xE4" "cher werden ge\xF6" "ffnet.";
    Tell(text);
  }
  // The combo's signals are blocked while it is refilled and its index is set.
  QSignalBlocker block(auswahl_);
  auswahl_->clear();
  for (const auto& line : store_.Mailboxes) auswahl_->addItem(ToQ(Title(line)));
  // Keeps the shown mailbox selected; the combo index is the mailbox number - 1.
  if (viewer_->Mailboxnumber() > 0) auswahl_->setCurrentIndex(viewer_->Mailboxnumber() - 1);
}

std::vector<std::string> Tmailboxformular::Titles() const {
  std::vector<std::string> out;
  for (const auto& l : store_.Mailboxes) out.push_back(Title(l));
  return out;
}

void Tmailboxformular::Mailbox_Anzeigen(int number) {
  // Numbers outside 1 to the list size are ignored.
  if (number < 1 || number > static_cast<int>(store_.Mailboxes.size())) return;
  try {
    viewer_->SetMailboxnumber(number);
  } catch (const EInOutError&) {
    // A mailbox whose files are gone is created anew and shown empty; one
    // whose index cannot be read is shown empty and reported below.
    try {
      // The mailbox is created anew only when its index file is missing; any other read failure
      // leaves the viewer as it is.
      if (!FileExists(store_.Mailboxdirectory() + store_.Mailboxname(number) + ".idx")) {
        store_.Createmailbox(store_.Mailboxname(number));
        viewer_->SetMailboxnumber(number);
      }
    } catch (const EInOutError& e) {
      ask_->Error(this, ToQ(e.what()));
    }
  }
  QSignalBlocker block(auswahl_);
  auswahl_->setCurrentIndex(number - 1);
  // The store's current mailbox is updated along with the combo and the caption.
  store_.SetCurrentmailboxnumber(number);
  Updatecaption();
  // A damaged mailbox is shown as far as it can be read, and the user is told
  // once what is wrong and where the copies are.
  const TMailboxHealth health = store_.Check(store_.Mailboxname(number));
  // The key joins the mailbox name and the reason, so the same damage is told once, but a new
  // reason for the same mailbox is told again.
  if (health.Damaged && warned_.insert(store_.Mailboxname(number) + "\n" + health.Reason).second) {
    std::string text = "Das Postfach \"" + Title(store_.Mailboxes[static_cast<size_t>(number - 1)]) +
                       "\" ist besch\xE4" "digt:\r\n" + health.Reason +
                       "\r\n\r\nEs wird nur gelesen, nichts wird darin ge\xE4ndert.";
    if (!health.Copies.empty()) {
      text += "\r\nKopien der Dateien:";
      for (const auto& c : health.Copies) text += "\r\n" + c;
    }
    text += "\r\n\r\nReparieren mit: quillpost-tool mailbox " + store_.Mailboxname(number) + " repair";
    Tell(text);
  }
}

void Tmailboxformular::Tell(const std::string& text) {
  // While the program starts, a box would stop it before its main window is
  // on the screen; the message waits until the event loop runs.
  if (!starting_) {
    ask_->Error(this, ToQ(text));
    return;
  }
  // With this as the context object, the queued box is dropped if the window is destroyed before
  // the event loop runs.
  QTimer::singleShot(0, this, [this, text]() { ask_->Error(this, ToQ(text)); });
}

void Tmailboxformular::Updatecaption() {
  setWindowTitle(QString::number(viewer_->Count()) + Utf8(" Nachrichten"));
}

void Tmailboxformular::Mailbox_wahl(const QString& text) {
  for (int i = 0; i < auswahl_->count(); ++i) {
    // The text is compared without case against the titles, and the first match is shown. Because
    // the combo uses NoInsert, typed text that matches no title does nothing.
    if (auswahl_->itemText(i).compare(text, Qt::CaseInsensitive) == 0) {
      Mailbox_Anzeigen(i + 1);
      return;
    }
  }
}

// Returns 0 when the user cancels.
int Tmailboxformular::Mailbox_Waehlen() { return ask_->Choosemailbox(this, Titles()); }

bool Tmailboxformular::Mail_Einsortieren(int number, const TStoredRecord& record) {
  const TStoreResult r = quill::Mail_Einsortieren(store_, number, record);
  // The record's attachment files are discarded on any failure, but a UidlKnown result (already
  // stored) is not reported to the user. Returns true only when the store reports Ok.
  if (!r.Ok()) Discardattachments(record);  // the record was made for this one import
  if (!r.Ok() && r.Status != TStoreStatus::UidlKnown) ask_->Error(this, ToQ(r.Reason));
  return r.Ok();
}

void Tmailboxformular::Report(const TTransferResult& r) {
  if (!r.Error.empty()) ask_->Error(this, ToQ(r.Error));
}

TStoreAccount Tmailboxformular::Settingsaccount() const {
  return quill::Settingsaccount(Paths().Settingsfile, Paths().Datadirectory);
}

std::string Tmailboxformular::Attachmentdir() const {
  // An account without its own attachment directory uses the data directory.
  std::string d = Settingsaccount().Attachmentdir;
  return d.empty() ? Paths().Datadirectory : d;
}

bool Tmailboxformular::Read(int number, TStoredMessage& m) const {
  // number is a message number in the mailbox the viewer shows; the result is true only when the
  // store reports Ok.
  return store_.Read(store_.Mailboxname(viewer_->Mailboxnumber()), number, m).Ok();
}

void Tmailboxformular::Mailboxviewermessageclick(int number) {
  TStoredMessage m;
  if (!Read(number, m)) return;
  const TIndexRecord& r = m.Record;
  viewer_->Listbox()->setToolTip(ToQ(r.Subject + "\r\nVon: " + r.From + "\r\nAn : " + r.To));
  std::vector<std::string> text = Bodylines(m.Text);
  Wrapatblanks(text, Zeilenbreite - 2);
  std::vector<std::string> lines = {"Datum   : " + r.Date, "Von     : " + r.From, "An      : " + r.To,
                                    "Betreff : " + r.Subject};
  lines.insert(lines.end(), text.begin(), text.end());
  // The quick view is created on the first click and positioned only then. For example, with the
  // main frame's right edge at 1279 and a width of 420, x = 1280 - 420 = 860; Fitplacement then
  // keeps the window inside the screen area, which is taken as 1024x768 when no screen is known.
  if (!quick_) {
    quick_ = new Tshowmailsimple(main_ ? main_->window() : nullptr);
    Restorewindowplacement(quick_);
    if (main_) {
      // At the main window's right edge, same top, and wholly on its screen.
      const QRect g = main_->window()->frameGeometry();
      QScreen* sc = main_->window()->screen();
      const QRect area = sc ? sc->availableGeometry() : QRect(0, 0, 1024, 768);
      const QRect r = Fitplacement(g.right() + 1 - quick_->width(), g.top(), quick_->width(), quick_->height(), area,
                                   Usualframe());
      quick_->resize(r.size());
      quick_->move(r.topLeft());
    }
  }
  quick_->setPlainText(ToQ(Jointextlines(lines)));
  quick_->show();
  // The main window is raised again after showing the quick view, so it keeps the focus.
  if (main_) {
    main_->raise();
    main_->activateWindow();
  }
}

int Tmailboxformular::Chosenmessage() const {
  const int row = viewer_->ItemIndex();
  // Uses the current row when it is valid, else the first selected message, else 0.
  if (row >= 0 && row < viewer_->Count()) return viewer_->Messagenumberat(row);
  const std::vector<int> sel = viewer_->Selectedmessages();
  return sel.empty() ? 0 : sel.front();
}

void Tmailboxformular::Mailboxviewermessagedblclick(int number) {
  if (Openmessage) {
    Openmessage(number, false);
    return;
  }
  // Without a message window the user is told what the double click will do.
  TIndexRecord r;
  // The record is read only for its subject; a failed read shows nothing.
  if (!store_.ReadRecord(store_.Mailboxname(viewer_->Mailboxnumber()), number, r).Ok()) return;
  Showstatus("Mail \"" + r.Subject + "\" \xF6" "ffnen: das Nachrichtenfenster ist noch nicht verf\xFC" "gbar.");
}

void Tmailboxformular::Withprogress(const char* text, const std::function<void()>& operation) {
  // A progress box with "Abbrechen" appears when the operation runs longer
  // than half a second; updating it lets the windows paint meanwhile.
  QProgressDialog box(ToQ(text), Utf8("Abbrechen"), 0, 100, this);
  box.setObjectName(Utf8("fortschritt"));
  box.setWindowTitle(Utf8("Quillpost"));
  box.setWindowModality(Qt::WindowModal);
  box.setMinimumDuration(500);
  box.setAutoClose(false);
  box.setAutoReset(false);
  QElapsedTimer since;
  since.start();
  // Starting at -1000 makes the first callback update the box at once; after that the box updates
  // at most every 50 ms.
  qint64 last = -1000;
  viewer_->Progress = [&](int done, int total) {
    // A Progresshook that returns false stops the operation before the box is consulted.
    if (Progresshook && !Progresshook(done, total)) return false;
    if (since.elapsed() - last >= 50) {
      last = since.elapsed();
      box.setMaximum(std::max(total, 1));
      box.setValue(done);
      QCoreApplication::processEvents();
    }
    // When the user presses Abbrechen, false is returned to the viewer.
    return !box.wasCanceled();
  };
  operation();
  // The callback captures the local box and timer by reference, so it is cleared before they go
  // out of scope.
  viewer_->Progress = nullptr;
}

void Tmailboxformular::Mail_Papierkorb() {
  // Inside the trash, "In den Papierkorb" empties the trash instead.
  if (viewer_->Mailboxnumber() == kTrashbox) {
    Papierkorb_Loeschen();
    return;
  }
  if (viewer_->ItemIndex() < 0 && viewer_->Selectedmessages().empty()) return;
  // Moves (true) the current or selected messages into the trash mailbox, behind the progress box.
  Withprogress("Nachrichten werden in den Papierkorb verschoben ...", [this]() { viewer_->Copyselected(kTrashbox, true); });
  viewer_->Unselectall();
}

void Tmailboxformular::Papierkorb_Loeschen() {
  if (viewer_->Mailboxnumber() != 3) return;
  // The attachment files of trashed messages are kept: copies of a message in
  // other mailboxes may still name them.
  const TStoreResult r = store_.Empty(store_.Mailboxname(kTrashbox));
  // A failed empty is reported with the store's reason.
  if (!r.Ok()) ask_->Error(this, ToQ(r.Reason));
}

void Tmailboxformular::Mail_Delete() {
  std::vector<int> numbers = viewer_->Selectedmessages();
  if (numbers.empty()) return;
  // The message's saved attachment files go too, unless another stored
  // message still names them.
  const TTransferResult r = Deletemessages(store_, viewer_->Mailboxnumber(), numbers);
  viewer_->Unselectall();
  Report(r);
}

void Tmailboxformular::Mail_VerschiebenClick() {
  if (viewer_->Selectedmessages().empty()) return;
  int target = Mailbox_Waehlen();
  // Moves only to a different mailbox; the selection is cleared even when the user cancels.
  if (target > 0 && target != viewer_->Mailboxnumber())
    Withprogress("Nachrichten werden verschoben ...", [this, target]() { viewer_->Copyselected(target, true); });
  viewer_->Unselectall();
}

void Tmailboxformular::Kopieren2Click() {
  if (viewer_->Selectedmessages().empty()) return;
  int target = Mailbox_Waehlen();
  // Same as Verschieben, but copies (false) and leaves the source unchanged.
  if (target > 0 && target != viewer_->Mailboxnumber())
    Withprogress("Nachrichten werden kopiert ...", [this, target]() { viewer_->Copyselected(target, false); });
  viewer_->Unselectall();
}

void Tmailboxformular::Mailkopieren1Click() {
  std::vector<int> numbers = viewer_->Selectedmessages();
  if (numbers.empty()) return;
  int target = Mailbox_Waehlen();
  // Unlike Kopieren2Click, this copies through Copymessages without the progress box, and does not
  // exclude the current mailbox as target.
  if (target == 0) return;
  // The copy keeps the message's record and text; sent mail gets "O", the
  // send queue "Q".
  const TTransferResult r = Copymessages(store_, viewer_->Mailboxnumber(), numbers, target);
  viewer_->Unselectall();
  Report(r);
}

void Tmailboxformular::AllesMarkierenClick() { viewer_->Selectall(); }

void Tmailboxformular::Suchen1Click() {
  std::string text;
  if (!ask_->Text(this, Utf8("Suchen"), Utf8("Suchtext"), text)) return;
  viewer_->Unselectall();
  // Findmessage returns a message number, or 0 for no match. The number is then looked up among
  // the rows, so the match is made current and scrolled into view.
  const int n = Findmessage(store_, viewer_->Mailboxnumber(), text);
  if (n == 0) return;
  for (int r = 0; r < viewer_->Count(); ++r) {
    if (viewer_->Messagenumberat(r) == n) {
      viewer_->SetItemIndex(r);
      viewer_->Listbox()->scrollTo(viewer_->Listbox()->model()->index(r, 0));
      return;
    }
  }
}

int Tmailboxformular::Collectmatches(const std::string& text, bool sender, bool recipient, bool subject, bool body) {
  const size_t listed = store_.Mailboxes.size();
  TTransferResult r;
  const int search = quill::Collectmatches(store_, text, TMatchFields{sender, recipient, subject, body}, &r);
  // The search may add a mailbox, so the combo is refilled when the list size changed, and the
  // mailbox holding the matches is then shown. Returns the count of messages done.
  if (store_.Mailboxes.size() != listed) Mailboxen_Laden();
  Mailbox_Anzeigen(search);
  Report(r);
  return r.Done;
}

void Tmailboxformular::Filter1Click() {
  Tfilterform f(this);
  // A cancelled form or empty search text does nothing.
  if (f.exec() != QDialog::Accepted || f.Text().empty()) return;
  Collectmatches(f.Text(), f.Sender, f.Recipient, f.Subject, f.Body);
}

int Tmailboxformular::Movematching(const std::string& term, int field, bool move, int target) {
  const TTransferResult r = quill::Movematching(store_, viewer_->Mailboxnumber(), term, field, move, target);
  Report(r);
  return r.Done;
}

void Tmailboxformular::ErweitertesKopierenVerschieben1Click() {
  Tverschiebendialogform d(Titles(), this);
  if (d.exec() != QDialog::Accepted) return;
  // Ziel index 0 means move. With no target row, currentRow() + 1 gives 0.
  Movematching(FromQ(d.Suchbegriff->text()), d.Feld->currentIndex(), d.Ziel->currentIndex() == 0,
               d.Zielmailbox->currentRow() + 1);
}

void Tmailboxformular::Mail_speichernClick() {
  const int row = viewer_->ItemIndex();
  if (row < 0) return;
  const int n = viewer_->Messagenumberat(row);
  TStoredMessage m;
  if (!Read(n, m)) return;
  const std::string file = ask_->Savefile(this, Utf8("Mail als Text speichern"), Attachmentdir(),
                                          Utf8("Alles (*);;Texte (*.txt)"), Utf8("TXT"));
  // The read flag is set after the export attempt, whether or not a file was chosen.
  if (!file.empty() && !WriteFileAtomic(file, Messageexporttext(m), 0600))
    ask_->Error(this, Utf8("Die Datei ") + ToQ(file) + Utf8(" kann nicht geschrieben werden."));
  store_.SetFlag(store_.Mailboxname(viewer_->Mailboxnumber()), n, kFlagRead);
}

void Tmailboxformular::ImportmailClick() {
  const std::string file = ask_->Openfile(this, Utf8("E-Mails importieren"), Attachmentdir(),
                                          Utf8("E-Mails (*.eml);;Texte (*.txt);;Alles (*)"));
  if (file.empty()) return;
  std::string data;
  if (!ReadWholeFile(file, data)) {
    ask_->Error(this, Utf8("Die Datei ") + ToQ(file) + Utf8(" kann nicht gelesen werden."));
    return;
  }
  TMailMessage msg;
  msg.ParseSource(data);  // saved on any system: CR LF, LF or both
  // The new record gets a random UIDL and the current stamp.
  TStoredRecord r = Mail_Ablegen(msg, Settingsaccount(), RandomUidl(), Nowstamp());
  struct stat st{};
  // When stat succeeds, the date becomes the file's modification time as dd.mm.yyyy hh:mm.
  if (::stat(OsPath(file).c_str(), &st) == 0) {
    std::tm tm{};
    localtime_r(&st.st_mtime, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M", &tm);
    r.Date = buf;
  }
  Mail_Einsortieren(viewer_->Mailboxnumber(), r);
}

void Tmailboxformular::Mailboxesportieren1Click() {
  const std::string file = ask_->Savefile(this, Utf8("Mailbox exportieren"), Paths().Datadirectory,
                                          Utf8("Texte (*.txt);;Alles (*)"), Utf8("txt"));
  if (file.empty()) return;
  TTransferResult result;
  const std::string data = Exportmailboxtext(store_, viewer_->Mailboxnumber(), &result);
  Report(result);
  // Lastexportfile names where the data really went: the chosen file, or the fallback below.
  Lastexportfile = file;
  if (!WriteFileAtomic(file, data)) {
    // Nothing is lost: the export goes to the home folder, and the user is told where.
    const char* home = std::getenv("HOME");
    // The fallback is mailbox.txt in HOME, or in /tmp when HOME is unset.
    Lastexportfile = IncludeTrailingSlash(ProgramPath(home ? home : "/tmp")) + "mailbox.txt";
    if (WriteFileAtomic(Lastexportfile, data))
      ask_->Inform(this, Utf8("Die Datei ") + ToQ(file) + Utf8(" konnte nicht geschrieben werden.\r\nDie Mailbox wurde nach ") +
                             ToQ(Lastexportfile) + Utf8(" exportiert."));
    else
      ask_->Error(this, Utf8("Die Mailbox konnte nicht exportiert werden."));
  }
}

void Tmailboxformular::Mailboximportieren1Click() {
  const std::string file = ask_->Openfile(this, Utf8("Mailbox importieren"), Paths().Datadirectory,
                                          Utf8("Texte (*.txt);;Alles (*)"));
  std::string data;
  // Returns without a message on cancel or when the file cannot be read.
  if (file.empty() || !ReadWholeFile(file, data)) return;
  Report(Importmailboxtext(store_, viewer_->Mailboxnumber(), data));
}

void Tmailboxformular::MboxexportierenClick() {
  const std::string file = ask_->Savefile(this, Utf8("Mailbox als mbox exportieren"), Paths().Datadirectory,
                                          Utf8("mbox (*.mbox);;Alles (*)"), Utf8("mbox"));
  if (file.empty()) return;
  std::string data;
  // The export result is reported before the file is written; a write failure gets its own box.
  Report(Exportmbox(store_, viewer_->Mailboxnumber(), data,
                    Attachmentdirectories(Paths().Settingsfile, Paths().Datadirectory)));
  if (!WriteFileAtomic(file, data, 0600))
    ask_->Error(this, Utf8("Die Datei ") + ToQ(file) + Utf8(" kann nicht geschrieben werden."));
}

void Tmailboxformular::MboximportierenClick() {
  const std::string file = ask_->Openfile(this, Utf8("mbox importieren"), Paths().Datadirectory,
                                          Utf8("mbox (*.mbox *.mbx);;Alles (*)"));
  std::string data;
  if (file.empty()) return;
  if (!ReadWholeFile(file, data)) {
    ask_->Error(this, Utf8("Die Datei ") + ToQ(file) + Utf8(" kann nicht gelesen werden."));
    return;
  }
  // The wait cursor covers the whole import and is restored before the result is shown.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TTransferResult r = Importmbox(store_, viewer_->Mailboxnumber(), data, Settingsaccount(), Nowstamp());
  QApplication::restoreOverrideCursor();
  Report(r);
}

void Tmailboxformular::Filter_anhaengenClick() {
  if (!filter_) return;
  for (int n : viewer_->Selectedmessages()) {
    TStoredMessage m;
    if (!Read(n, m)) continue;
    // Each selected message's sender goes to the sender filter list, with one box per message.
    if (filter_->AddEntry(TFilterListKind::Absender, m.Record.From))
      ask_->Inform(this, ToQ(m.Record.From) + Utf8(" wurde zu den Absender Filter hinzugefügt !"));
    else
      ask_->Error(this, Utf8("Fehler beim Bearbeiten der Filterliste"));
  }
}

void Tmailboxformular::Adressbuchaufnehmen() {
  // The users are loaded once for all the selected messages.
  const std::vector<TUser> users = Loadusers(Paths().Datadirectory);
  for (int n : viewer_->Selectedmessages()) {
    TStoredMessage m;
    if (!Read(n, m)) continue;
    const TAddress a = Splitaddress(m.Record.From);
    const std::string shown = "\"" + a.Name + "\" <" + a.Address + ">";
    // The book of the account the message was sent to, else the common one.
    const std::string book = Paths().Datadirectory + Addressbookforaddress(users, m.Record.To);
    bool saved = true;
    // A true result means the address was already there; saved false means the book could not be
    // written.
    if (Addifabsent(book, shown, &saved))
      ask_->Inform(this, Utf8("Die Adresse von ") + ToQ(shown) + Utf8("\r\nist schon im Adressbuch eingetragen"));
    else if (saved)
      ask_->Inform(this, Utf8("Die Adresse von ") + ToQ(shown) + Utf8("\r\nwurde zum Adressbuch hinzugefügt"));
    else
      ask_->Error(this, Utf8("Das Adressbuch ") + ToQ(book) + Utf8(" kann nicht geschrieben werden."));
    // Each handled message is deselected by finding its row.
    for (int r = 0; r < viewer_->Count(); ++r)
      if (viewer_->Messagenumberat(r) == n) viewer_->SetSelected(r, false);
  }
}

void Tmailboxformular::auswahlboxDblClick() {
  Tmailboxauswahlform f(this);
  // The first four mailboxes are fixed and are not offered; the user edits only the rest.
  std::vector<std::string> user(store_.Mailboxes.begin() + std::min<size_t>(4, store_.Mailboxes.size()),
                                store_.Mailboxes.end());
  std::vector<std::string> titles;
  for (const auto& l : user) titles.push_back(Title(l));
  f.Settitles(titles, true);
  if (f.exec() != QDialog::Accepted) return;
  std::vector<std::string> lines;
  for (const auto& t : f.Titles()) {
    auto it = std::find_if(user.begin(), user.end(), [&](const std::string& l) { return Title(l) == t; });
    // A kept title reuses its old line, and with it its file name; a new title gets
    // Safefilename(t) + "=" + t.
    lines.push_back(it != user.end() ? *it : Safefilename(t) + "=" + t);
  }
  store_.Mailboxes.resize(std::min<size_t>(4, store_.Mailboxes.size()));
  store_.Mailboxes.insert(store_.Mailboxes.end(), lines.begin(), lines.end());
  // Createmailbox is called for every remaining user mailbox, including ones that already existed.
  for (const auto& l : lines) store_.Createmailbox(l.substr(0, l.find('=')));
  store_.SaveMailboxlist(store_.Mailboxdirectory());
  const int shown = viewer_->Mailboxnumber();
  Mailboxen_Laden();
  // The mailbox that was shown is shown again if its number still exists, else the inbox. For
  // example, showing 6 of 6 and removing one user mailbox falls back to the inbox.
  Mailbox_Anzeigen(shown <= static_cast<int>(store_.Mailboxes.size()) ? shown : kInbox);
}

void Tmailboxformular::Compactall() {
  // compacted_ makes this run once, even if it is called again.
  if (compacted_) return;
  compacted_ = true;
  for (int i = 1; i <= static_cast<int>(store_.Mailboxes.size()); ++i) {
    // A mailbox that cannot be read or is damaged stays as it is; compaction
    // refuses to drop anything it cannot account for.
    const std::string name = store_.Mailboxname(i);
    try {
      if (store_.ReadHeader(name).Trash > 0) store_.Compact(name);
    } catch (const EInOutError&) {
    }
  }
}

void Tmailboxformular::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The width is split into 14 units. For example, width 700 gives a = 50: column 1 gets 40,
  // column 4 gets 50, and columns 2, 3, 5 and 6 get 150 each.
  const int a = viewer_->width() / 14;
  viewer_->SetColumnwidth(1, std::min(a, 40));
  viewer_->SetColumnwidth(2, 3 * a);
  viewer_->SetColumnwidth(3, 3 * a);
  viewer_->SetColumnwidth(4, std::min(a, 50));
  viewer_->SetColumnwidth(5, 3 * a);
  viewer_->SetColumnwidth(6, 3 * a);
}

bool Tmailboxformular::eventFilter(QObject* o, QEvent* e) {
  // A double click on the combo's edit field opens the mailbox manager, and the event is consumed.
  if (o == auswahl_->lineEdit() && e->type() == QEvent::MouseButtonDblClick) {
    auswahlboxDblClick();
    return true;
  }
  return QWidget::eventFilter(o, e);
}

void Tmailboxformular::closeEvent(QCloseEvent* e) {
  // The window lives as long as the program; closing it only hides it.
  e->ignore();
  if (auto* sub = parentWidget()) sub->showMinimized();
}

}  // namespace quill
