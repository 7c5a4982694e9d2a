/*
 * Builds the compose window and runs its commands. The constructor makes the menus, two tool bars,
 * the To and subject fields and the body editor, and routes every menu entry through Add into
 * commands_; entries that belong to the main window call an optional function of TComposeHost and
 * stay disabled when that function is empty. A caller runs one Setup method (or Loadfile), then
 * Finishsetup, which applies text modules and clears the modified flag. Senden hands Outgoing() to
 * the host's send run and files a copy in the sent mailbox; closeEvent asks whether to queue the
 * mail as unsent unless sent_ is set, and Keepforlater queues it without asking. Cc, Bcc and
 * Attachments are plain vectors, so Updatehints must follow each change to keep the list buttons'
 * tooltips current.
 */
#include "compose/ui/mailformular.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "compose/composing.h"
#include "compose/savedmail.h"
#include "compose/ui/attachmentformular.h"
#include "editing/ui/rechtschreibpruefung.h"
#include "config/paths.h"
#include "exchange/sendrun.h"
#include "message/codecs.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "platform/text.h"
#include "store/nmailbox.h"
#include "store/storedtext.h"
#include "widgets/dialogs.h"
#include "widgets/listfont.h"
#include "widgets/printing.h"
#include "widgets/textreplacedialog.h"
#include "widgets/texteditor.h"

