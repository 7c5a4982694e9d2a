/*
 * Provides one shared find-and-replace dialog per run, a confirmation dialog placed beside each
 * match, and TFindreplace, which drives searches for one editor. TFindreplace keeps an option
 * byte. Dialog pre-fills the search text from the editor, then runs the shared dialog through
 * ShowFind or ShowReplace, which set the controls from the byte and read it back after exec. Run
 * then hands the texts and options to Searchreplace with a prompt callback. When the dialog
 * closes, done moves accepted texts to the top of their histories, and Save writes the options,
 * the last texts and both histories beside the settings file. A confirmation dialog lives only for
 * the Run that created it.
 */
#include "widgets/textreplacedialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>
#include <memory>

#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "platform/text.h"
#include "widgets/dialogs.h"
#include "widgets/placement.h"

namespace quill {

using namespace searchbits;

namespace {

// Each line of the file is one history entry. A file that cannot be read gives an empty history.
std::vector<std::string> Loadhistory(const std::string& path) {
  std::string data;
  if (!ReadWholeFile(path, data)) {
    WriteFileAtomic(path, "");  // created empty, so the next run finds it
    return {};
  }
  return SplitFileLines(data);
}

// Entries are written in list order, each ending in CR LF, so the file keeps the newest-first
// order that Totop builds.
void Savehistory(const std::string& path, const QComboBox* box) {
  std::string data;
  for (int i = 0; i < box->count(); ++i) data += FromQ(box->itemText(i)) + "\r\n";
  WriteFileAtomic(path, data);  // a failure keeps the old history; nothing to tell
}

// Moves the edit field's text to the top of its history (once).
void Totop(QComboBox* box) {
  const QString text = box->currentText();
  if (text.isEmpty()) return;
  // The comparison is exact and case-sensitive, so "Foo" and "foo" stay separate entries. Removing
  // the old copy before inserting at 0 keeps each text once; history [a, b, c] with text b becomes
  // [b, a, c].
  const int at = box->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (at >= 0) box->removeItem(at);
  box->insertItem(0, text);
  box->setCurrentIndex(0);
  box->setEditText(text);
}

}  // namespace

// ---------------------------------------------------------------- Ttextreplacedialog

std::string Ttextreplacedialog::Historyfile(const char* extension) {
  // The histories share the settings file's directory and base name and differ only in extension.
  return ChangeFileExt(Paths().Settingsfile, extension);
}

// Builds the byte from the same keys the constructor reads, without creating the dialog. It gives
// 0 when there is no settings file. Replace, prompt and regular-expression choices are not part of
// it.
uint8_t Ttextreplacedialog::Savedoptions() {
  if (Paths().Settingsfile.empty()) return 0;
  const TIniFile ini(Paths().Settingsfile);
  const char* s = keys::kSuchdialog;
  uint8_t o = 0;
  if (ini.ReadBool(s, keys::kSchreibweise, false)) o |= kMatchcase;
  if (ini.ReadBool(s, keys::kNurWorte, false)) o |= kWholewords;
  // The stored flag means "start at the caret", while the byte's bit means the opposite: search
  // the whole text.
  if (!ini.ReadBool(s, keys::kVomCursor, false)) o |= kWholetext;
  if (ini.ReadBool(s, keys::kNurSelektion, false)) o |= kSelectiononly;
  if (ini.ReadInteger(s, keys::kRichtung, 0) == 1) o |= kBackwards;
  return o;
}

Ttextreplacedialog::Ttextreplacedialog(QWidget* parent) : QDialog(parent) {
  setObjectName(Utf8("textreplacedialog"));
  setWindowTitle(Utf8("Text suchen"));
  auto combo = [this](const char* name) {
    auto* c = new QComboBox(this);
    c->setObjectName(Utf8(name));
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);  // the history is kept by OK, newest first
    c->setMinimumContentsLength(28);
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    return c;
  };
  suchtext = combo("suchtext");
  ersetztext = combo("ersetztext");
  auto* suchlabel = new QLabel(Utf8("&Suche nach:"), this);
  suchlabel->setBuddy(suchtext);
  ersetzlabel = new QLabel(Utf8("&Ersetzen mit:"), this);
  ersetzlabel->setBuddy(ersetztext);

