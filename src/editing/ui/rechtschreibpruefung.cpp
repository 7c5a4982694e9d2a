/*
 * A modal spell-check dialog over an editable copy of text lines. Checklines loads the lines into
 * the editor, runs the dialog and returns the edited lines. Pruefen walks the words from the
 * caret, asks a speller that exists only during the walk, and for each unknown word offers a
 * pop-up of fixed actions plus numbered suggestions. The menus list installed dictionaries (the
 * checked one is the language), show that language's Aspell settings, and open Aspell's
 * configuration and word-list files in editor windows. One shared instance is made on first use.
 */
#include "editing/ui/rechtschreibpruefung.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>

#include "editing/aspell.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "platform/text.h"
#include "widgets/dialogs.h"
#include "widgets/listfont.h"
#include "widgets/placement.h"
#include "widgets/textsearch.h"
#include "widgets/textwindows.h"

namespace quill {

namespace {

// Property under which a suggestion action carries its bare text, without the "&n " prefix of its
// caption.
const char* const kSuggestion = "quillSuggestion";

// The pop-up's fixed items: tag, caption, shown.
struct TFixeditem {
  // What Ask returns and Pruefen switches on. Fixed tags stay below 100; suggestions use 100 + n.
  int tag;
  const char* caption;
  bool shown;
};
// Items that are not shown are also disabled, so the pop-up cannot return 3, 4 or 7. Tag 1 falls
// to Pruefen's default branch, which just moves on.
const TFixeditem kFixeditems[] = {
    {1, "Überspingen", true},     {2, "Alle überspringen", true},
    {3, "Ersetzen", false},       {4, "Alle Ersetzen", false},
    {5, "Hinzufügen", true},      {6, "In Kleinbuchstaben hinzufügen", true},
    {7, "Abbrechen", false},      {8, "Ende", true},
};

// A letter of a word, judged on its Windows-1252 byte.
bool Letter(QChar c) {
  // Characters with no Windows-1252 byte (b negative) and surrogate halves never count as letters,
  // so a word ends at them.
  const int b = UnicodeToCp1252(c.unicode());
  return b >= 0 && !c.isSurrogate() && spell::Isletter(static_cast<unsigned char>(b));
}

// The same walk as spell::Nextword, but over QString positions, which are the offsets the document
// cursor uses within a block.
bool Nextword(const QString& line, int from, int& start, int& end) {
  int i = from;
  while (i < line.size() && !Letter(line.at(i))) ++i;
  if (i >= line.size()) return false;
  start = i;
  while (i < line.size() && Letter(line.at(i))) ++i;
  end = i;
  return true;
}

// A dismissed pop-up gives a null action and therefore tag 0, which ends the check.
int Tag(const QAction* a) { return a ? a->data().toInt() : 0; }

}  // namespace

// QProcess searches the path for this name. It is returned by reference, so the name can be
// changed.
std::string& Trechtschreibpruefungform::Aspellprogram() {
  static std::string program = "aspell";
  return program;
}

Trechtschreibpruefungform::Trechtschreibpruefungform(QWidget* parent) : QDialog(parent) {
  setObjectName(Utf8("rechtschreibpruefungform"));
  setWindowTitle(Utf8("Rechtschreibprüfung"));
  resize(640, 460);
  editor = new QTextEdit(this);
  editor->setObjectName(Utf8("editor"));
  editor->setAcceptRichText(false);
  editor->setFont(Listqfont());
  statusbar = new QStatusBar(this);
  statusbar->setObjectName(Utf8("statusbar"));
  statusbar->setSizeGripEnabled(false);

  auto* bar = new QMenuBar(this);
  datei = bar->addMenu(Utf8("&Datei"));
  pruefen = datei->addAction(Utf8("&Prüfen"), this, &Trechtschreibpruefungform::Pruefen);
  datei->addAction(Utf8("&Beenden"), this, &QDialog::accept);
  QMenu* optionen = bar->addMenu(Utf8("&Optionen"));
  woerterbuecher = optionen->addMenu(Utf8("&Wörterbücher"));
  einstellungen = optionen->addMenu(Utf8("&Einstellungen"));
  einstellungen->setToolTipsVisible(true);
  editieren = optionen->addMenu(Utf8("&Editieren"));
  // tag indexes the keys table in Editieren: 0 conf-path, 1 per-conf-path, 2 personal-path, 3
  // repl-path.
  const struct {
    const char* caption;
    int tag;
  } files[] = {{"Persönliches Wörterbuch", 2},
               {"Persönliches Ersetzwörterbuch", 3},
               {"Persönliche aspell.conf", 1},
               {"Globale aspell.conf", 0}};
  for (const auto& f : files) {
    QAction* a = editieren->addAction(Utf8(f.caption));
    a->setData(f.tag);
    connect(a, &QAction::triggered, this, [this, tag = f.tag]() { Editieren(tag); });
  }
  editieren->addAction(Utf8("Neue aspell.conf erstellen"), this, &Trechtschreibpruefungform::Neueaspellconf);

  popup = new QMenu(this);
  popup->setObjectName(Utf8("popup"));
  title_ = popup->addAction(Utf8("Wort"));
  // Shows the word, but cannot be chosen.
  title_->setEnabled(false);
  for (const TFixeditem& f : kFixeditems) {
    QAction* a = popup->addAction(Utf8(f.caption));
    a->setData(f.tag);
    a->setVisible(f.shown);
    a->setEnabled(f.shown);
    tagged_.push_back(a);
  }

  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  lay->setMenuBar(bar);
  lay->addWidget(editor, 1);
  lay->addWidget(statusbar);

  // Creation: the library, the dictionaries, the language.
  if (spell::LoadSpellingLibrary()) {
    // The order matters: Applylanguage reads the entry Filldictionaries has just checked. With no
    // dictionary installed nothing is checked, the language is empty, and checking stays off.
    Filldictionaries();
    Applylanguage();
    SpellingAvailable = !Selectedlanguage().empty();
  }
  pruefen->setEnabled(SpellingAvailable);
}

Trechtschreibpruefungform::~Trechtschreibpruefungform() = default;

void Trechtschreibpruefungform::Filldictionaries() {
  woerterbuecher->clear();
  dictgroup_ = new QActionGroup(this);
  dictgroup_->setExclusive(true);
  for (const spell::TDictionary& d : spell::Installeddictionaries()) {
    QAction* a = woerterbuecher->addAction(ToQ(d.Name));
    a->setCheckable(true);
    // Only the first dictionary starts checked, because the group is still empty at that point.
    a->setChecked(dictgroup_->actions().isEmpty());
    dictgroup_->addAction(a);
    connect(a, &QAction::triggered, this, &Trechtschreibpruefungform::Applylanguage);
  }
}

std::string Trechtschreibpruefungform::Selectedlanguage() const {
  for (QAction* a : woerterbuecher->actions()) {
    if (!a->isChecked()) continue;
    const std::string caption = FromQ(a->text());
    // The language is the caption up to the first space, so "de_DE x" gives "de_DE". A caption
    // without a space is used whole, because find gives npos.
    return caption.substr(0, caption.find(' '));
  }
  return "";
}

void Trechtschreibpruefungform::Applylanguage() { Fillsettings(Selectedlanguage()); }

void Trechtschreibpruefungform::Fillsettings(const std::string& lang) {
  einstellungen->clear();
  for (const spell::TConfigentry& e : spell::Configentries(lang)) {
    // Cut to 64 bytes so long values keep the menu narrow; the full description goes into both
    // tips.
    QAction* a = einstellungen->addAction(ToQ((e.Name + "=" + e.Value).substr(0, 64)));
    a->setStatusTip(ToQ(e.Description));
    a->setToolTip(ToQ(e.Description));
  }
}

std::vector<std::string> Trechtschreibpruefungform::Lines() const {
  std::vector<std::string> out;
  // One string per text block, i.e. per paragraph as the editor splits it.
  for (QTextBlock b = editor->document()->begin(); b.isValid(); b = b.next()) out.push_back(FromQ(b.text()));
  return out;
}

void Trechtschreibpruefungform::SetLines(const std::vector<std::string>& lines) {
  QString all;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Joining with '\n' makes each line one block, so an unedited check gives back the same number
    // of lines.
    if (i) all += QLatin1Char('\n');
    all += ToQ(lines[i]);
  }
  editor->setPlainText(all);
}