namespace quill {

using namespace quill::compose;

// By default the host shows its messages in boxes without a parent window.
void TComposeHost::Information(const std::string& text) { Infobox(nullptr, text); }
void TComposeHost::Error(const std::string& text) { Errorbox(nullptr, text); }

namespace {

// The current date and time as text; used for datevalue_, for index records and for the names of
// fallback files.
std::string Now() { return FormatDateText(NowDateTime()); }

// SameText compares without case, so ".EML" and ".eml" both count as saved mails.
bool Iseml(const std::string& path) { return SameText(ExtractFileExt(path), ".eml"); }

// Qt's ";;"-separated filter list for the save dialog, with the saved mail types first.
QString Mailfilters() {
  return QString::fromUtf8("E-Mails (*.EML *.eml);;Texte (*.txt);;Visitenkarten (*.crd);;Alle Dateien (*)");
}

}  // namespace

Tmailformular::Tmailformular(TComposeHost& host, QWidget* parent) : QWidget(parent), host_(host) {
  setObjectName(Utf8("Mailformular"));
  // Qt does not delete the widget when it closes.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // The window accepts files dropped from the file manager.
  setAcceptDrops(true);

  menu_ = new QMenuBar(this);
  auto* bar1 = new QToolBar(this);
  bar1->setObjectName(Utf8("ToolBar1"));
  auto* bar2 = new QToolBar(this);
  bar2->setObjectName(Utf8("ToolBar2"));
  mailgroup_ = new QLabel(this);
  mailgroup_->setObjectName(Utf8("mailgroup"));
  mailto_ = new QLineEdit(this);
  mailto_->setObjectName(Utf8("mailto"));
  // The filter catches double clicks on To for the address picker.
  mailto_->installEventFilter(this);
  betreff_ = new QLineEdit(this);
  betreff_->setObjectName(Utf8("betreff"));
  betreff_->setPlaceholderText(Utf8("Sollte immer ausgefüllt werden !"));
  betreff_->setToolTip(Utf8("Sollte immer ausgefüllt werden !"));
  body_ = new TTexteditor(this);
  body_->setObjectName(Utf8("Body_message"));
  body_->SetEditoraids(true);
  body_->SetWordwrap(true);
  body_->SetHighlightlinks(true);
  body_->setAcceptDrops(true);
  // Drops arrive at the editor's viewport, not at the editor itself, so filtering the viewport
  // lets eventFilter turn dropped files into attachments.
  body_->viewport()->installEventFilter(this);
  fontgroesse_ = new QComboBox(this);
  fontgroesse_->setObjectName(Utf8("fontgroesse"));

  QMenu* datei = menu_->addMenu(Utf8("&Datei"));
  QMenu* email = menu_->addMenu(Utf8("&EMail"));
  QMenu* edit = menu_->addMenu(Utf8("&Bearbeiten"));
  // Copies the host's function at construction time. An empty one makes Add disable the entry, and
  // assigning the host's function later does not change the menu.
  auto slot = [](const std::function<void()>& f) { return f ? std::function<void()>(f) : std::function<void()>(); };
  Add(datei, Utf8("&Neu"), QKeySequence(Utf8("Ctrl+N")), slot(host_.Newwindow), bar1);
  Add(datei, Utf8("Ö&ffnen"), QKeySequence(Utf8("Ctrl+O")), slot(host_.Openfile), bar1);
  Add(datei, Utf8("S&peichern"), QKeySequence(Utf8("Ctrl+S")), [this]() { Speichern(); }, bar1);
  Add(datei, Utf8("Alle Speiche&rn"), {}, slot(host_.Saveall));
  datei->addSeparator();
  Add(datei, Utf8("&Mails Abrufen"), {}, slot(host_.Fetch));
  Add(datei, Utf8("&Adressbuch"), {}, slot(host_.Addressbook));
  datei->addSeparator();
  // Printing is offered only when the host supplies a printer function; otherwise the entry is
  // passed nullptr and shown disabled.
  Add(datei, Utf8("&Drucken"), QKeySequence(Utf8("Ctrl+P")), host_.Printer ? std::function<void()>([this]() { Drucken(); }) : nullptr, bar1);
  Add(datei, Utf8("Drucker Setu&p"), {}, host_.Printer ? std::function<void()>([this]() { Druckersetup(); }) : nullptr);
  datei->addSeparator();
  Add(datei, Utf8("Sch&liesen"), QKeySequence(Utf8("Ctrl+W")), [this]() { close(); });

  Add(email, Utf8("&Senden"), {}, [this]() { Senden(); }, bar1);
  Add(email, Utf8("&Alle Senden"), {}, slot(host_.Sendall));
  Add(email, Utf8("Senden A&bbrechen"), {}, slot(host_.Cancelsend));
  email->addSeparator();
  // Both copy-list entries depend on Editcopylist; the list buttons further down follow the same
  // rule.
  Add(email, Utf8("BCC Empfänger"), {}, host_.Editcopylist ? std::function<void()>([this]() { Copylist_bearbeiten(true); }) : nullptr);
  Add(email, Utf8("CC Empfänger"), {}, host_.Editcopylist ? std::function<void()>([this]() { Copylist_bearbeiten(false); }) : nullptr);
  Add(email, Utf8("Attachments"), {}, [this]() { Attachments_bearbeiten(); });
  email->addSeparator();
  Add(email, Utf8("Umlaute umwandeln"), {}, [this]() { Umlaute_umwandeln(); });
  // The action does nothing when triggered; its checked state is read only by Encrypted and
  // therefore by Outgoing.
  chiffre_ = Add(email, Utf8("Mail chiffrieren"), {}, []() {});
  chiffre_->setObjectName(Utf8("Mail_chiffre"));
  chiffre_->setCheckable(true);

  QAction* undo = Add(edit, Utf8("Widerrufen"), QKeySequence(Utf8("Ctrl+Z")), [this]() { body_->undo(); }, bar1);
  (void)undo;
  edit->addSeparator();
  // These actions are kept so the Edit menu's aboutToShow handler can enable or disable them.
  QAction* copy = Add(edit, Utf8("&Kopieren"), QKeySequence(Utf8("Ctrl+Ins")), [this]() { body_->copy(); });
  QAction* paste = Add(edit, Utf8("&Einfügen"), QKeySequence(Utf8("Shift+Ins")), [this]() { body_->paste(); });
  QAction* cut = Add(edit, Utf8("Au&sschneiden"), QKeySequence(Utf8("Shift+Del")), [this]() { body_->cut(); });
  QAction* del = Add(edit, Utf8("&Löschen"), QKeySequence(Utf8("Ctrl+Del")), [this]() { body_->textCursor().removeSelectedText(); });
  Add(edit, Utf8("&Alles Auswählen"), QKeySequence(Utf8("Ctrl+A")), [this]() { body_->selectAll(); });
  edit->addSeparator();
  // The link collection joins with its window.
  // "&Prüfen" is offered only when the spelling library loaded.
  Add(edit, Utf8("&Prüfen"), {}, [this]() { Pruefen(); })->setVisible(SpellingAvailable());
  // finder_ is set only further down in the constructor; these lambdas read it when triggered, not
  // when created, so they see the set pointer.
  Add(edit, Utf8("&Suchen"), QKeySequence(Utf8("Ctrl+F")), [this]() { finder_->Suchen(); });
  Add(edit, Utf8("E&rsetzen"), QKeySequence(Utf8("Ctrl+H")), [this]() { finder_->Ersetzen(); });
  Add(edit, Utf8("&Weitersuchen"), QKeySequence(Utf8("Ctrl+G")), [this]() { finder_->Weitersuchen(); });
  edit->addSeparator();
  Add(edit, Utf8("Textbausteine ersetzen"), QKeySequence(Utf8("Ctrl+T")), [this]() { Textbausteine_Ersetzen_Mailwin(); });
  Add(edit, Utf8("Link einsetzen"), QKeySequence(Utf8("Ctrl+L")),
      host_.Chooselink ? std::function<void()>([this]() { Link_einsetzen(); }) : nullptr, bar1);
  Add(edit, Utf8("Einfügen zitiert"), {}, [this]() { Einfuegen_zitiert(); });
  (void)copy;
  // The enabled states are computed only when the Edit menu opens: paste needs text on the
  // clipboard, cut and delete need a selection. Between openings the states stay as they were, and
  // the states also govern the shortcuts.
  connect(edit, &QMenu::aboutToShow, this, [this, paste, cut, del]() {
    const QMimeData* clip = QApplication::clipboard()->mimeData();
    paste->setEnabled(clip && clip->hasText());
    const bool selected = body_->textCursor().hasSelection();
    cut->setEnabled(selected);
    del->setEnabled(selected);
  });

  // The body's context menu: the editor's own entries and the quoted paste.
  body_->setContextMenuPolicy(Qt::CustomContextMenu);
  // Reuses the quoted-paste action from the Edit menu. Its parent is that menu, so deleting the
  // context menu afterwards leaves the action alive.
  connect(body_, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    QMenu* m = body_->createStandardContextMenu();
    m->addSeparator();
    m->addAction(Command(Utf8("Einfügen zitiert")));
    m->exec(body_->viewport()->mapToGlobal(p));
    delete m;
  });

