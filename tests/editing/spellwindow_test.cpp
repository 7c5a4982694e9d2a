// The spell-check window with the real libaspell15 and aspell-de.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QStatusBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "config/paths.h"
#include "editing/aspell.h"
#include "editing/ui/rechtschreibpruefung.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "qtmain.h"
#include "widgets/dialogs.h"
#include "widgets/texteditor.h"
#include "widgets/textsearch.h"
#include "widgets/textwindows.h"

using namespace quill;
using Lines = std::vector<std::string>;

namespace {

std::string TempDir() {
  char tmpl[] = "/tmp/quill-spell-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// One pop-up as the user saw it.
struct Seen {
  std::string title;
  int suggestions = 0;  // directly in the pop-up
  std::vector<int> nested;  // suggestions in each "&More..." level
};

// A window on a data and home directory of its own; the pop-up is answered
// by `answer` (a tag to choose, 0 for Escape; -1 for the suggestion `pick`).
struct Fixture {
  std::string dir = TempDir();
  int beeps = 0;
  std::vector<Seen> seen;
  std::function<int(const Seen&)> answer = [](const Seen&) { return 1; };
  std::string pick;
  std::function<void(Trechtschreibpruefungform&)> onpopup;
  std::unique_ptr<Trechtschreibpruefungform> w;
  QTimer watch;

  Fixture() {
    ::setenv("HOME", dir.substr(0, dir.size() - 1).c_str(), 1);  // Aspell's personal lists land here
    Paths().Datadirectory = dir;
    Paths().Settingsfile = dir + "quillpost.ini";
    Beephook() = [this]() { ++beeps; };
    w = std::make_unique<Trechtschreibpruefungform>();
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [this]() { Popupcheck(); });
    watch.start();
  }
  ~Fixture() { Beephook() = nullptr; }

  static int Count(QMenu* m, QMenu** more) {
    int n = 0;
    *more = nullptr;
    for (QAction* a : m->actions()) {
      if (a->menu()) *more = a->menu();
      else if (a->data().toInt() > 100) ++n;
    }
    return n;
  }

  void Popupcheck() {
    if (QApplication::activePopupWidget() != w->popup || !w->popup->isVisible()) return;
    Seen s;
    s.title = FromQ(w->popup->actions().front()->text());
    QMenu* more = nullptr;
    s.suggestions = Count(w->popup, &more);
    while (more) s.nested.push_back(Count(more, &more));
    seen.push_back(s);
    if (onpopup) onpopup(*w);
    const int tag = answer(s);
    if (tag == 0) {
      QTest::keyClick(w->popup, Qt::Key_Escape);
      return;
    }
    for (QAction* a : w->popup->actions()) {
      const bool match = tag < 0 ? a->property("quillSuggestion").toString() == ToQ(pick) : a->data().toInt() == tag;
      if (match && !a->menu()) {
        w->popup->setActiveAction(a);
        QTest::keyClick(w->popup, Qt::Key_Return);
        return;
      }
    }
    ADD_FAILURE() << "no item for tag " << tag << " in " << s.title;
    QTest::keyClick(w->popup, Qt::Key_Escape);
  }

  // Shows the lines, checks from the start and returns the text after.
  Lines Check(const Lines& lines) {
    w->SetLines(lines);
    w->show();
    w->Pruefen();
    EXPECT_FALSE(w->Checking());
    return w->Lines();
  }
};

std::string Readfile(const std::string& path) {
  std::string s;
  ReadWholeFile(path, s);
  return s;
}

}  // namespace

TEST(Spellwindow, CorrectGermanEndsWithABeepUnchanged) {
  Fixture fx;
  ASSERT_TRUE(fx.w->SpellingAvailable);
  EXPECT_EQ(fx.w->windowTitle(), QString::fromUtf8("Rechtschreibprüfung"));
  EXPECT_EQ(fx.w->Selectedlanguage(), "de");  // the first dictionary
  EXPECT_FALSE(fx.w->einstellungen->actions().isEmpty());
  const Lines text = {"Sehr geehrte Damen und Herren,", "",
                      "vielen Dank f\xFCr Ihre Nachricht. Mit freundlichen Gr\xFC\xDF" "en",
                      "aus dem Caf\xE9 am Flussufer, 3. Stra\xDF" "e links"};
  EXPECT_EQ(fx.Check(text), text);
  EXPECT_EQ(fx.beeps, 1);
  for (const Seen& s : fx.seen) ADD_FAILURE() << "asked for" << s.title;
}

TEST(Spellwindow, ManySuggestionsNestInMoreMenusAndEscapeEnds) {
  Fixture fx;
  fx.answer = [](const Seen&) { return 0; };  // Escape
  fx.onpopup = [](Trechtschreibpruefungform& w) {
    // The window with its marked word and the pop-up beside it, as the user sees them.
    const QPixmap win = w.grab(), pop = w.popup->grab();
    QPixmap shot(win.width() + pop.width(), std::max(win.height(), pop.height()));
    shot.fill(Qt::white);
    QPainter p(&shot);
    p.drawPixmap(0, 0, win);
    p.drawPixmap(win.width(), 0, pop);
    p.end();
    QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
    shot.save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/rechtschreibpruefung.png"));
    EXPECT_EQ(w.statusbar->currentMessage(), QStringLiteral("\"Sonen\""));
    ASSERT_EQ(w.editor->extraSelections().size(), 1);
    EXPECT_EQ(w.editor->extraSelections().front().cursor.selectedText(), QStringLiteral("Sonen"));
  };
  const Lines text = {"Die Sonen scheint, die Sonen lacht."};
  EXPECT_EQ(fx.Check(text), text);
  ASSERT_EQ(fx.seen.size(), 1u);  // Escape ended the check at the first word
  EXPECT_EQ(fx.beeps, 0);
  const Seen& s = fx.seen[0];
  EXPECT_EQ(s.title, " = Sonen = ");
  EXPECT_EQ(s.suggestions, 9);
  ASSERT_GE(s.nested.size(), 2u);  // 20 or more suggestions: two nested "&More..." menus
  EXPECT_EQ(s.nested[0], 10);
  EXPECT_TRUE(fx.w->editor->extraSelections().isEmpty());  // the mark is gone
}