std::vector<std::string> Trechtschreibpruefungform::Checklines(const std::vector<std::string>& lines) {
  SetLines(lines);
  // Blocks until the dialog closes. Replacements made meanwhile are in the returned lines.
  exec();
  return Lines();
}

// The red mark is an extra selection and leaves the document text as it is. Unmark clears it with
// an empty list.
void Trechtschreibpruefungform::Mark(int position, int length) {
  QTextEdit::ExtraSelection s;
  s.cursor = QTextCursor(editor->document());
  s.cursor.setPosition(position);
  s.cursor.setPosition(position + length, QTextCursor::KeepAnchor);
  s.format.setForeground(QColor(Qt::red));
  editor->setExtraSelections({s});
}

void Trechtschreibpruefungform::Unmark() { editor->setExtraSelections({}); }

int Trechtschreibpruefungform::Ask(const std::string& word, std::string& suggestion) {
  // Drops the previous word's entries (tags 100 and above). Deleting a "&More..." menu also takes
  // the suggestion actions created in it.
  for (QAction* a : popup->actions()) {
    if (Tag(a) < 100) continue;
    popup->removeAction(a);
    if (a->menu()) a->menu()->deleteLater();  // the nested "&More..." menus go with it
    else a->deleteLater();
  }
  title_->setText(ToQ(" = " + word + " = "));
  QMenu* into = popup;
  const std::vector<std::string> suggestions = speller_->Suggest(word);
  // Example with 25 suggestions: 1 to 9 go in the top menu, 10 to 19 in a "&More..." submenu, and
  // 20 to 25 in a second one nested inside it. Each tenth is labelled &0.
  for (size_t n = 1; n <= suggestions.size(); ++n) {
    if (n % 10 == 0) {
      auto* more = new QMenu(Utf8("&More..."), into);
      more->menuAction()->setData(100);
      into->addMenu(more);
      into = more;
    }
    QAction* a = into->addAction(ToQ("&" + std::to_string(n % 10) + " " + suggestions[n - 1]));
    // Tag 100 + n, so a chosen suggestion always returns more than 100.
    a->setData(static_cast<int>(100 + n));
    a->setProperty(kSuggestion, ToQ(suggestions[n - 1]));
  }
  const QRect frame = frameGeometry();
  // Opens at the dialog's top-right outer corner, beside the window rather than over the text.
  QAction* chosen = popup->exec(QPoint(frame.left() + frame.width(), frame.top()));
  // Fixed items have no kSuggestion property, so for them the suggestion becomes empty.
  if (chosen) suggestion = FromQ(chosen->property(kSuggestion).toString());
  return Tag(chosen);
}