  // Second tool bar: the sender text, the three lists, the sender button, the font size.
  bar2->addWidget(mailgroup_);
  // The index order (0 attachments, 1 CC, 2 BCC) must match the arrays in Updatehints and the
  // meaning of Listhint's argument.
  const char* listcaptions[3] = {"Attachments", "CC", "BCC"};
  for (int i = 0; i < 3; ++i) {
    listbuttons_[i] = new QToolButton(this);
    listbuttons_[i]->setText(Utf8(listcaptions[i]));
    listbuttons_[i]->setObjectName(Utf8(listcaptions[i]) + Utf8("button"));
    bar2->addWidget(listbuttons_[i]);
  }
  connect(listbuttons_[0], &QToolButton::clicked, this, [this]() { Attachments_bearbeiten(); });
  // Copylist_bearbeiten also returns at once without an editor, so disabling the buttons only
  // reflects that.
  listbuttons_[1]->setEnabled(bool(host_.Editcopylist));
  listbuttons_[2]->setEnabled(bool(host_.Editcopylist));
  connect(listbuttons_[1], &QToolButton::clicked, this, [this]() { Copylist_bearbeiten(false); });
  connect(listbuttons_[2], &QToolButton::clicked, this, [this]() { Copylist_bearbeiten(true); });
  auto* senderbutton = new QToolButton(this);
  senderbutton->setObjectName(Utf8("Absenderbutton"));
  senderbutton->setText(Utf8("Absender"));
  senderbutton->setToolTip(Utf8("Neue Mailabsender Adresse"));
  bar2->addWidget(senderbutton);
  connect(senderbutton, &QToolButton::clicked, this, [this]() { Absender_aendern(); });
  // Offers point sizes 8 through 24, which are 17 entries.
  for (int s = 8; s <= 24; ++s) fontgroesse_->addItem(QString::number(s));
  bar2->addWidget(fontgroesse_);

  auto* fields = new QFormLayout;
  fields->addRow(Utf8("&To:"), mailto_);
  fields->addRow(Utf8("&Betreff :"), betreff_);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(2, 0, 2, 2);
  lay->setSpacing(2);
  // The menu bar goes into the layout, so it sits above the tool bars inside this widget.
  lay->setMenuBar(menu_);
  lay->addWidget(bar1);
  lay->addWidget(bar2);
  lay->addLayout(fields);
  lay->addWidget(body_, 1);

  // Creating the window: own sender, empty lists, the list font and the line width.
  SetSender(Formataddress(host_.Ownname(), host_.Ownaddress()));
  body_->setFont(Listqfont());
  body_->SetRightmargin(host_.Zeilenbreite());
  // The find and replace helper works on the body; it is created after the menu lambdas that use
  // it.
  finder_ = Attachfindreplace(body_, false);
  body_->setProperty("quillListfont", true);
  body_->setProperty("quillLinewidth", true);
  setProperty("quillComposeWindow", true);
  // Shows the size stored in Listfont(), which Fontsize also writes.
  fontgroesse_->setCurrentText(QString::number(Listfont().Size));
  // textActivated fires only on the user's choice and not on setCurrentText, so the sync in
  // Fontsize does not call back into it.
  connect(fontgroesse_, &QComboBox::textActivated, this, [this](const QString& t) { Fontsize(t.toInt()); });
  // Building the window must not count as an edit.
  body_->SetModified(false);

  // textEdited fires only for typing, so SetSubject's setText neither marks the mail changed nor
  // runs this twice.
  connect(betreff_, &QLineEdit::textEdited, this, [this]() {
    Updatecaption();
    body_->SetModified(true);
  });
  connect(mailto_, &QLineEdit::textEdited, this, [this]() { body_->SetModified(true); });
  // Any caret, selection or text change refreshes the host's two status panels.
  connect(body_, &QPlainTextEdit::cursorPositionChanged, this, &Tmailformular::Updatestatus);
  connect(body_, &QPlainTextEdit::selectionChanged, this, &Tmailformular::Updatestatus);
  connect(body_, &QPlainTextEdit::textChanged, this, &Tmailformular::Updatestatus);
  resize(700, 520);
}

Tmailformular::~Tmailformular() = default;

// Registers one command. A shortcut is also added to this widget with WidgetWithChildrenShortcut,
// so it fires only while focus is inside this window and several open windows do not clash. The
// command is stored under its caption without '&' (for example "&Neu" becomes "Neu"); a second
// entry with the same caption replaces the first in commands_. An empty action leaves the entry
// disabled.
QAction* Tmailformular::Add(QMenu* menu, const QString& caption, const QKeySequence& key,
                            std::function<void()> action, QToolBar* bar) {
  QAction* a = menu->addAction(caption);
  if (!key.isEmpty()) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
  }
  QString name = caption;
  name.remove(QLatin1Char('&'));
  commands_[name] = a;
  if (action)
    connect(a, &QAction::triggered, this, [action = std::move(action)]() { action(); });
  else
    a->setEnabled(false);  // its window is not part of the program yet
  if (bar) bar->addAction(a);
  return a;
}