  auto* optionen = new QGroupBox(Utf8("Optionen"), this);
  auto box = [optionen](const char* caption, const char* name) {
    auto* c = new QCheckBox(Utf8(caption), optionen);
    c->setObjectName(Utf8(name));
    return c;
  };
  schreibweise = box("&Gross/Kleinschreibung", "schreibweise");
  nurworte = box("Nur ganze &Wörter", "nurworte");
  vomcursor = box("Vom &Cursor aus", "vomcursor");
  nurselektion = box("Nur &Selektierten Text", "nurselektion");
  regulaer = box("&Regulärer Ausdruck", "regulaer");
  prompt = box("&Prompt", "prompt");
  allesersetzen = box("&Alles ersetzen", "allesersetzen");
  auto* olay = new QVBoxLayout(optionen);
  for (QCheckBox* c : {schreibweise, nurworte, vomcursor, nurselektion, regulaer, prompt, allesersetzen})
    olay->addWidget(c);
  olay->addStretch(1);

  auto* richtung = new QGroupBox(Utf8("Richtung"), this);
  nachunten = new QRadioButton(Utf8("Nach &unten"), richtung);
  nachunten->setObjectName(Utf8("nachunten"));
  nachoben = new QRadioButton(Utf8("Nach &oben"), richtung);
  nachoben->setObjectName(Utf8("nachoben"));
  nachunten->setChecked(true);
  auto* rlay = new QVBoxLayout(richtung);
  rlay->addWidget(nachunten);
  rlay->addWidget(nachoben);
  rlay->addStretch(1);

  okbutton = new QPushButton(Utf8("OK"), this);
  okbutton->setObjectName(Utf8("ok"));
  okbutton->setDefault(true);
  cancelbutton = new QPushButton(Utf8("Abbrechen"), this);
  cancelbutton->setObjectName(Utf8("abbrechen"));
  auto* help = new QPushButton(Utf8("&Hilfe"), this);
  help->setObjectName(Utf8("hilfe"));
  // Only OK is the default button; clearing autoDefault on the others keeps Return in the text
  // fields bound to OK.
  for (QPushButton* b : {cancelbutton, help}) b->setAutoDefault(false);
  connect(okbutton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelbutton, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, []() { Showhelp(811); });

  auto* texts = new QGridLayout;
  texts->addWidget(suchlabel, 0, 0);
  texts->addWidget(suchtext, 0, 1);
  texts->addWidget(ersetzlabel, 1, 0);
  texts->addWidget(ersetztext, 1, 1);
  texts->setColumnStretch(1, 1);
  auto* groups = new QHBoxLayout;
  groups->addWidget(optionen, 1);
  groups->addWidget(richtung);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okbutton);
  buttons->addWidget(cancelbutton);
  buttons->addWidget(help);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(texts);
  lay->addLayout(groups, 1);
  lay->addLayout(buttons);
  // The dialog cannot shrink below its layout's minimum, which matters when SetOptions hides the
  // replacement row and Run calls adjustSize.
  lay->setSizeConstraint(QLayout::SetMinimumSize);

  // Creation: placement, options, texts and histories of the last runs.
  Restorewindowplacement(this);
  const TIniFile ini(Paths().Settingsfile);
  const char* s = keys::kSuchdialog;
  schreibweise->setChecked(ini.ReadBool(s, keys::kSchreibweise, false));
  nurworte->setChecked(ini.ReadBool(s, keys::kNurWorte, false));
  vomcursor->setChecked(ini.ReadBool(s, keys::kVomCursor, false));
  nurselektion->setChecked(ini.ReadBool(s, keys::kNurSelektion, false));
  regulaer->setChecked(ini.ReadBool(s, keys::kRegulaererAusdruck, false));
  (ini.ReadInteger(s, keys::kRichtung, 0) == 1 ? nachoben : nachunten)->setChecked(true);
  // Histories are loaded only when there is a settings file, because Historyfile derives their
  // paths from it.
  if (!Paths().Settingsfile.empty()) {
    for (const std::string& t : Loadhistory(Historyfile(".suchen"))) suchtext->addItem(ToQ(t));
    for (const std::string& t : Loadhistory(Historyfile(".ersetzen"))) ersetztext->addItem(ToQ(t));
  }
  // The last texts are set after the histories are filled, so the fields show them even when they
  // are not in a history.
  suchtext->setEditText(ToQ(ini.ReadString(s, keys::kSuchtext, "")));
  ersetztext->setEditText(ToQ(ini.ReadString(s, keys::kErsetztext, "")));
}