void Trechtschreibpruefungform::Pruefen() {
  // Ignores a call while a check runs (speller_ set) and when no dictionary is available.
  if (speller_ || !SpellingAvailable) return;
  const std::string lang = Selectedlanguage();
  Fillsettings(lang);
  std::string error;
  speller_ = spell::TSpeller::Create(lang, &error);
  if (!speller_) {
    statusbar->showMessage(ToQ(error));  // no message box, but not without a word either
    return;
  }
  QTextDocument* doc = editor->document();
  const QTextCursor caret = editor->textCursor();
  // Begins at the caret. showEvent puts the caret at the start, so a freshly shown dialog checks
  // from the first word.
  QTextBlock block = doc->findBlock(caret.selectionStart());
  int column = caret.selectionStart() - block.position();
  bool ended = false;
  // Also stops when the dialog is hidden, for example after it was closed while the pop-up was
  // open.
  while (!ended && isVisible()) {
    const QString line = block.text();
    int start = 0, end = 0;
    if (!Nextword(line, column, start, end)) {
      // On to the start of the next line as the editor counts it: one
      // paragraph break, whatever line ends the mail text had.
      if (!block.next().isValid()) {
        QTextCursor c(doc);
        c.movePosition(QTextCursor::End);
        editor->setTextCursor(c);
        Beep();
        break;
      }
      block = block.next();
      column = 0;
      continue;
    }
    const std::string word = FromQ(line.mid(start, end - start));
    QTextCursor at(doc);
    at.setPosition(block.position() + start);
    editor->setTextCursor(at);
    editor->ensureCursorVisible();
    statusbar->showMessage(ToQ("\"" + word + "\""));
    // Advanced before asking, so skipping or adding continues after the word.
    column = end;
    if (!speller_->Check(word)) {
      Mark(block.position() + start, end - start);
      std::string suggestion;
      const int choice = Ask(word, suggestion);
      Unmark();
      switch (choice) {
        // 0 is a dismissed pop-up.
        case 0:
        case 7:
        case 8:
          ended = true;
          break;
        case 2:
          // Accepted for the rest of this walk, so later occurrences pass without asking.
          speller_->Addtosession(word);
          break;
        case 5:
          speller_->Addtopersonal(word);
          break;
        case 6:
          // Example: "Haus" is added as "haus".
          speller_->Addtopersonal(spell::Lowercase(word));
          break;
        default:
          // Replaces the word's range in the document, and column moves past the inserted text so
          // it is not checked again. Replacing "Huas" at 4 to 8 with "Haus" sets column to 8.
          if (choice > 100) {
            QTextCursor r(doc);
            r.setPosition(block.position() + start);
            r.setPosition(block.position() + end, QTextCursor::KeepAnchor);
            const QString with = ToQ(suggestion);
            r.insertText(with);
            speller_->Storereplacement(word, suggestion);
            column = start + static_cast<int>(with.size());
          }
          break;
      }
    }
  }
  // The speller is dropped afterwards, so the next Prüfen passes the guard and creates a fresh
  // one.
  Unmark();
  speller_.reset();  // saves the word lists
}

