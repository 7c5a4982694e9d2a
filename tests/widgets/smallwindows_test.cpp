#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMargins>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "config/inifile.h"
#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/listenfeldframe.h"
#include "widgets/listwindows.h"
#include "widgets/placement.h"
#include "widgets/texteditor.h"
#include "widgets/textwindows.h"

using namespace quill;
using Lines = std::vector<std::string>;

namespace {

std::string TempDir() {
  char tmpl[] = "/tmp/quill-small-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// A data directory and the dialogs answered by the test.
struct Fixture {
  std::string dir = TempDir();
  std::vector<std::string> boxes;
  std::vector<std::string> filedialogs;  // titles
  std::string chosen;                    // what the file dialog answers
  bool answer = true;
  Fixture() {
    Paths().Datadirectory = dir;
    Paths().Settingsfile = dir + "quillpost.ini";
    DialogHooks().Box = [this](QWidget*, TBoxKind, const std::string& t) {
      boxes.push_back(t);
      return answer;
    };
    DialogHooks().File = [this](QWidget*, bool, const std::string& title, const std::string&,
                                const std::string&, const QString&) {
      filedialogs.push_back(title);
      return chosen;
    };
  }
  ~Fixture() { DialogHooks() = {}; }
};

void Screenshot(QWidget* w, const char* name) {
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  EXPECT_TRUE(w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/") +
                             QString::fromUtf8(name) + QStringLiteral(".png")));
}

void Click(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

std::string Current(const TListenfeldFrame& f) {
  return f.liste->currentItem() ? FromQ(f.liste->currentItem()->text()) : std::string("<none>");
}

}  // namespace

TEST(ListenfeldFrame, ClickTypeDeleteInsert) {
  TListenfeldFrame f;
  f.resize(300, 300);
  f.SetInputtext("zwei");
  f.SetItems({"eins", "zwei", "drei"});
  f.show();
  EXPECT_EQ(Current(f), "zwei");  // entering selects the input field's entry
  EXPECT_EQ(f.Editedindex(), 1);

  // Typing writes into the selected entry at once.
  f.Eingabe->setFocus();
  f.Eingabe->selectAll();
  QTest::keyClicks(f.Eingabe, QStringLiteral("ZWEI"));
  EXPECT_EQ(f.Items(), (Lines{"eins", "ZWEI", "drei"}));

  // A click takes the clicked entry into the input field.
  Click(f.liste, 2);
  EXPECT_EQ(f.Inputtext(), "drei");
  EXPECT_EQ(f.Editedindex(), 2);

  // Del deletes and shows the entry now at that place (or the last one).
  f.liste->setFocus();
  QTest::keyClick(f.liste, Qt::Key_Delete);
  EXPECT_EQ(f.Items(), (Lines{"eins", "ZWEI"}));
  EXPECT_EQ(f.Inputtext(), "ZWEI");
  EXPECT_EQ(Current(f), "ZWEI");

  // Ins inserts an empty entry before the selected one; typing fills it.
  QTest::keyClick(f.liste, Qt::Key_Insert);
  EXPECT_EQ(f.Items(), (Lines{"eins", "", "ZWEI"}));
  EXPECT_EQ(f.Inputtext(), "");
  QTest::keyClicks(f.Eingabe, QStringLiteral("neu"));
  EXPECT_EQ(f.Items(), (Lines{"eins", "neu", "ZWEI"}));

  // Without a match for the input field the first entry is selected.
  f.SetInputtext("fehlt");
  f.SetItems({"a", "b"});
  EXPECT_EQ(Current(f), "a");
  f.SetItems({});
  EXPECT_EQ(f.Editedindex(), -1);
  f.liste->setFocus();
  QTest::keyClick(f.liste, Qt::Key_Delete);  // nothing to delete
  EXPECT_TRUE(f.Items().empty());
}

TEST(Dateiauswahl, ListsOnlyFilesOfTheExtension) {
  Fixture fx;
  for (const char* n : {"privat.buch", "Arbeit.BUCH", "alt.buch.bak", "notiz.txt", "buch"})
    ASSERT_TRUE(WriteFileAtomic(fx.dir + n, "x"));
  ASSERT_TRUE(ForceDirectories(fx.dir + "ordner.buch"));
  Tdateiauswahl d;
  d.Extension = ".buch";
  d.Setinput("privat.buch");
  d.show();
  EXPECT_EQ(d.frame->Items(), (Lines{"Arbeit.BUCH", "privat.buch"}));
  EXPECT_EQ(Current(*d.frame), "privat.buch");
  Screenshot(&d, "dateiauswahl");
  // A double-click closes the window with that name in the input field.
  emit d.frame->liste->itemDoubleClicked(d.frame->liste->item(0));
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.Input(), "Arbeit.BUCH");
  TIniFile ini(Paths().Settingsfile);
  EXPECT_TRUE(ini.SectionExists("Dateiauswahl"));  // placement remembered
}

