// The main window's services that open the small windows, driven through
// the real main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QSpinBox>
#include <QCheckBox>
#include <QTimer>

#include "app/mainwindow.h"
#include "config/miscsettings.h"
#include "config/paths.h"
#include "config/ui/einstellungsdialog.h"
#include "config/ui/sondereinstellungdialog.h"
#include "exchange/filter.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/listenfeldframe.h"
#include "widgets/listfont.h"
#include "widgets/listwindows.h"
#include "widgets/texteditor.h"
#include "widgets/textwindows.h"

using namespace quill;
using Lines = std::vector<std::string>;

namespace {

// Creates a new unique directory and returns it with a trailing slash.
std::string TempDir() {
  char tmpl[] = "/tmp/quill-services-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// Gives each test a shown main window on fresh directories, with message box texts recorded in
// boxes instead of shown.
struct MainFixture {
  std::unique_ptr<Tmailprogramm> w;
  std::string dir;
  std::vector<std::string> boxes;
  MainFixture() {
    Locatedatadirectory(TempDir(), TempDir());
    // The hook captures this, so recorded texts land in this fixture's boxes for as long as the
    // fixture lives.
    DialogHooks().Box = [this](QWidget*, TBoxKind, const std::string& t) {
      boxes.push_back(t);
      return true;
    };
    w = std::make_unique<Tmailprogramm>();
    dir = Paths().Datadirectory;
    w->show();
  }
  ~MainFixture() {
    // The window is destroyed first, while the hook still points at this fixture, and then the
    // hook table is cleared.
    w.reset();
    DialogHooks() = {};
  }
  QList<QMdiSubWindow*> Windows() const { return w->Mdi()->subWindowList(); }
  // The same exact-text lookup as in the other tests, mnemonics included; returns nullptr when
  // nothing matches.
  QAction* Entry(const char* menu, const char* entry) {
    for (QAction* m : w->menuBar()->actions())
      if (m->text() == QString::fromUtf8(menu) && m->menu())
        for (QAction* a : m->menu()->actions())
          if (a->text() == QString::fromUtf8(entry)) return a;
    return nullptr;
  }
};

// Runs `work` on the modal window once it is open.
template <class T>
void WhenModal(std::function<void(T*)> work) {
  // Must be called before the action that opens the dialog: the zero-delay timer fires only once
  // the dialog's own event loop runs, and it then finds the dialog as the active modal widget. A
  // failed cast fails the test inside the timer.
  QTimer::singleShot(0, [work]() {
    auto* d = qobject_cast<T*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    work(d);
  });
}

// The text editor is a child of the subwindow's widget, not the widget itself.
TTexteditor* Editor(QMdiSubWindow* sw) { return sw->widget()->findChild<TTexteditor*>(); }

}  // namespace

TEST(MainWindowServices, FileAndPictureWindowsAndTheirFailures) {
  MainFixture f;
  ASSERT_TRUE(WriteFileAtomic(f.dir + "text.txt", "erste\r\nzweite\r\n"));
  f.w->Showfilewindow(f.dir + "text.txt", false);
  ASSERT_EQ(f.Windows().size(), 1);
  EXPECT_EQ(f.Windows()[0]->windowTitle(), ToQ(f.dir + "text.txt"));
  // CRLF-separated file content comes back as two lines without their line endings.
  EXPECT_EQ(Editor(f.Windows()[0])->Lines(), (Lines{"erste", "zweite"}));

  // Each missing file only raises a box and adds no window, so the count stays at one.
  f.w->Showfilewindow(f.dir + "fehlt.txt", false);
  f.w->Showimagewindow(f.dir + "fehlt.png");
  EXPECT_EQ(f.boxes, (Lines{"Fehler beim Anzeigen von " + f.dir + "fehlt.txt",
                            "Bild " + f.dir + "fehlt.png kann nicht angezeigt werden !"}));
  EXPECT_EQ(f.Windows().size(), 1);

  QPixmap pm(64, 48);
  pm.fill(Qt::red);
  ASSERT_TRUE(pm.save(ToQ(f.dir + "bild.png")));
  f.w->Showimagewindow(f.dir + "bild.png");
  ASSERT_EQ(f.Windows().size(), 2);
  // The picture is shown at its own size of 64 by 48.
  EXPECT_EQ(f.Windows()[1]->widget()->findChild<QLabel*>()->size(), QSize(64, 48));

  // Both are output windows.
  f.Entry("&Fenster", "Alle Ausgabefenster schliessen")->trigger();
  // Closing goes through the event loop, so events are processed before the windows are counted.
  QApplication::processEvents();
  EXPECT_TRUE(f.Windows().isEmpty());
}

TEST(MainWindowServices, TextWindowWrapsAndFollowsFontAndLineWidth) {
  MainFixture f;
  // With a line width of 20, no shown line exceeds 20 characters, so the one long sentence is
  // split into several lines.
  Miscsettings().Zeilenbreite = 20;
  f.w->Showtextwindow({"ein recht langer Satz, der umbrochen werden muss"}, "", false, "Titel");
  ASSERT_EQ(f.Windows().size(), 1);
  EXPECT_EQ(f.Windows()[0]->windowTitle(), QStringLiteral("Titel"));
  TTexteditor* e = Editor(f.Windows()[0]);
  for (const auto& line : e->Lines()) EXPECT_LE(line.size(), 20u) << line;
  EXPECT_GT(e->Lines().size(), 1u);

  // The HTML flag strips the tags and turns the non-breaking space entity into a plain space.
  f.w->Showtextwindow({"<p>Hallo&nbsp;Welt</p>"}, "", true, "Html");
  EXPECT_EQ(Editor(f.Windows()[1])->Lines()[0], "Hallo Welt");

  Listfont() = {"DejaVu Sans Mono", 14};
  Miscsettings().Zeilenbreite = 66;
  // Applied to the editor that is already open, which takes the new font and a right margin of 66.
  f.w->Applytextfont();
  f.w->Applylinewidth();
  EXPECT_EQ(e->font().pointSize(), 14);
  EXPECT_EQ(e->font().family(), QStringLiteral("DejaVu Sans Mono"));
  EXPECT_EQ(e->Rightmargin(), 66);
  // The global settings are reset so later tests start from defaults.
  Listfont() = {};
  Miscsettings() = {};
}

TEST(MainWindowServices, LogsAreLoadedFromTheirFilesWhenEmpty) {
  MainFixture f;
  ASSERT_TRUE(WriteFileAtomic(f.dir + "smtp.log", "gesendet 1\r\ngesendet 2\r\n"));
  // The in-memory log is empty, so the window loads smtp.log and shows its lines.
  f.Entry("E&xtras", "Log &gesendete Mails")->trigger();
  ASSERT_EQ(f.Windows().size(), 1);
  EXPECT_EQ(f.Windows()[0]->windowTitle(), QStringLiteral("Ausgegangene Mails"));
  EXPECT_EQ(Editor(f.Windows()[0])->Lines(), (Lines{"gesendet 1", "gesendet 2"}));
  EXPECT_TRUE(f.w->Smtplog.empty());  // emptied again after showing

  // A log already in memory is shown as it is and kept after showing.
  f.w->Pop3log = {"im Speicher"};
  f.Entry("E&xtras", "Log &empfangene Mails")->trigger();
  ASSERT_EQ(f.Windows().size(), 2);
  EXPECT_EQ(f.Windows()[1]->windowTitle(), QStringLiteral("Eingegangene Mails"));
  EXPECT_EQ(Editor(f.Windows()[1])->Lines(), Lines{"im Speicher"});
  EXPECT_EQ(f.w->Pop3log, Lines{"im Speicher"});
}

TEST(MainWindowServices, FilterListEditorReplacesAndSavesTheList) {
  MainFixture f;
  // One entry exists before the editor opens, and the dialog shows it.
  ASSERT_TRUE(f.w->Filterlists().AddEntry(TFilterListKind::Betreff, "alt"));
  WhenModal<Teingabeform>([](Teingabeform* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Betreff Filter"));
    EXPECT_EQ(FromQ(d->beschrift->text()), "Mail mit ... in einer Betreffzeile filtern");
    EXPECT_EQ(d->Lines(), Lines{"alt"});
    d->Setlines({"Viagra", "gewinn", "alt"});
    d->reject();  // however it closes, the list takes the lines
  });
  f.Entry("&Einstellungen", "&Betreff Filter")->trigger();
  // The dialog's lines replace the list, so alt appears only once. The list is sorted without
  // regard to case (alt, gewinn, Viagra), although upper-case V comes before lower-case letters in
  // ASCII.
  EXPECT_EQ(f.w->Filterlists().List(TFilterListKind::Betreff).Items(), (Lines{"alt", "gewinn", "Viagra"}));
  std::string data;
  ASSERT_TRUE(ReadWholeFile(f.dir + "betreff_filter.lst", data));
  // The list file holds the same order, one CRLF-ended line per entry.
  EXPECT_EQ(data, "alt\r\ngewinn\r\nViagra\r\n");

  WhenModal<Teingabeform>([](Teingabeform* d) {
    EXPECT_EQ(FromQ(d->windowTitle()), "Positivliste Empf\xE4nger");
    d->Setlines({"chef@example.com"});
    d->accept();
  });
  f.Entry("&Einstellungen", "Positive &Empfängerliste")->trigger();
  EXPECT_EQ(f.w->Filterlists().List(TFilterListKind::PosEmpfaenger).Items(), Lines{"chef@example.com"});
}

TEST(MainWindowServices, TextModulesCancelKeepsTheFileOkSortsAndWrites) {
  MainFixture f;
  const std::string file = f.dir + "textbausteine.txt";
  ASSERT_TRUE(WriteFileAtomic(file, "#z zuletzt\r\n#a anfang\r\n"));
  // Memory and file start with the same two unsorted entries.
  f.w->Textmodules = {"#z zuletzt", "#a anfang"};
  WhenModal<Tsimpleauswahlform>([](Tsimpleauswahlform* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Textbausteine definieren"));
    d->Setitems({"geändert"});
    // Cancelling leaves both the file and the in-memory list as they were.
    d->reject();
  });
  f.Entry("E&xtras", "&Textbausteine")->trigger();
  std::string data;
  ASSERT_TRUE(ReadWholeFile(file, data));
  EXPECT_EQ(data, "#z zuletzt\r\n#a anfang\r\n");
  EXPECT_EQ(f.w->Textmodules.size(), 2u);

  WhenModal<Tsimpleauswahlform>([](Tsimpleauswahlform* d) {
    d->Setitems({"#m mitte", "#z zuletzt", "#a anfang"});
    // Accepting sorts the entries (#a, then #m, then #z) and writes them back with CRLF endings.
    d->accept();
  });
  f.Entry("E&xtras", "&Textbausteine")->trigger();
  EXPECT_EQ(f.w->Textmodules, (Lines{"#a anfang", "#m mitte", "#z zuletzt"}));
  ASSERT_TRUE(ReadWholeFile(file, data));
  EXPECT_EQ(data, "#a anfang\r\n#m mitte\r\n#z zuletzt\r\n");
}

TEST(MainWindowServices, SettingsDialogsReachTheMainWindow) {
  MainFixture f;
  f.Entry("&Einstellungen", "&Verschiedene Einstellungen")->trigger();
  Tsondereinstellungdialog* misc = f.w->Sondereinstellungdialog();
  ASSERT_TRUE(misc->isVisible());
  EXPECT_FALSE(f.w->abruftimer()->isActive());
  // Minutes is enabled by hand so that 5 can be set before online is switched on.
  misc->Minutes->setEnabled(true);
  misc->Minutes->setValue(5);
  // Switching online on arms the timer at once with 5 × 60000 = 300000 ms and sets AlwaysOnline; a
  // second click stops the timer.
  misc->online->click();
  EXPECT_TRUE(f.w->abruftimer()->isActive());
  EXPECT_EQ(f.w->abruftimer()->interval(), 300000);
  EXPECT_TRUE(f.w->AlwaysOnline);
  misc->online->click();
  EXPECT_FALSE(f.w->abruftimer()->isActive());
  misc->accept();

  TUser anna;
  anna.Mailadresse = "anna@example.com";
  // Only one user is stored, so index 0 in the dialog is this account.
  ASSERT_TRUE(Saveusers(f.dir, {anna}));
  f.Entry("&Einstellungen", "&Grundeinstellungen")->trigger();
  Teinstellungsdialog* users = f.w->Einstellungsdialog();
  ASSERT_TRUE(users->isVisible());
  // Selecting the user puts its address in the main window's title at once; Ok then closes the
  // dialog and makes that user the active one.
  users->Userclick(0);
  EXPECT_EQ(f.w->windowTitle(), QStringLiteral("Account: anna@example.com"));
  users->Ok();
  EXPECT_FALSE(users->isVisible());
  EXPECT_EQ(Activeuser().Mailadresse, "anna@example.com");
}