void Trechtschreibpruefungform::Editieren(int tag) {
  static const char* const keys[] = {"conf-path", "per-conf-path", "personal-path", "repl-path"};
  if (tag < 0 || tag > 3) return;
  // The path Aspell reports for the selected language; an empty result opens nothing.
  const std::string path = ProgramPath(spell::Configvalue(Selectedlanguage(), keys[tag]));
  if (path.empty()) return;
  auto* w = new Tmaileditform(this);
  w->setWindowFlag(Qt::Window);
  if (FileExists(path)) {
    // On failure the window is deleted and an error shown. A missing file gets an empty editor
    // whose name is set.
    if (!w->Loadfile(path, false)) {
      delete w;
      Errorbox(this, "Fehler beim Anzeigen von " + path);
      return;
    }
  } else {
    w->Filename = path;  // "&Speichern" creates it
    w->setWindowTitle(ToQ(path));
  }
  // Application-modal so it stays usable above this dialog, which exec runs modally.
  w->setWindowModality(Qt::ApplicationModal);  // above this modal window, and usable
  w->show();
}

void Trechtschreibpruefungform::Neueaspellconf() {
  QProcess p;
  p.start(ToQ(Aspellprogram()), {QStringLiteral("config")});
  // Waits up to 5 s to start and 30 s to finish. A timeout or crash kills the process and shows an
  // error.
  if (!p.waitForStarted(5000) || !p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit) {
    p.kill();
    Errorbox(this, "Das Programm " + Aspellprogram() + " kann nicht ausgef\xFChrt werden.");
    return;
  }
  // The output is read as UTF-8 and converted to program text, then shown in an editor with no
  // file name.
  const std::string out = Utf8ToCp1252(p.readAllStandardOutput().toStdString());
  auto* w = new Tmaileditform(this);
  w->setWindowFlag(Qt::Window);
  w->Setlines(SplitFileLines(out));
  w->setWindowTitle(Utf8("Neue aspell.conf"));
  w->setWindowModality(Qt::ApplicationModal);
  w->show();
}

void Trechtschreibpruefungform::showEvent(QShowEvent* e) {
  // Placement is restored before showing. Afterwards the caret goes to the start, so Prüfen begins
  // at the first word.
  Restorewindowplacement(this);
  QDialog::showEvent(e);
  QTextCursor c(editor->document());
  c.movePosition(QTextCursor::Start);
  editor->setTextCursor(c);
}

void Trechtschreibpruefungform::done(int r) {
  // accept and reject both pass through done, so the placement is saved on every close.
  Savewindowplacement(this);
  QDialog::done(r);
}

namespace {
Trechtschreibpruefungform*& Sharedwindow() {
  // Never freed at exit: a widget must not outlive the application object.
  static Trechtschreibpruefungform* window = nullptr;
  return window;
}
}  // namespace

Trechtschreibpruefungform& Rechtschreibpruefung() {
  // Created on first call, without a parent.
  if (!Sharedwindow()) Sharedwindow() = new Trechtschreibpruefungform;
  return *Sharedwindow();
}

void SetRechtschreibpruefung(Trechtschreibpruefungform* window) {
  // Deletes the current window before taking the given one. Passing null leaves none, so the next
  // Rechtschreibpruefung creates a fresh one.
  delete Sharedwindow();
  Sharedwindow() = window;
}

// The first call creates the window and, with it, loads the library.
bool SpellingAvailable() { return Rechtschreibpruefung().SpellingAvailable; }

}  // namespace quill