TEST(Simpleauswahlform, OkTakesTheEditedListAndCancelDoesNot) {
  Fixture fx;
  Tsimpleauswahlform d;
  d.setWindowTitle(QStringLiteral("Textbausteine definieren"));
  d.Setitems({"#mfg Mit freundlichen Gr\xFC\xDF" "en,", "#gruss Viele Gr\xFC\xDF" "e"});
  d.show();
  Screenshot(&d, "simpleauswahlform");
  Click(d.frame->liste, 1);
  d.frame->Eingabe->setFocus();
  d.frame->Eingabe->selectAll();
  QTest::keyClicks(d.frame->Eingabe, QStringLiteral("#hg Herzliche Gruesse"));
  QTest::mouseClick(d.okbutton, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(d.Items()[1], "#hg Herzliche Gruesse");
  d.show();
  QTest::mouseClick(d.cancelbutton, Qt::LeftButton);
  EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST(Eingabeform, SortsWithoutRegardToCase) {
  Fixture fx;
  Teingabeform d;
  d.setWindowTitle(QStringLiteral("Betreff Filter"));
  d.Setlabel("Mail mit ... in einer Betreffzeile filtern");
  d.Setlines({"zebra", "Apfel", "\xC4rger", "birne", "apfel"});
  d.show();
  d.Sortieren();
  const Lines sorted = d.Lines();
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_EQ(sorted[0].substr(1), "pfel");
  EXPECT_EQ(sorted[1].substr(1), "pfel");
  EXPECT_EQ(sorted[2], "\xC4rger");  // beside its base letter
  EXPECT_EQ(sorted.back(), "zebra");
  EXPECT_TRUE(d.zeilen->Modified());
  int found = 0;
  Teingabeform::Findhook() = [&found](Teingabeform*) { ++found; };
  d.Suchen();
  EXPECT_EQ(found, 1);
  Teingabeform::Findhook() = nullptr;
  Screenshot(&d, "eingabeform");
  d.accept();
}

TEST(Maileditform, ClosingUnmodifiedWritesNothing) {
  Fixture fx;
  const std::string file = fx.dir + "notiz.txt";
  ASSERT_TRUE(WriteFileAtomic(file, "eins\r\nzwei\r\n"));
  ASSERT_EQ(::chmod(OsPath(file).c_str(), 0444), 0);  // any write would fail loudly
  auto* w = new Tmaileditform;
  ASSERT_TRUE(w->Loadfile(file, false));
  EXPECT_EQ(w->windowTitle(), ToQ(file));
  EXPECT_EQ(w->nachricht->Lines(), (Lines{"eins", "zwei"}));
  w->show();
  EXPECT_EQ(w->nachricht->Rightmargin(), 80);
  EXPECT_TRUE(w->nachricht->Wordwrap());
  Screenshot(w, "maileditform");
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(fx.boxes.empty());
  EXPECT_TRUE(fx.filedialogs.empty());
  std::string data;
  ASSERT_TRUE(ReadWholeFile(file, data));
  EXPECT_EQ(data, "eins\r\nzwei\r\n");
}

TEST(Maileditform, SavingWithoutFileNameAsksWhereAndCancelKeepsTheText) {
  Fixture fx;
  Tmaileditform w;
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  w.Setlines({"neuer Text"});
  w.nachricht->SetModified(true);
  w.show();
  EXPECT_FALSE(w.Speichern());  // the dialog is cancelled
  EXPECT_EQ(fx.filedialogs, Lines{"Text speichern"});
  EXPECT_TRUE(w.nachricht->Modified());  // nothing was written

  // Closing asks to save; when that is cancelled too, the window stays
  // unless the user agrees to lose the text.
  fx.answer = false;
  EXPECT_FALSE(w.close());
  EXPECT_EQ(fx.boxes.size(), 1u);
  EXPECT_TRUE(w.isVisible());

  fx.chosen = fx.dir + "gespeichert.txt";
  EXPECT_TRUE(w.close());
  std::string data;
  ASSERT_TRUE(ReadWholeFile(fx.chosen, data));
  EXPECT_EQ(data, "neuer Text\r\n");
  EXPECT_EQ(w.Filename, fx.chosen);
  EXPECT_EQ(w.windowTitle(), ToQ(fx.chosen));
}

TEST(Maileditform, HtmlFileIsShownAsText) {
  Fixture fx;
  ASSERT_TRUE(WriteFileAtomic(fx.dir + "seite.htm", "<html><body>Gr&uuml;&szlig;e<br>zweite &amp; Zeile</body></html>"));
  Tmaileditform w;
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  ASSERT_TRUE(w.Loadfile(fx.dir + "seite.htm", true));
  const Lines lines = w.nachricht->Lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Gr\xFC\xDF" "e");
  EXPECT_EQ(lines[1], "zweite & Zeile");
  EXPECT_FALSE(w.Loadfile(fx.dir + "fehlt.txt", false));
}

TEST(Maileditform, PressingOnASelection) {
  Fixture fx;
  Tmaileditform w;
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  w.Setlines({"Schreib an Anna Beispiel <anna@example.com> oder HTTP://example.com/x"});
  int composed = 0;
  std::vector<std::string> opened;
  Tmaileditform::Newmessagehook() = [&composed]() { ++composed; };
  auto keep = Tmaileditform::Openurlhook();
  Tmaileditform::Openurlhook() = [&opened](const std::string& u) { opened.push_back(u); };
  w.nachricht->Selectrange(11, 32);  // "Anna Beispiel <anna@example.com>"
  w.Selectionpressed();
  EXPECT_EQ(composed, 1);
  EXPECT_EQ(FromQ(QApplication::clipboard()->text()), "\"Anna Beispiel\"<anna@example.com>");
  w.nachricht->Selectrange(49, 20);
  w.Selectionpressed();
  EXPECT_EQ(opened, Lines{"HTTP://example.com/x"});
  w.nachricht->Selectrange(0, 7);  // neither an address nor a web address
  w.Selectionpressed();
  EXPECT_EQ(composed, 1);
  EXPECT_EQ(opened.size(), 1u);
  w.Setlines({"https://example.org/a"});
  w.nachricht->Selectrange(0, 21);
  w.Selectionpressed();
  EXPECT_EQ(opened, (Lines{"HTTP://example.com/x", "https://example.org/a"}));
  Tmaileditform::Newmessagehook() = nullptr;
  Tmaileditform::Openurlhook() = keep;
}

TEST(LeeresFormular, ShowsAndSavesAPicture) {
  Fixture fx;
  QPixmap pm(120, 80);
  pm.fill(Qt::darkCyan);
  {
    QPainter p(&pm);
    p.fillRect(10, 10, 40, 30, Qt::yellow);
  }
  const std::string file = fx.dir + "bild.png";
  ASSERT_TRUE(pm.save(ToQ(file)));
  Tleeres_Formular w;
  w.setAttribute(Qt::WA_DeleteOnClose, false);
  ASSERT_TRUE(w.Loadpicture(file));
  EXPECT_EQ(w.windowTitle(), ToQ(file));
  EXPECT_EQ(w.Picture().size(), QSize(120, 80));
  w.show();
  EXPECT_EQ(w.centralWidget()->size(), QSize(120, 80));
  Screenshot(&w, "leeres_formular");
  fx.chosen = fx.dir + "kopie.png";
  EXPECT_TRUE(w.Speichernunter());
  EXPECT_EQ(QImage(ToQ(fx.chosen)).size(), QSize(120, 80));
  EXPECT_FALSE(w.Loadpicture(fx.dir + "fehlt.png"));
  ASSERT_TRUE(WriteFileAtomic(fx.dir + "kaputt.png", "kein Bild"));
  EXPECT_FALSE(w.Loadpicture(fx.dir + "kaputt.png"));
}

// Placement: a hidden or minimised window writes nothing, and whatever is
// stored comes back inside the area the window opens in, never smaller than
// a usable window.
TEST(Placement, HiddenOrMinimisedWindowsWriteNothingAndRestoredOnesFit) {
  Fixture f;
  QMdiArea area;
  area.resize(600, 400);
  area.show();
  auto open_child = [&area]() {
    auto* w = new Tmaileditform(nullptr);
    QMdiSubWindow* sub = area.addSubWindow(w);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->show();
    return std::make_pair(w, sub);
  };
  // A maximised window already there (the mailbox window) does not make the
  // new one open maximised, without its title bar.
  QMdiSubWindow* other = area.addSubWindow(new QWidget);
  other->showMaximized();
  const QRect inside = area.viewport()->rect();
  const struct {
    int left, top, width, height;
  } stored[] = {
      {0, 0, 0, 0},           // what a minimised window used to leave
      {-500, 5000, 10, 10},   // far outside, tiny
      {900, 700, 300, 200},   // a top-level window's screen position
      {20, 30, 4000, 3000},   // larger than the area
      {50, 40, 300, 200},     // fits: kept as it is
  };
  for (const auto& s : stored) {
    TIniFile ini(Paths().Settingsfile);
    ini.WriteInteger("maileditform", "Left", s.left);
    ini.WriteInteger("maileditform", "Top", s.top);
    ini.WriteInteger("maileditform", "Width", s.width);
    ini.WriteInteger("maileditform", "Height", s.height);
    auto [w, sub] = open_child();
    const QRect g = sub->geometry();
    EXPECT_TRUE(inside.contains(g)) << s.left << "/" << s.top << " -> " << g.x() << "/" << g.y() << " " << g.width()
                                    << "x" << g.height();
    EXPECT_GE(g.width(), std::min(kMinimumWindowWidth, inside.width())) << s.left;
    EXPECT_GE(g.height(), std::min(kMinimumWindowHeight, inside.height())) << s.left;
    EXPECT_FALSE(sub->isMaximized()) << s.left;
    if (s.left == 50) EXPECT_EQ(g, QRect(50, 40, 300, 200));
    sub->close();
  }

  // Closed while minimised: the last real placement stays.
  auto [w, sub] = open_child();
  sub->setGeometry(60, 50, 320, 220);
  sub->showMinimized();
  sub->close();
  TIniFile ini(Paths().Settingsfile);
  EXPECT_EQ(ini.ReadInteger("maileditform", "Width", 0), 300);
  EXPECT_EQ(ini.ReadInteger("maileditform", "Left", 0), 50);
  // A hidden window writes nothing either.
  QWidget hidden;
  hidden.setObjectName(QStringLiteral("versteckt"));
  hidden.resize(10, 10);
  Savewindowplacement(&hidden);
  EXPECT_FALSE(TIniFile(Paths().Settingsfile).ValueExists("versteckt", "Width"));
}

// The table behind restoring: the whole frame ends inside the area.
TEST(Placement, FitKeepsTheFrameInsideTheArea) {
  const QRect area(0, 0, 1024, 768);
  const QMargins frame(4, 28, 4, 4);
  const struct {
    QRect in, out;
  } cases[] = {
      {{0, 0, 800, 600}, {0, 0, 800, 600}},           // frame at 0/0: the title bar on the screen
      {{-50, -50, 800, 600}, {0, 0, 800, 600}},
      {{900, 700, 800, 600}, {216, 136, 800, 600}},   // pulled back so the frame's edge is on the screen
      {{10, 10, 2000, 2000}, {0, 0, 1016, 736}},      // at most the screen less the frame
      {{10, 10, 0, 0}, {10, 10, kMinimumWindowWidth, kMinimumWindowHeight}},
  };
  for (const auto& c : cases) {
    const QRect r = Fitplacement(c.in.x(), c.in.y(), c.in.width(), c.in.height(), area, frame);
    EXPECT_EQ(r, c.out) << c.in.x() << "/" << c.in.y() << " " << c.in.width() << "x" << c.in.height() << " -> "
                        << r.x() << "/" << r.y() << " " << r.width() << "x" << r.height();
  }
  // An area on a second screen to the right.
  EXPECT_EQ(Fitplacement(0, 0, 400, 300, QRect(1024, 0, 800, 600), QMargins()), QRect(1024, 0, 400, 300));
}

// Qt's own buttons and dialogs speak German once its translations are loaded.
TEST(Qttranslations, StandardButtonsAndDialogsSpeakGerman) {
  ASSERT_TRUE(Installqttranslations()) << "Debian's qt6-translations-l10n is missing";
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
  auto text = [&buttons](QDialogButtonBox::StandardButton b) { return buttons.button(b)->text().remove(QLatin1Char('&')); };
  EXPECT_EQ(text(QDialogButtonBox::Cancel), QStringLiteral("Abbrechen"));
  EXPECT_EQ(text(QDialogButtonBox::No), QStringLiteral("Nein"));
  QFileDialog files(nullptr, QStringLiteral("Datei"));
  files.setOption(QFileDialog::DontUseNativeDialog);
  files.show();
  EXPECT_EQ(files.labelText(QFileDialog::Reject).remove(QLatin1Char('&')), QStringLiteral("Abbrechen"));
  Screenshot(&files, "qt-dateidialog-deutsch");
  QInputDialog input;
  input.setLabelText(QStringLiteral("Suchtext"));
  input.show();
  bool german_cancel = false;
  for (QPushButton* b : input.findChildren<QPushButton*>())
    german_cancel |= b->text().remove(QLatin1Char('&')) == QStringLiteral("Abbrechen");
  EXPECT_TRUE(german_cancel);
}