// Returns nullptr for a caption that no Add call registered.
QAction* Tmailformular::Command(const QString& caption) const {
  auto it = commands_.find(caption);
  return it == commands_.end() ? nullptr : it->second;
}

// ---- fields ----

void Tmailformular::SetSender(const std::string& text) {
  // sender_ is the value that Outgoing, Savedmail and Senden use; the label only displays it.
  sender_ = text;
  mailgroup_->setText(ToQ(text));
}

std::string Tmailformular::To() const { return FromQ(mailto_->text()); }
void Tmailformular::SetTo(const std::string& text) { mailto_->setText(ToQ(text)); }
std::string Tmailformular::Subject() const { return FromQ(betreff_->text()); }

void Tmailformular::SetSubject(const std::string& text) {
  betreff_->setText(ToQ(text));
  Updatecaption();
}

std::vector<std::string> Tmailformular::Body() const { return body_->Lines(); }

void Tmailformular::SetBody(const std::vector<std::string>& lines) {
  body_->SetLines(lines);
  // Setting the text also scrolls back to the first line.
  body_->SetTopline(0);
}

bool Tmailformular::Encrypted() const { return chiffre_->isChecked(); }
void Tmailformular::SetEncrypted(bool on) { chiffre_->setChecked(on); }

QString Tmailformular::Listhint(int which) const {
  // Any index outside 0 to 2 yields an empty string.
  return which >= 0 && which < 3 ? listbuttons_[which]->toolTip() : QString();
}

void Tmailformular::Updatecaption() {
  const std::string subject = Subject();
  // For example, filename_ "Brief.eml" with subject "Hallo" gives "Brief.eml : Hallo"; without a
  // file name the caption is just the subject.
  caption_ = filename_.empty() ? subject : ExtractFileName(filename_) + " : " + subject;
  setWindowTitle(ToQ(caption_));
}

void Tmailformular::Updatehints() {
  const std::vector<std::string>* lists[3] = {&Attachments, &Cc, &Bcc};
  for (int i = 0; i < 3; ++i) {
    std::string hint;
    // Joins the entries with line breaks, so {"a", "b"} gives "a\nb"; an empty list clears the
    // tooltip.
    for (const auto& e : *lists[i]) hint += (hint.empty() ? "" : "\n") + e;
    listbuttons_[i]->setToolTip(ToQ(hint));
  }
}

void Tmailformular::Updatestatus() {
  // closeEvent sets closing_ and then clears the panels, so signals fired while the window goes
  // away cannot fill them again.
  if (closing_) return;
  // The caret is shown one-based. characterCount counts the final paragraph separator, hence the
  // minus one: a body "abc" reports 3 characters.
  host_.Setstatus(0, "Zeile: " + std::to_string(body_->Caretline() + 1) + " Spalte: " +
                         std::to_string(body_->Caretcolumn() + 1));
  host_.Setstatus(1, "Markiert " + std::to_string(body_->Selectionlength()) + " von " +
                         std::to_string(body_->document()->characterCount() - 1) + " Zeichen");
}

std::string Tmailformular::Ownsender() const {
  // Dontchangeadr chooses between the formatted address and the plain "name <address>" form.
  return host_.Dontchangeadr() ? Formataddress(host_.Ownname(), host_.Ownaddress())
                               : host_.Ownname() + " <" + host_.Ownaddress() + ">";
}

// ---- setting up ----

void Tmailformular::Loadbusinesscard() {
  Ensurebusinesscard(host_);
  std::string data;
  // The card is read from the settings directory; when reading fails, the body keeps its text.
  const std::string card = Normalisedirectory(host_.Settingsdirectory(), host_.Settingsdirectory()) + host_.Visitenkarte();
  if (ReadWholeFile(card, data)) SetBody(Splittextlines(data));
  // Saving must not write the card over in the saved mail form.
  filename_ = "TEMP.EML";
}

void Tmailformular::Setupnew(const std::string& to_name, const std::string& to_address) {
  Loadbusinesscard();
  caption_ = "Neue Nachricht";
  setWindowTitle(ToQ(caption_));
  betreff_->clear();
  // To stays empty unless a name or an address was given.
  mailto_->setText(ToQ(to_name.empty() && to_address.empty() ? std::string() : Formataddress(to_name, to_address)));
  datevalue_ = Now();
  SetSender(Ownsender());
}

