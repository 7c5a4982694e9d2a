/*
 * Drives the main window end to end: each test builds a window on fresh temporary directories and
 * then checks the files it creates at start, its menu tree and shortcuts, the about window and
 * update check, its MDI children, the fetch timer, command-line switches and the status bar. Tests
 * reach the window through menu actions found by their visible text, or by calling its public
 * methods and timer slots directly. Message boxes go through the DialogHooks table so that no
 * modal box blocks a run, and each test that replaces a hook resets the table before it ends.
 * Screenshots are written below the build directory along the way.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QSystemTrayIcon>
#include <QDir>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <cstdlib>

#include "about/ui/infodialog.h"
#include "app/mainwindow.h"
#include "compose/ui/mailformular.h"
#include "widgets/dialogs.h"
#include "exchange/ui/fetchwindow.h"
#include "exchange/ui/mailboxwindow.h"
#include "config/inifile.h"
#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "qtmain.h"

using namespace quill;

namespace {

// Makes a new unique directory from the mkdtemp template and returns it with a trailing slash, so
// callers can append file names directly; each call gives a different directory, so tests share no
// files.
std::string TempDir() {
  char tmpl[] = "/tmp/quill-app-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// A main window on a fresh data directory.
struct Fixture {
  // Initialised before the constructor body runs, so this directory already exists when it is
  // handed to Locatedatadirectory.
  std::string appdata = TempDir();
  std::string datadir;
  std::unique_ptr<Tmailprogramm> w;
  Fixture() {
    // Must come before the window is built, because the window's constructor creates the data
    // directory and the standard mailboxes wherever this call points.
    Locatedatadirectory(appdata, TempDir());
    w = std::make_unique<Tmailprogramm>();
    // Read only after the window exists; the first test expects it to be appdata plus two fixed
    // subdirectory levels.
    datadir = Paths().Datadirectory;
  }
};

// Finds a menu entry by exact text, ampersand mnemonics included, within the top-level menu of
// that title, skipping top-level actions that have no submenu. Returns nullptr when either title
// is absent, so callers ASSERT on the result before using it.
QAction* Entry(QMenuBar* bar, const QString& menu, const QString& entry) {
  for (QAction* m : bar->actions()) {
    if (m->text() != menu || !m->menu()) continue;
    for (QAction* a : m->menu()->actions())
      if (a->text() == entry) return a;
  }
  return nullptr;
}

}  // namespace

TEST(MainWindow, StartCreatesTheDataDirectoryAndTheStandardMailboxes) {
  Fixture f;
  EXPECT_EQ(f.datadir, f.appdata + "Nordlux/Quillpost/");
  for (const char* name : {"in", "out", "trash", "unsent"}) {
    // Each standard mailbox gets an index file of a fixed 528 bytes and an empty message file
    // before any mail arrives.
    EXPECT_EQ(FileSize(f.datadir + name + ".idx"), 528);
    EXPECT_EQ(FileSize(f.datadir + name + ".mbx"), 0);
  }
  struct stat st{};
  // ASSERT rather than EXPECT, because st holds nothing meaningful if stat fails.
  ASSERT_EQ(::stat(Paths().Settingsfile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds passwords
  EXPECT_EQ(f.w->windowTitle(), QStringLiteral("Quillpost"));
}

TEST(MainWindow, MenuStructure) {
  Fixture f;
  QMenuBar* bar = f.w->menuBar();
  QStringList menus;
  // Collects the titles in menu-bar order, so the comparison checks their order as well as their
  // names.
  for (QAction* m : bar->actions()) menus << m->text();
  EXPECT_EQ(menus, (QStringList{QStringLiteral("&Einstellungen"), QStringLiteral("E&xtras"),
                                QStringLiteral("&Fenster"), QStringLiteral("&Hilfe")}));
  // An empty key means the entry has no shortcut, because QKeySequence::toString returns an empty
  // string for an empty sequence.
  struct Row { const char* menu; const char* entry; const char* key; bool enabled; } rows[] = {
      {"&Einstellungen", "&Grundeinstellungen", "Ctrl+I", true},
      {"&Einstellungen", "&Verschiedene Einstellungen", "", true},
      {"&Einstellungen", "&Filtereinstellungen", "", true},
      {"&Einstellungen", "&Regulärer Ausdruck Filter", "", true},
      {"&Einstellungen", "Positive &Empfängerliste", "", true},
      {"E&xtras", "&Textbausteine", "Ctrl+Alt+T", true},
      {"E&xtras", "Log &gesendete Mails", "Ctrl+Alt+S", true},
      {"E&xtras", "Log &empfangene Mails", "Ctrl+Alt+E", true},
      {"&Fenster", "Alle &minimieren", "", true},
      {"&Fenster", "In die Taskleiste &verstecken", "", true},
      {"&Fenster", "Alle Ausgabefenster schliessen", "", true},
      {"&Fenster", "&Nächstes", "", true},
      {"&Fenster", "&Vorheriges", "", true},
      {"&Hilfe", "&Info...", "F2", true},
      {"&Hilfe", "Neue Version holen", "", true},
      {"&Hilfe", "&Hilfe", "F1", true},  // without a help file it says so in the status bar
      {"&Hilfe", "&Quillpost Homepage", "", true},
  };
  for (const auto& r : rows) {
    QAction* a = Entry(bar, QString::fromUtf8(r.menu), QString::fromUtf8(r.entry));
    // Streaming the entry name into the failure message shows which row is missing.
    ASSERT_NE(a, nullptr) << r.entry;
    EXPECT_EQ(a->shortcut().toString(), QString::fromUtf8(r.key)) << r.entry;
    EXPECT_EQ(a->isEnabled(), r.enabled) << r.entry;
  }
  // Takes the first top-level menu to be the settings menu, as the title order checked above
  // requires.
  QMenu* settings = bar->actions().first()->menu();
  EXPECT_EQ(settings->actions().size(), 12);  // four dialogs, a separator, seven filter lists
}

TEST(MainWindow, HelpMenuOpensTheAboutWindowAndTheUpdateCheck) {
  // The current default locale is saved, German is set for the window and its dialogs, and the old
  // default is restored at the end so that later tests are not affected.
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Fixture f;
  QAction* info = Entry(f.w->menuBar(), QStringLiteral("&Hilfe"), QStringLiteral("&Info..."));
  info->trigger();
  // A QPointer clears itself when the dialog is deleted, which is how the test sees below that
  // closing freed it.
  QPointer<TInfoDialog> d = f.w->findChild<TInfoDialog*>();
  ASSERT_FALSE(d.isNull());
  EXPECT_TRUE(d->isVisible());
  info->trigger();  // brings the open one forward
  EXPECT_EQ(f.w->findChildren<TInfoDialog*>().size(), 1);
  d->close();  // and frees it
  // Closing schedules the deletion through the deferred-delete queue; flushing DeferredDelete
  // events runs it now, without an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(d.isNull());

  // "Neue Version holen" runs the check in a new about window; nobody
  // listens on the port, so it says the connection failed.
  int port = 0;
  {
    // Listening on port 0 makes the system pick a free port; the server is destroyed at the end of
    // the block, so afterwards nothing accepts connections on that port.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    port = probe.serverPort();
  }
  qputenv("QUILLPOST_UPDATE_BASE", QByteArray("http://127.0.0.1:") + QByteArray::number(port) + "/download/");
  std::vector<std::string> boxes;
  // Message boxes are recorded instead of shown, so the failure text can be compared and the run
  // never waits on a modal box.
  DialogHooks().Box = [&boxes](QWidget*, TBoxKind, const std::string& text) {
    boxes.push_back(text);
    return true;
  };
  Entry(f.w->menuBar(), QStringLiteral("&Hilfe"), QStringLiteral("Neue Version holen"))->trigger();
  d = f.w->findChild<TInfoDialog*>();
  ASSERT_FALSE(d.isNull());
  // The check runs asynchronously, so right after the trigger the new dialog is still busy.
  EXPECT_TRUE(d->Busy());
  QSignalSpy ended(d.data(), &TInfoDialog::Checkended);
  // Waits up to 20 seconds for the Checkended signal.
  EXPECT_TRUE(ended.wait(20000));
  EXPECT_EQ(boxes, std::vector<std::string>{"Problem beim Verbinden mit dem Server"});
  // Hooks, environment variable and locale are restored so they do not leak into later tests in
  // the same process.
  DialogHooks() = TDialogHooks{};
  qunsetenv("QUILLPOST_UPDATE_BASE");
  QLocale::setDefault(before);
}

TEST(MainWindow, ScreenshotAndPlacementSavedOnClose) {
  Fixture f;
  f.w->Createmailboxwindow();  // the mailbox window is a maximised child
  ASSERT_NE(f.w->Mailboxwindow(), nullptr);
  // Beside it the fetch window, hidden until a fetch shows it.
  ASSERT_EQ(f.w->Mdi()->subWindowList().size(), 2);
  // Index 1 is the fetch window, which is created together with the mailbox window.
  EXPECT_TRUE(f.w->Mdi()->subWindowList()[1]->isHidden());
  for (const char* command : {"Abholen", "Abholen abbrechen", "Abzuholende Mail löschen", "Ausgefilterte Mails ansehen",
                              "Ungesendete Mails verschicken"})
    EXPECT_TRUE(f.w->Mailboxwindow()->Command(QString::fromUtf8(command))->isEnabled()) << command;
  // Viewing the filtered mails brings the fetch window out of hiding.
  f.w->Mailboxwindow()->Command(QStringLiteral("Ausgefilterte Mails ansehen"))->trigger();
  EXPECT_FALSE(f.w->Mdi()->subWindowList()[1]->isHidden());
  Entry(f.w->menuBar(), QStringLiteral("&Einstellungen"), QStringLiteral("&Filtereinstellungen"))->trigger();
  ASSERT_NE(f.w->Filtersettingsdialog(), nullptr);
  EXPECT_TRUE(f.w->Filtersettingsdialog()->isVisible());
  // Accepting closes the filter dialog before the window is sized and shown for the screenshot.
  f.w->Filtersettingsdialog()->accept();
  f.w->resize(640, 480);
  f.w->show();
  f.w->Setstatus(0, "Links");
  // The status text is stored as given, including its non-ASCII byte.
  f.w->Setstatus(1, "Rechts \xFC");
  EXPECT_EQ(f.w->Statustext(1), "Rechts \xFC");
  // mkpath also succeeds when the directory already exists, so repeated runs overwrite the same
  // image.
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  EXPECT_TRUE(f.w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/mainwindow.png")));
  QSignalSpy closed(f.w.get(), &Tmailprogramm::closed);
  // Closing emits closed once and writes the window size to the settings file, which a fresh
  // TIniFile then reads back.
  f.w->close();
  EXPECT_EQ(closed.count(), 1);
  TIniFile ini(Paths().Settingsfile);
  EXPECT_EQ(ini.ReadInteger("Mailprogramm", "Width", 0), 640);
  EXPECT_EQ(ini.ReadInteger("Mailprogramm", "Height", 0), 480);
  // Clearstatus still works after the close and empties the first panel.
  f.w->Clearstatus();
  EXPECT_EQ(f.w->Statustext(0), "");
}

TEST(MainWindow, FetchTimerFollowsTheSettings) {
  Fixture f;
  EXPECT_FALSE(f.w->abruftimer()->isActive());  // neither always online nor fetch-and-quit
  // Arguments as used here: fetch-and-quit off, always online on, 5 minutes. The interval is 5 ×
  // 60000 = 300000 ms.
  f.w->Armfetchtimer(false, true, 5);
  EXPECT_TRUE(f.w->abruftimer()->isActive());
  EXPECT_EQ(f.w->abruftimer()->interval(), 300000);
  int fetched = 0;
  // Fetchrun replaces the real fetch, so the timer's effect can be counted without any server.
  f.w->Fetchrun = [&]() { ++fetched; };
  // Calling the timer slot directly runs one fetch; in always-online mode the timer keeps running
  // for the next fetch.
  f.w->abruftimerTimer();
  EXPECT_EQ(fetched, 1);
  EXPECT_TRUE(f.w->abruftimer()->isActive());
  // With neither mode set, the timer is stopped.
  f.w->Armfetchtimer(false, false, 5);
  EXPECT_FALSE(f.w->abruftimer()->isActive());

  f.w->show();
  f.w->Armfetchtimer(true, false, 10);  // fetch once and quit: a minute after start
  EXPECT_EQ(f.w->abruftimer()->interval(), 60000);
  QSignalSpy closed(f.w.get(), &Tmailprogramm::closed);
  // In fetch-and-quit mode the single fetch is followed by closing the window, which also stops
  // the timer.
  f.w->abruftimerTimer();
  EXPECT_EQ(fetched, 2);
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(f.w->abruftimer()->isActive());
}

TEST(MainWindow, FetchAndQuitStoredInTheSettingsArmsTheTimerAtStart) {
  std::string appdata = TempDir();
  Locatedatadirectory(appdata, TempDir());
  // The settings file lives in the data directory, which has to exist before the file can be
  // written; the window is built only afterwards, so it reads the stored flag when it starts.
  ForceDirectories(appdata + "Nordlux/Quillpost");
  TIniFile(appdata + "Nordlux/Quillpost/quillpost.ini").WriteBool("Sondereinstellungen", "Abholenbeenden", true);
  Tmailprogramm w;
  EXPECT_TRUE(w.abruftimer()->isActive());
  EXPECT_EQ(w.abruftimer()->interval(), 60000);
}

TEST(MainWindow, CommandLineAndLinks) {
  Fixture f;
  // Switches are matched regardless of case: -MIN arms the one-second start timer and -debug turns
  // debug mode on. The stray x opens no compose window, as the count of one below shows.
  f.w->ProcessCommandLine({"-MIN", "-debug", "x"});
  EXPECT_TRUE(f.w->starttimer()->isActive());
  EXPECT_EQ(f.w->starttimer()->interval(), 1000);
  EXPECT_TRUE(f.w->DebugMode());
  // Boxes are acknowledged and yes/no/cancel questions are answered No, without anything being
  // shown.
  DialogHooks().Box = [](QWidget*, TBoxKind, const std::string&) { return true; };
  DialogHooks().Yesnocancel = [](QWidget*, const std::string&) { return int(kAnswerNo); };
  // Each call sets debug mode afresh, so a command line without -debug turns it off; an address
  // argument opens a compose window addressed to it.
  f.w->ProcessCommandLine({"anna@example.org"});
  EXPECT_FALSE(f.w->DebugMode());
  ASSERT_EQ(f.w->Composewindows().size(), 1u);
  EXPECT_EQ(f.w->Composewindows()[0]->To(), "anna@example.org");
  f.w->Openlink(nullptr, "HTTP://bert@example.org/", true);  // from the HTML window: a mail address
  ASSERT_EQ(f.w->Composewindows().size(), 2u);
  EXPECT_EQ(f.w->Composewindows()[1]->To(), "bert@example.org");
  // The window is destroyed while the hooks are still installed, and only then are the hooks
  // reset.
  f.w.reset();
  DialogHooks() = {};
}

// The window menu as a user meets it: "Alle minimieren" minimises every
// child window (and arranges nothing else), hiding to a tray that is not
// there minimises instead of leaving the program unreachable, and so does
// "-min".
TEST(MainWindow, MinimisingAndHidingWithoutATray) {
  Fixture f;
  f.w->Createmailboxwindow();
  f.w->resize(800, 600);
  f.w->show();
  // Two text windows join the mailbox window, giving three children to minimise besides the hidden
  // fetch window.
  f.w->Showtextwindow({"eins"}, "", false, "Eins");
  f.w->Showtextwindow({"zwei"}, "", false, "Zwei");
  f.w->Minimizeall();
  int minimised = 0;
  for (QMdiSubWindow* sw : f.w->Mdi()->subWindowList()) {
    // The fetch window is recognised by its widget, not by its position in the list.
    if (sw->widget() == f.w->Fetchwindow()) {
      EXPECT_TRUE(sw->isHidden());  // hidden until a fetch, and it stays so
      continue;
    }
    minimised += sw->isMinimized();
    EXPECT_TRUE(sw->isMinimized()) << FromQ(sw->windowTitle());
  }
  // The mailbox window plus the two text windows.
  EXPECT_EQ(minimised, 3);

  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());  // the offscreen platform has none
  // Trayusable follows the platform's tray, which the offscreen platform does not have.
  EXPECT_FALSE(f.w->Trayusable());
  f.w->Hidetotray();
  // Events are processed so the window state has changed before it is checked.
  QApplication::processEvents();
  EXPECT_TRUE(f.w->isVisible());
  EXPECT_TRUE(f.w->isMinimized());
  f.w->showNormal();
  f.w->starttimer()->setInterval(1);  // "-min" acts a second after start; here at once
  f.w->ProcessCommandLine({"-min"});
  // Waits long enough for the 1 ms start timer to fire and act on -min.
  QTest::qWait(50);
  EXPECT_TRUE(f.w->isVisible());
  EXPECT_TRUE(f.w->isMinimized());
}

// What a command does while its window is not part of the program yet is
// said in the status bar; the first panel shows its text whole.
TEST(MainWindow, StatusBarTellsWhatWillComeAndShowsLongTextsWhole) {
  Fixture f;
  f.w->Createmailboxwindow();
  f.w->resize(900, 500);
  f.w->show();
  // With no help file present, the help entry answers in the first status panel.
  Entry(f.w->menuBar(), QStringLiteral("&Hilfe"), QStringLiteral("&Hilfe"))->trigger();
  EXPECT_NE(f.w->Statustext(0).find("Hilfe"), std::string::npos) << f.w->Statustext(0);

  const std::string text = "Neue Nachricht an \"Anna Beispiel\" <anna.beispiel@example.org>: das Schreibfenster "
                           "ist noch nicht verf\xFCgbar.";
  f.w->Setstatus(0, text);
  QApplication::processEvents();
  // The first panel is found by its object name.
  auto* panel = f.w->findChild<QLabel*>(QStringLiteral("panel0"));
  ASSERT_NE(panel, nullptr);
  // The panel is at least as wide as the text's pixel advance, so no part of the text is cut off.
  EXPECT_GE(panel->width(), panel->fontMetrics().horizontalAdvance(ToQ(text)));
  EXPECT_LE(f.w->width(), 900);  // the window does not grow for it
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  f.w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/mainwindow-status.png"));
}