TEST(Spellwindow, ChoicesActOnTheWordAndLaterOccurrences) {
  Fixture fx;
  // "Alle überspringen" for Huas: the later ones pass; a suggestion replaces
  // exactly its word, also at the start of a later line.
  fx.answer = [&fx](const Seen& s) {
    if (s.title == " = Huas = ") return 2;
    fx.pick = "Tusch";  // Aspell remembers only pairs its first suggestion would not give
    return -1;
  };
  const Lines after = fx.Check({"Das Huas, das Huas!", "Tisc und Huas", "am Tisc."});
  EXPECT_EQ(after, (Lines{"Das Huas, das Huas!", "Tusch und Huas", "am Tusch."}));
  ASSERT_EQ(fx.seen.size(), 3u);
  EXPECT_EQ(fx.seen[1].title, " = Tisc = ");
  EXPECT_EQ(fx.beeps, 1);
  // The pair is stored in Aspell's personal replacement list.
  EXPECT_NE(Readfile(fx.dir + ".aspell.de.prepl").find("tisc Tusch"), std::string::npos);

  // "Hinzufügen" and "In Kleinbuchstaben hinzufügen" go to the personal word list.
  fx.seen.clear();
  fx.answer = [](const Seen& s) { return s.title == " = Quillpostwort = " ? 5 : 6; };
  fx.Check({"Quillpostwort Xyzzyfrage"});
  const std::string pws = Readfile(fx.dir + ".aspell.de.pws");
  EXPECT_NE(pws.find("Quillpostwort\n"), std::string::npos) << pws;
  EXPECT_NE(pws.find("xyzzyfrage\n"), std::string::npos) << pws;
}

TEST(Spellwindow, ApostrophesAndDigitsSplitWords) {
  Fixture fx;
  fx.answer = [](const Seen&) { return 1; };  // "Überspingen"
  const Lines text = {"Huas'Tisc 4Sonen"};
  EXPECT_EQ(fx.Check(text), text);
  ASSERT_EQ(fx.seen.size(), 3u);
  EXPECT_EQ(fx.seen[0].title, " = Huas = ");
  EXPECT_EQ(fx.seen[1].title, " = Tisc = ");
  EXPECT_EQ(fx.seen[2].title, " = Sonen = ");
}

TEST(Spellwindow, AspellFilesOpenBesideTheMailText) {
  Fixture fx;
  Trechtschreibpruefungform::Aspellprogram() = "aspell";
  const Lines mail = {"Der Text der Mail"};
  fx.w->SetLines(mail);
  fx.w->show();
  ASSERT_TRUE(WriteFileAtomic(fx.dir + ".aspell.de.pws", "personal_ws-1.1 de 1\nQuillpost\n"));
  fx.w->Editieren(2);
  auto windows = fx.w->findChildren<Tmaileditform*>();
  ASSERT_EQ(windows.size(), 1);
  EXPECT_EQ(windows[0]->Filename, fx.dir + ".aspell.de.pws");
  EXPECT_EQ(windows[0]->nachricht->Lines(), (Lines{"personal_ws-1.1 de 1", "Quillpost"}));
  windows[0]->close();
  QApplication::processEvents();
  fx.w->Neueaspellconf();
  windows = fx.w->findChildren<Tmaileditform*>();
  ASSERT_EQ(windows.size(), 1);
  const std::string conf = windows[0]->nachricht->Text();
  EXPECT_NE(conf.find("lang"), std::string::npos);
  windows[0]->close();
  EXPECT_EQ(fx.w->Lines(), mail);  // the mail text stays
  Trechtschreibpruefungform::Aspellprogram() = "/nonexistent/aspell";
  int boxes = 0;
  DialogHooks().Box = [&boxes](QWidget*, TBoxKind, const std::string&) { return ++boxes, true; };
  fx.w->Neueaspellconf();
  EXPECT_EQ(boxes, 1);
  DialogHooks() = {};
  Trechtschreibpruefungform::Aspellprogram() = "aspell";
}

TEST(Spellwindow, WithoutTheLibraryNothingElseChanges) {
  const auto names = spell::Librarynames();
  spell::UnloadSpellingLibrary();
  spell::Librarynames() = {"libaspell-gibt-es-nicht.so.15"};
  {
    Fixture fx;
    EXPECT_FALSE(fx.w->SpellingAvailable);
    EXPECT_FALSE(fx.w->pruefen->isEnabled());
    EXPECT_TRUE(fx.w->woerterbuecher->actions().isEmpty());
    const Lines text = {"Huas und Tisc"};
    EXPECT_EQ(fx.Check(text), text);  // an ordinary editor
    EXPECT_TRUE(fx.seen.empty());
    EXPECT_EQ(fx.beeps, 0);
  }
  spell::Librarynames() = names;
  EXPECT_TRUE(spell::LoadSpellingLibrary());
}