// The regular-expression box is not part of the byte and keeps its own state. The prompt and
// replace-all boxes are set even while hidden.
void Ttextreplacedialog::SetOptions(uint8_t o) {
  (o & kBackwards ? nachoben : nachunten)->setChecked(true);
  schreibweise->setChecked(o & kMatchcase);
  vomcursor->setChecked(!(o & kWholetext));
  nurselektion->setChecked(o & kSelectiononly);
  nurworte->setChecked(o & kWholewords);
  prompt->setChecked(o & kPrompt);
  allesersetzen->setChecked(o & kReplaceall);
  const bool replace = o & kReplace;
  // Remembered so that Options reports the replace bit back unchanged.
  replacemode_ = replace;
  // Hiding these four controls turns the dialog into a plain find dialog.
  for (QWidget* w : std::initializer_list<QWidget*>{ersetztext, ersetzlabel, prompt, allesersetzen})
    w->setVisible(replace);
  setWindowTitle(replace ? Utf8("Text suchen und ersetzen") : Utf8("Text suchen"));
}

// The inverse of SetOptions for its eight bits. If the user changes nothing, SetOptions(kReplace |
// kBackwards) followed by Options returns the same two bits.
uint8_t Ttextreplacedialog::Options() const {
  uint8_t o = 0;
  if (replacemode_) o |= kReplace;  // the replacement controls are shown
  if (nachoben->isChecked()) o |= kBackwards;
  if (schreibweise->isChecked()) o |= kMatchcase;
  if (!vomcursor->isChecked()) o |= kWholetext;
  if (nurselektion->isChecked()) o |= kSelectiononly;
  if (nurworte->isChecked()) o |= kWholewords;
  if (prompt->isChecked()) o |= kPrompt;
  if (allesersetzen->isChecked()) o |= kReplaceall;
  return o;
}

// adjustSize resizes the dialog to the rows that SetOptions showed or hid. The byte is read after
// exec returns, so it reflects the controls at closing even when the dialog was cancelled.
uint8_t Ttextreplacedialog::Run(uint8_t options) {
  SetOptions(options);
  adjustSize();
  exec();
  return Options();
}

// The dialog opens in find mode, with prompt and replace-all cleared.
uint8_t Ttextreplacedialog::ShowFind(uint8_t options) {
  return Run(options & ~(kReplace | kReplaceall | kPrompt));
}

// Forces replace mode; the other bits pass through as given.
uint8_t Ttextreplacedialog::ShowReplace(uint8_t options) { return Run(options | kReplace); }

// For an editable combo box, currentText is the text in its edit field.
std::string Ttextreplacedialog::Searchtext() const { return FromQ(suchtext->currentText()); }
std::string Ttextreplacedialog::Replacetext() const { return FromQ(ersetztext->currentText()); }
void Ttextreplacedialog::SetSearchtext(const std::string& text) { suchtext->setEditText(ToQ(text)); }
bool Ttextreplacedialog::Regularexpression() const { return regulaer->isChecked(); }

std::vector<std::string> Ttextreplacedialog::Searchhistory() const {
  std::vector<std::string> out;
  for (int i = 0; i < suchtext->count(); ++i) out.push_back(FromQ(suchtext->itemText(i)));
  return out;
}

std::vector<std::string> Ttextreplacedialog::Replacehistory() const {
  std::vector<std::string> out;
  for (int i = 0; i < ersetztext->count(); ++i) out.push_back(FromQ(ersetztext->itemText(i)));
  return out;
}

// Focusing the field and selecting its text on each show lets typing replace the previous search
// text at once.
void Ttextreplacedialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  suchtext->setFocus();
  suchtext->lineEdit()->selectAll();
}

// The window placement is saved even without a settings file; the options, texts and histories
// need one.
void Ttextreplacedialog::Save() {
  Savewindowplacement(this);
  if (Paths().Settingsfile.empty()) return;
  TIniFile ini(Paths().Settingsfile);
  const char* s = keys::kSuchdialog;
  ini.BeginUpdate();
  ini.WriteBool(s, keys::kSchreibweise, schreibweise->isChecked());
  ini.WriteBool(s, keys::kNurWorte, nurworte->isChecked());
  ini.WriteBool(s, keys::kVomCursor, vomcursor->isChecked());
  ini.WriteBool(s, keys::kNurSelektion, nurselektion->isChecked());
  ini.WriteBool(s, keys::kRegulaererAusdruck, regulaer->isChecked());
  ini.WriteInteger(s, keys::kRichtung, nachoben->isChecked() ? 1 : 0);
  ini.WriteString(s, keys::kSuchtext, Searchtext());
  ini.WriteString(s, keys::kErsetztext, Replacetext());
  ini.EndUpdate();  // a settings file that cannot be written keeps its old values
  Savehistory(Historyfile(".suchen"), suchtext);
  Savehistory(Historyfile(".ersetzen"), ersetztext);
}