void Tmailformular::Setupmailto(const std::string& url) {
  // Setupnew runs first, so afterwards Body() returns the business card.
  const TMailto m = Parsemailto(url);
  Setupnew();
  std::vector<std::string> to = m.To;
  // More addresses than the one To field holds go to the carbon copies.
  if (!to.empty()) {
    SetTo(to.front());
    to.erase(to.begin());
  }
  // For example, To {a, b, c} with Cc {d} gives To "a" and Cc {b, c, d}.
  Cc = to;
  Cc.insert(Cc.end(), m.Cc.begin(), m.Cc.end());
  Bcc = m.Bcc;
  if (!m.Subject.empty()) SetSubject(m.Subject);
  // The mailto text goes above the card, separated by one empty line; an empty mailto body leaves
  // the card alone.
  if (!m.Body.empty()) {
    std::vector<std::string> body = m.Body;
    const std::vector<std::string> card = Body();
    if (!card.empty()) {
      body.push_back("");
      body.insert(body.end(), card.begin(), card.end());
    }
    SetBody(body);
  }
  Updatehints();
}

void Tmailformular::Setupreply(const TReplySetup& s) {
  // SetSubject sets a caption from the subject; the explicit caption below must come after it to
  // win.
  SetSubject(s.Subject);
  caption_ = s.Caption;
  setWindowTitle(ToQ(caption_));
  SetTo(s.To);
  std::vector<std::string> body = s.Body;
  // The quoted text is broken to the line width; a line without a break point stays long.
  WrapAtSeparators(body, host_.Zeilenbreite());
  SetBody(body);
  datevalue_ = s.Datevalue;
  SetSender(s.Sender);
}

void Tmailformular::Setupforward(const TForwardSetup& s) {
  SetSubject(s.Subject);
  caption_ = s.Caption;
  setWindowTitle(ToQ(caption_));
  SetTo(s.To);
  SetBody(s.Body);
  // An empty sender falls back to the own address.
  SetSender(s.Sender.empty() ? Ownsender() : s.Sender);
  Attachments = s.Attachments;
  datevalue_ = Now();
  Updatehints();
}

void Tmailformular::Setupprepared(const std::string& file, const std::string& subject, const std::string& date,
                                  const std::string& from_name, const std::string& from_address) {
  // Loadfile fills the fields and sets the caption to the file name; the lines below then replace
  // the subject, the caption and To. If the file is missing, only these later fields are set.
  Loadfile(file);
  const std::string reply = Replysubject(subject, date);
  SetSubject(reply);
  caption_ = reply;
  setWindowTitle(ToQ(caption_));
  SetTo(Formataddress(from_name, from_address));
  datevalue_ = date;
  SetSender(Ownsender());
}

void Tmailformular::Setupwithtext(const std::string& date, const std::string& title,
                                  const std::vector<std::string>& lines, const std::string& subject,
                                  const std::string& to_address, const std::string& to_name,
                                  const std::string& sender_address, const std::string& sender_name) {
  std::vector<std::string> body = lines;
  // Breaks at blanks, whereas replies use WrapAtSeparators.
  Wrapatblanks(body, host_.Zeilenbreite());
  SetBody(body);
  SetSubject(subject);
  caption_ = title;
  setWindowTitle(ToQ(caption_));
  SetTo(to_address.empty() && to_name.empty() ? std::string() : Formataddress(to_name, to_address));
  // Without a sender address the sender keeps its current value.
  if (!sender_address.empty()) SetSender(Formataddress(sender_name, sender_address));
  datevalue_ = date;
}

void Tmailformular::Setupstored(const std::string& subject, const std::string& to, const std::string& from,
                                const std::vector<std::string>& text) {
  SetSubject(subject);
  caption_ = subject;
  setWindowTitle(ToQ(caption_));
  SetTo(to);
  if (!from.empty()) SetSender(from);
  const TUnsentBlocks blocks = Splitunsent(text);
  // The blocks stand in reverse order; the lists get their own order back.
  Attachments.assign(blocks.Attachments.rbegin(), blocks.Attachments.rend());
  Bcc.assign(blocks.Bcc.rbegin(), blocks.Bcc.rend());
  Cc.assign(blocks.Cc.rbegin(), blocks.Cc.rend());
  // Without unsent blocks, Bodylines extracts the body from the text instead.
  SetBody(blocks.HadBlocks ? blocks.Body : Bodylines(text));
  datevalue_ = Now();
  Updatehints();
}

void Tmailformular::Loadfile(const std::string& path) {
  const std::string name = ExtractFileName(path);
  // A missing .eml file leaves the window unchanged, caption included, and only makes sure the
  // business card exists. A file that exists but cannot be loaded gets an error box.
  if (Iseml(path)) {
    if (!FileExists(path)) {
      Ensurebusinesscard(host_);
      return;
    }
    TSavedmail mail;
    if (!Loadsavedmailfile(path, mail)) {
      Errorbox(this, path + " wurde nicht gefunden.");
      return;
    }
    if (!mail.Sender.empty()) SetSender(mail.Sender);
    SetTo(mail.To);
    Cc = mail.Cc;
    Bcc = mail.Bcc;
    Attachments = mail.Attachments;
    filename_ = path;
    // setText is used instead of SetSubject because the caption is set to the file name below.
    betreff_->setText(ToQ(mail.Subject));
    SetBody(mail.Body);
    Updatehints();
  } else {
    std::string data;
    if (!ReadWholeFile(path, data)) {
      Ensurebusinesscard(host_);
      return;
    }
    SetBody(Splittextlines(data));
    // A loaded business card file (".crd") is saved under TEMP.EML, as in Loadbusinesscard, so
    // saving does not overwrite the card.
    filename_ = SameText(ExtractFileExt(path), ".crd") ? std::string("TEMP.EML") : path;
  }
  caption_ = name;
  setWindowTitle(ToQ(caption_));
  body_->SetTopline(0);
}

