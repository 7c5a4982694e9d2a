/*
 * Tests plain find and replace on Qt editors, the placement rule of the confirmation window, and
 * the find-and-replace dialog with its option bits, histories and stored settings. Searchreplace
 * is called directly with a target wrapping an editor, a search text, a replacement and an option
 * byte. The dialog tests answer modal windows through WhenModal, armed before the call that opens
 * them, since that call blocks until the window closes. Each Fixture points the settings at a
 * fresh temporary directory, installs a new dialog and counts beeps, and its destructor clears the
 * dialog and the beep hook again.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextBrowser>
#include <QTimer>

#include "config/inifile.h"
#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/listwindows.h"
#include "widgets/textreplacedialog.h"
#include "widgets/texteditor.h"
#include "widgets/textsearch.h"
#include "whenmodal.h"

using namespace quill;
using namespace quill::searchbits;
using quill::test::WhenModal;

namespace {

// mkdtemp fills in the X's in place, so the template must be a writable array.
std::string TempDir() {
  char tmpl[] = "/tmp/quill-find-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// A settings directory of its own, a fresh find dialog and beeps counted.
struct Fixture {
  std::string dir = TempDir();
  int beeps = 0;
  Fixture() {
    Paths().Datadirectory = dir;
    Paths().Settingsfile = dir + "quillpost.ini";
    // The paths are set first, so the dialog installed here reads and writes its settings and
    // history files in this test's directory.
    SetTextreplacedialog(new Ttextreplacedialog);
    // Counting replaces the real beep, so the tests can check how often nothing was found.
    Beephook() = [this]() { ++beeps; };
  }
  ~Fixture() {
    SetTextreplacedialog(nullptr);
    Beephook() = nullptr;
  }
};


template <typename T>
void Click(T* d, const char* button) {
  // Buttons are found by object name; the template keyword is needed because d has a dependent
  // type.
  d->template findChild<QPushButton*>(QString::fromUtf8(button))->click();
}

void Screenshot(QWidget* w, const char* name) {
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  EXPECT_TRUE(w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/") + QString::fromUtf8(name) +
                             QStringLiteral(".png")));
}

// A selection as start and length, comparable and printable so gtest can show a mismatch.
struct Selected {
  int start, length;
  bool operator==(const Selected&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Selected& s) { return o << s.start << "+" << s.length; }

Selected Selection(const QPlainTextEdit& e) {
  const QTextCursor c = e.textCursor();
  // selectionStart and selectionEnd are ordered whichever way the selection was made, so a
  // backward selection gives the same value as a forward one.
  return {c.selectionStart(), c.selectionEnd() - c.selectionStart()};
}

}  // namespace

TEST(Textsearch, FindsWithEveryOption) {
  // "Haus haus Hausmaus\nHAUS maus" — positions: line 2 starts at 19.
  const std::string text = "Haus haus Hausmaus\nHAUS maus";
  struct Case {
    const char* what;
    int caret, anchor;  // selection anchor..caret
    const char* search;
    uint8_t options;
    bool regular;
    Selected expected;  // length 0 with start -1: nothing found
  };
  // Matches lie at 0 "Haus", 5 "haus", 10 "Haus" inside "Hausmaus" with "maus" at 14, and 24
  // "maus"; e.g. "whole words" from 6 skips the word starting at 10 and takes "HAUS" at 19, and
  // "[mh]aus\b" with match case skips "Haus" at 0.
  const Case cases[] = {
      {"from the caret", 1, 1, "haus", 0, false, {5, 4}},
      {"match case", 0, 0, "HAUS", kMatchcase, false, {19, 4}},
      {"ignoring case", 1, 1, "HAUS", 0, false, {5, 4}},
      {"whole words skip Hausmaus", 6, 6, "haus", kWholewords, false, {19, 4}},
      {"part of a word", 6, 6, "haus", 0, false, {10, 4}},
      {"backwards from the caret", 14, 14, "haus", kBackwards, false, {10, 4}},
      {"backwards past a selected match", 14, 10, "haus", kBackwards, false, {5, 4}},
      {"whole text ignores the caret", 20, 20, "haus", kWholetext, false, {0, 4}},
      {"whole text backwards starts at the end", 0, 0, "haus", kWholetext | kBackwards, false, {19, 4}},
      {"selection only", 10, 24, "maus", kSelectiononly, false, {14, 4}},
      {"selection only, nothing inside", 0, 9, "maus", kSelectiononly, false, {-1, 0}},
      {"regular expression", 0, 0, "[mh]aus\\b", kMatchcase, true, {5, 4}},
      {"regular expression, whole words", 6, 6, "h?aus", kWholewords, true, {19, 4}},
      {"nothing after the caret", 20, 20, "Haus", kMatchcase, false, {-1, 0}},
      {"a selected match moves on", 5, 9, "haus", 0, false, {10, 4}},
  };
  QPlainTextEdit e;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e.setPlainText(ToQ(text));
    QTextCursor cur(e.document());
    cur.setPosition(c.anchor);
    cur.setPosition(c.caret, QTextCursor::KeepAnchor);
    e.setTextCursor(cur);
    const Selected before = Selection(e);
    // A selection that already holds a match is passed in the search direction: forward from 5..9
    // gives 10, backward from 10..14 gives 5.
    const TSearchresult r = Searchreplace(TSearchtarget(&e), c.search, "", c.options, c.regular);
    // Start -1 marks a case with no match: Found is 0 and the selection must stay as it was.
    if (c.expected.start < 0) {
      EXPECT_EQ(r.Found, 0);
      EXPECT_EQ(Selection(e), before);  // left as it was
    } else {
      EXPECT_EQ(r.Found, 1);
      EXPECT_EQ(Selection(e), c.expected);
    }
    // Without kReplace the text is never changed.
    EXPECT_EQ(FromQ(e.toPlainText()), text);
  }
  e.setPlainText(QStringLiteral("abc"));
  // An unbalanced parenthesis does not compile as a pattern, which is reported through
  // Badexpression rather than as a plain miss.
  EXPECT_TRUE(Searchreplace(TSearchtarget(&e), "(unclosed", "", 0, true).Badexpression);
}

TEST(Textsearch, ReplacesWithAndWithoutRegularExpressions) {
  struct Case {
    const char* what;
    std::string text, search, replacement;
    uint8_t options;
    bool regular;
    std::string expected;
    int replaced;
  };
  // Every case uses kWholetext, so the caret position plays no part; the search continues after
  // each inserted replacement, which is why "abab" is not matched again and the count stays 2.
  const Case cases[] = {
      {"replace replaces the next one only", "a-a-a", "a", "bb", kReplace | kWholetext, false, "bb-a-a", 1},
      {"replace all", "a-a-a", "a", "bb", kReplace | kReplaceall | kWholetext, false, "bb-bb-bb", 3},
      {"a replacement holding the text is not replaced again", "ab ab", "ab", "abab",
       kReplace | kReplaceall | kWholetext, false, "abab abab", 2},
      {"backwards", "a-a-a", "a", "bb", kReplace | kReplaceall | kWholetext | kBackwards, false, "bb-bb-bb", 3},
      {"groups", "anna@beispiel bert@test", "(\\w+)@(\\w+)", "\\2 bei \\1", kReplace | kReplaceall | kWholetext,
       true, "beispiel bei anna test bei bert", 2},
      {"quoting every line with an empty match", "eins\n\nzwei", "^", "> ", kReplace | kReplaceall | kWholetext,
       true, "> eins\n> \n> zwei", 3},
      {"an empty match inside lines ends", "ab", "x*", "-", kReplace | kReplaceall | kWholetext, true, "-a-b-", 3},
      {"umlauts, case ignored", "\xC4rger \xE4rger", "\xE4rger", "Freude", kReplace | kReplaceall | kWholetext,
       false, "Freude Freude", 2},
      {"backslashes and line breaks", "a b", " ", "\\\\\\n", kReplace | kReplaceall | kWholetext, true,
       "a\\\nb", 1},
  };
  QPlainTextEdit e;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e.setPlainText(ToQ(c.text));
    // With the undo stack cleared, the single undo below must restore exactly this case's text.
    e.document()->clearUndoRedoStacks();
    // For "x*" on "ab" the empty matches at 0, 1 and 2 each get one "-", giving "-a-b-" and 3; in
    // the last case the replacement reads backslash, backslash, backslash, n, which gives one
    // literal backslash and a line break.
    const TSearchresult r = Searchreplace(TSearchtarget(&e), c.search, c.replacement, c.options, c.regular);
    EXPECT_EQ(FromQ(e.toPlainText()), c.expected);
    EXPECT_EQ(r.Replaced, c.replaced);
    e.undo();  // every replacement of the run goes in one step
    EXPECT_EQ(FromQ(e.toPlainText()), c.text);
  }
}

TEST(Textsearch, ReplaceInSelectionStaysInsideIt) {
  QPlainTextEdit e;
  e.setPlainText(QStringLiteral("x x [x x] x"));
  QTextCursor c(e.document());
  c.setPosition(4);
  c.setPosition(9, QTextCursor::KeepAnchor);
  e.setTextCursor(c);
  // The selection 4..9 covers "[x x]"; both inner x become "yyy", and although each one lengthens
  // the text by two, the x after the bracket stays outside the range.
  Searchreplace(TSearchtarget(&e), "x", "yyy", kReplace | kReplaceall | kSelectiononly, false);
  EXPECT_EQ(e.toPlainText(), QStringLiteral("x x [yyy yyy] x"));
}

TEST(Confirmreplace, PlacedNextToTheMatch) {
  const QRect editor(100, 100, 600, 300);  // upper two thirds end at y 300
  const QSize dialog(200, 80);
  struct Case {
    const char* what;
    QSize size;
    int x, top, bottom;
    QPoint expected;
  };
  // With a dialog of 200x80: below a match means bottom 135 + 4 = 139; a match at top 300 already
  // counts as lower, giving 300 - 80 - 4 = 216; x 650 + 200 passes the right edge 700, so x = 500;
  // a window as wide or wider is centred, 100 + (600 - 700) / 2 = 50.
  const Case cases[] = {
      {"below a match high up", dialog, 150, 120, 135, {150, 139}},
      {"above a match in the lower third", dialog, 150, 300, 315, {150, 216}},
      {"at the right edge it is moved left", dialog, 650, 120, 135, {500, 139}},
      {"as wide as the editor: centred", QSize(600, 80), 650, 120, 135, {100, 139}},
      {"wider: centred", QSize(700, 80), 400, 120, 135, {50, 139}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Confirmplacement(c.size, editor, c.x, c.top, c.bottom), c.expected);
  }
}

TEST(Textreplacedialog, OptionByteThroughTheControls) {
  Fixture fx;
  // ShowFind and ShowReplace take the option byte the controls start from and return the byte the
  // closed dialog stands for.
  Ttextreplacedialog& d = Textreplacedialog();
  // ShowFind clears bits 5 to 7 and shows no replacement controls.
  WhenModal<Ttextreplacedialog>([](Ttextreplacedialog* d) {
    EXPECT_TRUE(d->ersetztext->isHidden());
    EXPECT_TRUE(d->prompt->isHidden());
    EXPECT_TRUE(d->allesersetzen->isHidden());
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Text suchen"));
    EXPECT_TRUE(d->vomcursor->isChecked());
    EXPECT_TRUE(d->nachoben->isChecked());
    Screenshot(d, "textreplacedialog-find");
    d->reject();
  });
  // Without kWholetext on the way in, "vom Cursor" starts checked; even a rejected dialog returns
  // the options, here the four search flags that remain.
  EXPECT_EQ(d.ShowFind(0xFF & ~kWholetext), kMatchcase | kWholewords | kBackwards | kSelectiononly);
  // ShowReplace sets bit 5; every control maps to its bit.
  WhenModal<Ttextreplacedialog>([](Ttextreplacedialog* d) {
    EXPECT_FALSE(d->ersetztext->isHidden());
    EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Text suchen und ersetzen"));
    EXPECT_FALSE(d->vomcursor->isChecked());
    EXPECT_TRUE(d->prompt->isChecked());
    d->suchtext->setEditText(QStringLiteral("Gruss"));
    d->ersetztext->setEditText(QString::fromUtf8("Gruß"));
    d->regulaer->setChecked(true);
    Screenshot(d, "textreplacedialog-replace");
    d->accept();
  });
  // kWholetext leaves "vom Cursor" unchecked and kPrompt checks the prompt box; ShowReplace adds
  // kReplace to what comes back.
  EXPECT_EQ(d.ShowReplace(kWholetext | kPrompt), kReplace | kWholetext | kPrompt);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  // The replacement typed as UTF-8 comes back in the program's own text form.
  EXPECT_EQ(d.Replacetext(), "Gru\xDF");
  EXPECT_TRUE(d.Regularexpression());
  // Unchecking "Vom Cursor aus" gives bit 3.
  WhenModal<Ttextreplacedialog>([](Ttextreplacedialog* d) {
    d->vomcursor->setChecked(false);
    d->accept();
  });
  // Starting from 0, only the unchecked "vom Cursor" box changes the result, giving kWholetext
  // alone.
  EXPECT_EQ(d.ShowFind(0), kWholetext);
}

TEST(Textreplacedialog, HistoriesAndSettingsAtEveryClose) {
  Fixture fx;
  Ttextreplacedialog* d = &Textreplacedialog();
  EXPECT_TRUE(FileExists(fx.dir + "quillpost.suchen"));  // created empty when missing
  EXPECT_TRUE(FileExists(fx.dir + "quillpost.ersetzen"));
  // The repeated "eins" is not added a second time, so the history and its file end as "eins" then
  // "zwei", each line ending in CR LF.
  for (const char* text : {"eins", "zwei", "eins"}) {
    WhenModal<Ttextreplacedialog>([text](Ttextreplacedialog* d) {
      d->suchtext->setEditText(QString::fromUtf8(text));
      Click(d, "ok");
    });
    d->ShowFind(0);
  }
  EXPECT_EQ(d->Searchhistory(), (std::vector<std::string>{"eins", "zwei"}));
  std::string data;
  ASSERT_TRUE(ReadWholeFile(fx.dir + "quillpost.suchen", data));
  EXPECT_EQ(data, "eins\r\nzwei\r\n");

  // Cancel still writes the options and texts.
  WhenModal<Ttextreplacedialog>([](Ttextreplacedialog* d) {
    d->suchtext->setEditText(QString::fromUtf8("Grüße"));
    d->schreibweise->setChecked(true);
    d->nurselektion->setChecked(true);
    d->nachoben->setChecked(true);
    Click(d, "abbrechen");
  });
  d->ShowFind(0);
  EXPECT_EQ(d->result(), QDialog::Rejected);
  TIniFile ini(Paths().Settingsfile);
  EXPECT_TRUE(ini.ReadBool("Suchdialog", "Schreibweise", false));
  EXPECT_TRUE(ini.ReadBool("Suchdialog", "Nur Selektion", false));
  // VomCursor reads true without being touched, since ShowFind(0) carries no kWholetext.
  EXPECT_TRUE(ini.ReadBool("Suchdialog", "VomCursor", false));
  // The checked "nach oben" box is stored as direction 1.
  EXPECT_EQ(ini.ReadInteger("Suchdialog", "Richtung", 0), 1);
  EXPECT_EQ(ini.ReadString("Suchdialog", "Suchtext", ""), "Gr\xFC\xDF" "e");
  EXPECT_EQ(d->Searchhistory().size(), 2u);  // cancel adds nothing

  // The next run starts where this one stopped.
  SetTextreplacedialog(new Ttextreplacedialog);
  d = &Textreplacedialog();
  EXPECT_EQ(d->Searchtext(), "Gr\xFC\xDF" "e");
  EXPECT_EQ(d->Searchhistory(), (std::vector<std::string>{"eins", "zwei"}));
  // These are exactly the three boxes checked before the cancel; kWholetext is absent because "vom
  // Cursor" stayed checked.
  EXPECT_EQ(d->Options(), kMatchcase | kSelectiononly | kBackwards);
}

TEST(Findreplace, PromptAnsweredWithEachButton) {
  Fixture fx;
  QPlainTextEdit e;
  e.resize(500, 300);
  e.show();
  e.setPlainText(QStringLiteral("eins zwei eins zwei eins eins"));
  TFindreplace* f = Attachfindreplace(&e, false);
  // Nein, Ja, Abbrechen: the second one only is replaced.
  auto answers = std::make_shared<std::vector<const char*>>(std::vector<const char*>{"nein", "ja", "abbrechen"});
  std::function<void()> next;
  auto seen = std::make_shared<std::vector<std::string>>();
  // Each confirmation window needs its own watcher armed before it opens, so while one is
  // answered, next() arms the watcher for the following window before the click closes the current
  // one.
  next = [answers, seen, &next]() {
    WhenModal<Tconfirmreplacedialog>([answers, seen, &next](Tconfirmreplacedialog* d) {
      seen->push_back(FromQ(d->frage->text()));
      const char* a = answers->front();
      answers->erase(answers->begin());
      if (!answers->empty()) next();
      Click(d, a);
    });
  };
  // The first confirmation watcher is armed before OK is pressed, since replacing begins once the
  // find dialog has closed.
  WhenModal<Ttextreplacedialog>([&next](Ttextreplacedialog* d) {
    d->suchtext->setEditText(QStringLiteral("eins"));
    d->ersetztext->setEditText(QStringLiteral("drei"));
    d->vomcursor->setChecked(false);
    d->prompt->setChecked(true);
    d->allesersetzen->setChecked(true);
    next();
    Click(d, "ok");
  });
  f->Ersetzen();
  // With "vom Cursor" off the whole text is searched from the start: the first "eins" is declined,
  // the second replaced, and cancel stops before the third.
  EXPECT_EQ(e.toPlainText(), QStringLiteral("eins zwei drei zwei eins eins"));
  ASSERT_EQ(seen->size(), 3u);
  EXPECT_EQ((*seen)[0], "Dieses Vorkommen von \"eins\" ersetzen ?");
  EXPECT_EQ(f->Options & kWholetext, 0);  // the next search goes on from the caret

  // "Alle" replaces this one and the rest without asking again.
  *answers = {"alle"};
  seen->clear();
  e.moveCursor(QTextCursor::Start);
  next();
  f->Weitersuchen();
  EXPECT_EQ(e.toPlainText(), QStringLiteral("drei zwei drei zwei drei drei"));
  EXPECT_EQ(seen->size(), 1u);
  EXPECT_EQ(fx.beeps, 0);

  // Nothing left: a beep, and the selection collapses to its end.
  QTextCursor c(e.document());
  c.setPosition(0);
  // Selecting 0..4 ("drei") and finding nothing must leave the caret at 4, the selection's end.
  c.setPosition(4, QTextCursor::KeepAnchor);
  e.setTextCursor(c);
  f->Weitersuchen();
  EXPECT_EQ(fx.beeps, 1);
  EXPECT_FALSE(e.textCursor().hasSelection());
  EXPECT_EQ(e.textCursor().position(), 4);
}

TEST(Findreplace, SearchOnlyEditorsNeverReplace) {
  Fixture fx;
  QTextBrowser view;  // the HTML view's kind of editor
  view.setHtml(QStringLiteral("<p>Ein <b>Angebot</b> f&uuml;r Sie</p><p>Noch ein Angebot</p>"));
  TFindreplace* f = Attachfindreplace(&view, true);
  // Replace bits set on purpose: an editor attached as search-only must hide the replacement field
  // and only select.
  f->Options = kReplace | kReplaceall | kWholetext;
  WhenModal<Ttextreplacedialog>([](Ttextreplacedialog* d) {
    EXPECT_TRUE(d->ersetztext->isHidden());
    d->suchtext->setEditText(QStringLiteral("angebot"));
    d->ersetztext->setEditText(QStringLiteral("X"));
    Click(d, "ok");
  });
  f->Ersetzen();
  // Case is ignored and the markup plays no part: the bold word is selected as plain text.
  EXPECT_EQ(view.textCursor().selectedText(), QStringLiteral("Angebot"));
  f->Weitersuchen();
  // Weitersuchen moves on to the occurrence in the second paragraph, and the "X" typed as a
  // replacement never reaches the text.
  EXPECT_EQ(view.textCursor().selectionStart(), view.toPlainText().lastIndexOf(QStringLiteral("Angebot")));
  EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("X")));
  EXPECT_EQ(fx.beeps, 0);
}

TEST(Findreplace, ListEditorSearchesWithTheFindDialog) {
  Fixture fx;
  Teingabeform d;
  d.Setlines({"spam", "Gewinn", "werbung", "gewinnspiel"});
  d.show();
  // Searching the whole text starts with the word at the caret.
  d.zeilen->SetCaret(1, 2);
  d.finder->Options = kWholetext;
  WhenModal<Ttextreplacedialog>([](Ttextreplacedialog* t) {
    EXPECT_EQ(t->suchtext->currentText(), QStringLiteral("Gewinn"));
    Click(t, "ok");
  });
  d.Suchen();
  EXPECT_EQ(d.zeilen->Caretline(), 1);
  EXPECT_EQ(d.zeilen->Selectedtext(), "Gewinn");
  d.finder->Weitersuchen();
  EXPECT_EQ(d.zeilen->Caretline(), 3);
  EXPECT_EQ(d.zeilen->Selectedtext(), "gewinn");
  d.finder->Weitersuchen();
  EXPECT_EQ(fx.beeps, 1);
  // Searching never changes the lines.
  EXPECT_EQ(d.Lines(), (std::vector<std::string>{"spam", "Gewinn", "werbung", "gewinnspiel"}));
  d.accept();
}

TEST(Findreplace, ConfirmationGoesAboveAMatchInTheLowerThird) {
  Fixture fx;
  QPlainTextEdit e;
  e.resize(600, 400);
  e.show();
  QString text;
  for (int i = 0; i < 40; ++i) text += QStringLiteral("Zeile %1\n").arg(i);
  e.setPlainText(text + QStringLiteral("Ende"));
  TFindreplace* f = Attachfindreplace(&e, false);
  f->Options = kReplace | kPrompt;
  QRect dialog, line;
  WhenModal<Ttextreplacedialog>([&](Ttextreplacedialog* d) {
    d->suchtext->setEditText(QStringLiteral("Ende"));
    d->ersetztext->setEditText(QStringLiteral("Schluss"));
    // This watcher is armed from inside the find dialog's handler; it records the window frame and
    // the match rectangle while the confirmation is up.
    WhenModal<Tconfirmreplacedialog>([&](Tconfirmreplacedialog* c) {
      dialog = c->frameGeometry();
      line = TSearchtarget(&e).Screenrect(e.textCursor());
      Screenshot(c, "confirmreplacedialog");
      Click(c, "ja");
    });
    Click(d, "ok");
  });
  f->Ersetzen();
  const QRect visible = TSearchtarget(&e).Visiblerect();
  EXPECT_GT(line.bottom(), visible.top() + visible.height() * 2 / 3);  // scrolled into the lower third
  // The frame ends 4 pixels above the match line, as in the "above" case of Confirmplacement (top
  // 300 gives 216 for a window 80 high).
  EXPECT_EQ(dialog.bottom() + 1, line.top() - 4);
  EXPECT_TRUE(e.toPlainText().endsWith(QStringLiteral("Schluss")));
}