// This runs for OK as well as for Cancel or closing. Only an accepted run adds its texts to the
// histories, but the settings are saved either way. Save runs before QDialog::done, so the files
// are written before exec returns.
void Ttextreplacedialog::done(int r) {
  if (r == QDialog::Accepted) {
    Totop(suchtext);
    Totop(ersetztext);
  }
  Save();
  QDialog::done(r);
}

namespace {
Ttextreplacedialog*& Shareddialog() {
  // Never freed at exit: a widget must not outlive the application object
  // in a static destructor.
  static Ttextreplacedialog* dialog = nullptr;
  return dialog;
}
}  // namespace

// Created lazily and without a parent, so it is a top-level window that is not tied to any one
// editor.
Ttextreplacedialog& Textreplacedialog() {
  if (!Shareddialog()) Shareddialog() = new Ttextreplacedialog;
  return *Shareddialog();
}

// Passing nullptr deletes the current dialog and makes the next Textreplacedialog call create a
// new one.
void SetTextreplacedialog(Ttextreplacedialog* dialog) {
  delete Shareddialog();
  Shareddialog() = dialog;
}

// ---------------------------------------------------------------- Tconfirmreplacedialog

Tconfirmreplacedialog::Tconfirmreplacedialog(QWidget* parent) : QDialog(parent) {
  // Each button ends the modal run with its enum value through done, so exec returns Yes, No,
  // Cancel or All. Escape or closing the window rejects with 0 instead.
  setObjectName(Utf8("confirmreplacedialog"));
  setWindowTitle(Utf8("Ersetzen bestätigen"));
  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(size, size));
  frage = new QLabel(this);
  frage->setObjectName(Utf8("frage"));
  auto button = [this](const char* caption, const char* name, int result) {
    auto* b = new QPushButton(Utf8(caption), this);
    b->setObjectName(Utf8(name));
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, result]() { done(result); });
    return b;
  };
  QPushButton* ja = button("&Ja", "ja", Yes);
  ja->setDefault(true);
  QPushButton* nein = button("&Nein", "nein", No);
  QPushButton* abbrechen = button("Abbrechen", "abbrechen", Cancel);
  QPushButton* alle = button("&Alle", "alle", All);
  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(frage, 1);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* b : {ja, nein, abbrechen, alle}) row->addWidget(b);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(top);
  lay->addLayout(row);
  Fittitle(this);
}

// The rectangles are stored because showEvent places the dialog again. adjustSize runs first so
// that Place works with the size of the new question.
void Tconfirmreplacedialog::Prepare(const std::string& search, const QRect& visible, const QRect& match) {
  // The text is shown as it stands, not read as markup.
  frage->setTextFormat(Qt::PlainText);
  frage->setText(Utf8("Dieses Vorkommen von \"") + ToQ(search) + Utf8("\" ersetzen ?"));
  adjustSize();
  visible_ = visible;
  match_ = match;
  Place();
}

void Tconfirmreplacedialog::Place() {
  // The frame counts: its bottom edge is what must stay clear of the line.
  const QRect frame = frameGeometry(), inner = geometry();
  // Before the window exists, or while the window manager has not yet given it a frame (frame
  // equals inner), the usual frame margins are assumed.
  const QMargins m = (testAttribute(Qt::WA_WState_Created) && frame != inner)
                         ? QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                                    frame.right() - inner.right(), frame.bottom() - inner.bottom())
                         : Usualframe();
  const QSize outer = size().grownBy(m);
  // QRect::bottom is inclusive, so bottom + 1 is the first pixel row below the match.
  move(Confirmplacement(outer, visible_, match_.left(), match_.top(), match_.bottom() + 1));
}

void Tconfirmreplacedialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  Place();  // now the window manager's frame is known
}

// Returns the exec result, one of the enum values or 0 when the dialog is closed.
int Tconfirmreplacedialog::Ask(const std::string& search, const QRect& visible, const QRect& match) {
  Prepare(search, visible, match);
  return exec();
}

// ---------------------------------------------------------------- TFindreplace

TFindreplace::TFindreplace(QPlainTextEdit* editor, bool search_only)
    : QObject(editor), Options(Ttextreplacedialog::Savedoptions()), target_(editor), search_only_(search_only) {}