void Tmailformular::Finishsetup() {
  // Text modules are applied first and the modified flag is cleared afterwards, so the
  // substitution does not count as a user edit; the caret goes to the start.
  Textbausteine_Ersetzen_Mailwin();
  body_->SetModified(false);
  body_->SetCaret(0, 0);
}

// ---- commands ----

namespace {

// The whole body replaced by lines as one undo step.
void Replacebody(QTextDocument* document, const std::vector<std::string>& lines) {
  // The edit block joins the select-all and the insert into one undo step. Lines are joined
  // without a trailing line break, and an empty vector empties the document.
  QTextCursor cur(document);
  cur.beginEditBlock();
  cur.select(QTextCursor::Document);
  QString all;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) all += QLatin1Char('\n');
    all += ToQ(lines[i]);
  }
  cur.insertText(all);
  cur.endEditBlock();
}

}  // namespace

void Tmailformular::Textbausteine_Ersetzen_Mailwin() {
  std::vector<std::string> lines = Body();
  TModuleContext c;
  c.To = To();
  c.Subject = Subject();
  c.Datevalue = datevalue_;
  c.Ownname = host_.Ownname();
  c.Ownaddress = host_.Ownaddress();
  c.Now = Now();
  const std::vector<std::string> before = lines;
  // The module replacement may change c.Datevalue, so the value is copied back into datevalue_.
  Textbausteine_Ersetzen(lines, host_.Textmodules(), c);
  datevalue_ = c.Datevalue;
  // When nothing was replaced, the document is not touched: no undo step and no change to the
  // modified flag.
  if (lines == before) return;
  // One undo step, the caret where it was.
  const int line = body_->Caretline(), column = body_->Caretcolumn();
  const int top = body_->Topline();
  Replacebody(body_->document(), lines);
  body_->SetCaret(line, column);
  body_->SetTopline(top);
}

void Tmailformular::Umlaute_umwandeln() {
  std::vector<std::string> lines = Body();
  const std::vector<std::string> before = lines;
  Umlauteumwandeln(lines);
  if (lines == before) return;
  // Only the caret's line is kept; the caret moves to the start of that line.
  const int line = body_->Caretline();
  Replacebody(body_->document(), lines);
  body_->SetCaret(line, 0);
}

TOutgoing Tmailformular::Outgoing() const {
  TOutgoing m;
  m.From = sender_;
  m.To = To();
  // The reply-to address is taken from the host each time the mail is built.
  m.Replyto = host_.Replyto();
  m.Subject = Subject();
  m.Body = Body();
  m.Cc = Cc;
  m.Bcc = Bcc;
  m.Attachments = Attachments;
  m.Encrypt = Encrypted();
  return m;
}

bool Tmailformular::Senden() {
  // The checks run in order: another transfer is busy, then no recipient at all. At least one of a
  // non-blank To, Cc or Bcc is needed.
  if (host_.Transferbusy()) {
    Errorbox(this, "Noch l\xE4uft ein anderer Transfer !");
    return false;
  }
  if (TrimBlanks(To()).empty() && Cc.empty() && Bcc.empty()) {
    Errorbox(this, "Empf\xE4ngeradresse fehlt");
    return false;
  }
  // Text modules are applied before the mail is built, so the sent text contains them.
  Textbausteine_Ersetzen_Mailwin();
  const TOutgoing mail = Outgoing();
  // On failure sent_ stays false, so closing the window still offers to queue the mail.
  if (!host_.Sendnow(mail)) return false;  // the send run logged why; the mail stays here
  TIndexRecord r;
  // When the sender is just the own address (compared without case), the sent-mailbox record shows
  // it as "name <address>".
  r.From = SameText(TrimBlanks(sender_), host_.Ownaddress()) ? host_.Ownname() + " <" + host_.Ownaddress() + ">"
                                                             : sender_;
  r.To = To();
  r.Subject = Subject();
  r.Date = Now();
  r.Flag = kFlagSent;
  r.Attachstart = static_cast<int32_t>(Attachments.size());
  r.Attachend = 1;
  Tnmailbox& store = host_.Store();
  const TStoreResult stored = store.Append(store.Mailboxname(kSentbox), r, mail.Body);
  // The mail went out: closing must never file it for sending again.
  sent_ = true;
  // When filing the copy fails, the window stays open and the call returns false even though the
  // mail went out; sent_ is already set, so closing does not ask.
  if (!stored.Ok()) {
    Errorbox(this, "Die Mail wurde gesendet, aber ihre Kopie konnte nicht in \"Gesendet\" gespeichert werden:\r\n" +
                       stored.Reason + "\r\nSie bleibt in diesem Fenster; speichern Sie sie bei Bedarf als Datei.");
    return false;
  }
  // close() runs closeEvent, which skips the question because sent_ is set.
  close();
  return true;
}