// The editor becomes the object's parent, so the object is deleted with the editor. Savedoptions
// never sets the replace bits.
TFindreplace::TFindreplace(QTextEdit* editor, bool search_only)
    : QObject(editor), Options(Ttextreplacedialog::Savedoptions()), target_(editor), search_only_(search_only) {}

void TFindreplace::Suchen() { Dialog(false); }

// In a search-only editor, replace falls back to plain find.
void TFindreplace::Ersetzen() { Dialog(!search_only_); }

// With no earlier search this opens the find dialog. Otherwise it repeats the search with the
// stored texts and the current Options, without showing the dialog.
void TFindreplace::Weitersuchen() {
  if (search_.empty()) {
    Suchen();
    return;
  }
  Run();
}

void TFindreplace::Dialog(bool replace) {
  Ttextreplacedialog& d = Textreplacedialog();
  if (search_only_) Options &= ~(kReplace | kReplaceall | kPrompt);
  // The search text is pre-filled only for whole-text searches.
  if (Options & kWholetext) {
    // Searching the whole text starts with what the user points at.
    const QTextCursor c = target_.Cursor();
    QString text = c.selectedText();
    // Qt reports line breaks in selectedText as separator characters, so a selection that crosses
    // lines is not used; the word under the caret is taken instead. When both are empty, the
    // dialog keeps its previous text.
    if (text.isEmpty() || text.contains(QChar(QChar::ParagraphSeparator)) ||
        text.contains(QChar(QChar::LineSeparator))) {
      QTextCursor w(c);
      w.clearSelection();
      w.select(QTextCursor::WordUnderCursor);
      text = w.selectedText();
    }
    if (!text.isEmpty()) d.SetSearchtext(FromQ(text));
  }
  // The byte read back replaces Options even on Cancel, so changed options stay in effect for this
  // editor.
  Options = replace ? d.ShowReplace(Options) : d.ShowFind(Options);
  // A cancelled run or an empty search leaves the stored texts untouched.
  if (d.result() != QDialog::Accepted || d.Searchtext().empty()) return;
  search_ = d.Searchtext();
  replacement_ = d.Replacetext();
  regular_ = d.Regularexpression();
  Run();
  Options &= ~kWholetext;  // the next search goes on from the caret
}

void TFindreplace::Run() {
  uint8_t o = Options;
  if (search_only_) o &= ~(kReplace | kReplaceall | kPrompt);
  std::unique_ptr<Tconfirmreplacedialog> confirm;  // lives for this run only
  auto ask = [&](const std::string& found, const std::string& with) {
    if (found == with) return TReplaceanswer::Skip;  // nothing would change
    // A set Confirm callback overrides the dialog. It receives the search text, not the found
    // text.
    if (Confirm) return Confirm(search_, target_);
    // Created lazily, parented to the editor's window, and reused for every prompt of this run.
    if (!confirm) confirm = std::make_unique<Tconfirmreplacedialog>(target_.Widget()->window());
    // Searchreplace puts the cursor on the match before prompting, so the cursor rectangle marks
    // the match. A result of 0 (dialog closed) falls to the default and cancels.
    switch (confirm->Ask(search_, target_.Visiblerect(), target_.Screenrect(target_.Cursor()))) {
      case Tconfirmreplacedialog::Yes: return TReplaceanswer::Replace;
      case Tconfirmreplacedialog::No: return TReplaceanswer::Skip;
      case Tconfirmreplacedialog::All: return TReplaceanswer::ReplaceAll;
      default: return TReplaceanswer::Cancel;
    }
  };
  const TSearchresult r = Searchreplace(target_, search_, replacement_, o, regular_, ask);
  // For an invalid expression the caret stays where it was.
  if (r.Badexpression) {
    Beep();
    Showstatus("Fehlerhafter regul\xE4rer Ausdruck: " + search_);
    return;
  }
  // Collapses the selection to its edge in the search direction. Forwards, a selection from 10 to
  // 15 leaves the caret at 15.
  if (r.Found == 0) {
    Beep();
    QTextCursor c = target_.Cursor();
    c.setPosition((o & kBackwards) ? c.selectionStart() : c.selectionEnd());
    target_.SetCursor(c);
  }
}

// The returned object is owned by the editor through its QObject parent.
TFindreplace* Attachfindreplace(QPlainTextEdit* editor, bool search_only) {
  return new TFindreplace(editor, search_only);
}

TFindreplace* Attachfindreplace(QTextEdit* editor, bool search_only) {
  return new TFindreplace(editor, search_only);
}

}  // namespace quill