bool Tmailformular::Store_unsent() {
  // No text modules are applied here; closeEvent applies them before it calls this.
  const TStoreResult r = Queueunsent(host_.Store(), Outgoing(), host_.Ownname(), host_.Ownaddress(), Now());
  if (!r.Ok()) {
    Errorbox(this, r.Reason.empty() ? std::string("Die Mail konnte nicht gespeichert werden.") : r.Reason);
    return false;
  }
  return true;
}

TSavedmail Tmailformular::Savedmail() const {
  TSavedmail mail;
  mail.Sender = sender_;
  mail.To = To();
  mail.Cc = Cc;
  mail.Bcc = Bcc;
  mail.Subject = Subject();
  mail.Attachments = Attachments;
  mail.Body = Body();
  return mail;
}

std::string Tmailformular::Keepforlater() {
  std::string file;
  // A mail that was already sent is not stored again, and the result is "".
  if (!sent_) {
    Textbausteine_Ersetzen_Mailwin();
    const TStoreResult r = Queueunsent(host_.Store(), Outgoing(), host_.Ownname(), host_.Ownaddress(), Now());
    if (!r.Ok()) {
      const TSavedmail mail = Savedmail();
      const std::string base = IncludeTrailingSlash(host_.Settingsdirectory()) + "Ungesendet " + Safefilename(Now());
      file = base + ".EML";
      // Avoids overwriting: after "Ungesendet <time>.EML" come " (2)", " (3)" and so on until a
      // free name is found.
      for (int i = 2; FileExists(file); ++i) file = base + " (" + std::to_string(i) + ").EML";
      Savesavedmailfile(file, mail);
    }
  }
  // Set in every case, so a following close does not ask about the mail.
  sent_ = true;
  return file;
}

void Tmailformular::Speichern() {
  const std::string path = Choosefile(this, true, "E-Mail speichern", host_.Settingsdirectory(),
                                      ExtractFileName(filename_), Mailfilters());
  // An empty path means the dialog was cancelled.
  if (path.empty()) return;
  Savefile(path);
}

bool Tmailformular::Savefile(const std::string& path) {
  bool ok;
  // A saved mail file keeps the lists and fields; any other extension gets only the body lines,
  // written atomically.
  if (Iseml(path)) {
    const TSavedmail mail = Savedmail();
    ok = Savesavedmailfile(path, mail);
  } else {
    ok = WriteFileAtomic(path, Jointextlines(Body()));
  }
  if (!ok) {
    Errorbox(this, "Die Datei " + path + " kann nicht geschrieben werden.");
    return false;
  }
  // Only the file name is kept, so the next save dialog starts in the settings directory with that
  // name.
  filename_ = ExtractFileName(path);
  Updatecaption();
  body_->SetModified(false);
  return true;
}

void Tmailformular::Attachments_bearbeiten() {
  // The dialog keeps its last folder in the settings file. The list is read back however the
  // dialog was closed.
  Tattachmentformular dlg(Attachments, Paths().Settingsfile, this);
  dlg.exec();
  Attachments = dlg.Files();
  Updatehints();
}

void Tmailformular::Copylist_bearbeiten(bool bcc) {
  if (!host_.Editcopylist) return;
  std::vector<std::string>& list = bcc ? Bcc : Cc;
  // The editor works on a copy; the mail's list is replaced only when the editor reports true.
  std::vector<std::string> edited = list;
  if (host_.Editcopylist(edited)) list = edited;
  Updatehints();
}

void Tmailformular::Absender_aendern() {
  std::string value = host_.Ownaddress();
  // The input starts with the own address, not the current sender; cancelling keeps the sender.
  if (Inputbox(this, "Neue Mailabsender Adresse", "Adresse", value)) SetSender(value);
}

void Tmailformular::Link_einsetzen() {
  if (!host_.Chooselink) return;
  const std::string link = host_.Chooselink();
  if (link.empty()) return;
  // The view stays where it was.
  const int top = body_->Topline();
  // insertText at the editor's cursor replaces any selected text.
  body_->textCursor().insertText(ToQ(link));
  body_->SetTopline(top);
}

void Tmailformular::Einfuegen_zitiert() {
  const std::string text = FromQ(QApplication::clipboard()->text());
  // Quotes the clipboard text wrapped to the line width. Each line ends with a line break, so the
  // caret ends at the start of a fresh line.
  if (text.empty()) return;
  const std::vector<std::string> quoted = Quotedtext(text, host_.Zeilenbreite());
  QString all;
  for (const auto& l : quoted) all += ToQ(l) + QLatin1Char('\n');
  QTextCursor c = body_->textCursor();
  // Clearing the selection keeps the selected text; the quote is inserted at the caret instead.
  c.clearSelection();
  c.insertText(all);
  body_->setTextCursor(c);
}

void Tmailformular::Drucken() {
  // With no printer function, or a null printer, nothing happens.
  QPrinter* printer = host_.Printer ? host_.Printer() : nullptr;
  if (!printer) return;
  QPrintDialog dlg(printer, this);
  // Printing a selection is offered only when text is selected; the range chosen in the dialog
  // decides what gets printed.
  if (body_->textCursor().hasSelection()) dlg.setOption(QAbstractPrintDialog::PrintSelection);
  if (dlg.exec() != QDialog::Accepted) return;
  std::vector<std::string> lines = Body();
  if (printer->printRange() == QPrinter::Selection) {
    lines = Splittextlines(body_->Selectedtext());
  }
  Printlines(*printer, lines, body_->font(), host_.Printtitle ? host_.Printtitle() : std::string("Quillpost"));
}

void Tmailformular::Druckersetup() {
  QPrinter* printer = host_.Printer ? host_.Printer() : nullptr;
  if (!printer) return;
  QPageSetupDialog dlg(printer, this);
  // Page settings stay in the printer object that the host supplies.
  dlg.exec();
}

void Tmailformular::Fontsize(int size) {
  // Sizes below 1, including the 0 from a non-numeric entry, are ignored.
  if (size < 1) return;
  if (!body_->textCursor().hasSelection()) body_->selectAll();
  // Listfont().Size is updated along with this editor's font.
  Listfont().Size = size;
  QFont f = body_->font();
  f.setPointSize(size);
  body_->setFont(f);
  fontgroesse_->setCurrentText(QString::number(size));
}

void Tmailformular::Addfiles(const QList<QUrl>& urls) {
  bool added = false;
  for (const QUrl& u : urls) {
    // Non-local URLs are skipped, and so are files for which Chosenpath returns an empty path.
    // There is no test for duplicates.
    if (!u.isLocalFile()) continue;
    const std::string path = Chosenpath(this, u.toLocalFile());
    if (path.empty()) continue;
    Attachments.push_back(path);
    added = true;
  }
  Updatehints();
  // The attachments dialog opens only when something was added; the hints are refreshed either
  // way.
  if (added) Attachments_bearbeiten();
}

// ---- closing and dropping ----

void Tmailformular::closeEvent(QCloseEvent* e) {
  // Applied before asking, so a queued copy contains the substituted text.
  Textbausteine_Ersetzen_Mailwin();
  if (!sent_) {
    const std::string question =
        caption_.empty() ? std::string("Diese Mail in den Ordner \"Ungesendet\" kopieren ?")
                         : "\"" + caption_ + "\" in Ordner \"Ungesendet\" kopieren ?";
    const int answer = Yesnocancelbox(this, question);
    // Cancel keeps the window open, and so does Yes when queuing fails; No closes it without
    // keeping the mail.
    if (answer == kAnswerCancel || (answer == kAnswerYes && !Store_unsent())) {
      e->ignore();
      return;
    }
  }
  // Set only once the close is accepted, so an ignored close keeps the status panels updating.
  closing_ = true;
  host_.Setstatus(0, "");
  host_.Setstatus(1, "");
  e->accept();
}

void Tmailformular::dragEnterEvent(QDragEnterEvent* e) {
  // Only drags that carry URLs are accepted on the window itself.
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void Tmailformular::dropEvent(QDropEvent* e) {
  Addfiles(e->mimeData()->urls());
  e->acceptProposedAction();
}

bool Tmailformular::eventFilter(QObject* o, QEvent* e) {
  // The double click is consumed even when the picker is cancelled. Without a picker it passes on
  // to the line edit.
  if (o == mailto_ && e->type() == QEvent::MouseButtonDblClick && host_.Pickaddress) {
    std::string text = To();
    if (host_.Pickaddress(text)) {
      SetTo(text);
      body_->SetModified(true);
    }
    return true;
  }
  if (o == body_->viewport()) {
    // Files dropped on the body are attachments; dropped text goes into it.
    if (e->type() == QEvent::Drop) {
      auto* d = static_cast<QDropEvent*>(e);
      // Only the first URL is checked for being a local file; then all the URLs go to dropEvent,
      // and Addfiles skips the non-local ones.
      if (d->mimeData()->hasUrls() && !d->mimeData()->urls().isEmpty() && d->mimeData()->urls().first().isLocalFile()) {
        dropEvent(d);
        return true;
      }
      // Other drops, such as text, are marked as changes and then handled by the editor.
      body_->SetModified(true);
    }
  }
  return QWidget::eventFilter(o, e);
}

void Tmailformular::Pruefen() {
  // The spell-check window gets the body broken to the line width and gives
  // back what it ends with; the change is one step of the body's undo.
  std::vector<std::string> lines = body_->Lines();
  WrapAtSeparators(lines, host_.Zeilenbreite());
  const std::vector<std::string> checked = Rechtschreibpruefung().Checklines(lines);
  // The result is compared with the unwrapped body, so wrapping alone, with no corrections, still
  // replaces the body with the wrapped lines.
  if (checked == body_->Lines()) return;
  QString all;
  for (size_t i = 0; i < checked.size(); ++i) {
    if (i) all += QLatin1Char('\n');
    all += ToQ(checked[i]);
  }
  QTextCursor c(body_->document());
  c.select(QTextCursor::Document);
  c.insertText(all);
}

}  // namespace quill
