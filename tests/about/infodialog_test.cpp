// The about window driven for real under the offscreen platform: its texts
// by locale, and the update check against a local HTTP server with the
// boxes and the save dialog answered through the dialog seam.
#include "about/ui/infodialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

#include "about/downloadserver.h"
#include "compose/product.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"

using namespace quill;
using namespace quill::about;
using test::Archivebytes;
using test::DownloadServer;

namespace {

// One box the window showed: its kind and text, in the order shown.
struct Box {
  TBoxKind kind;
  std::string text;
};

// An about window on a local download directory, with every box, the save
// dialog and the desktop's opener answered and recorded.
struct Fixture {
  // Declared first, so the server is constructed before the constructor body reads its base and is
  // destroyed after the window.
  DownloadServer server;
  std::unique_ptr<TInfoDialog> w;
  std::vector<Box> boxes;
  // Used only for question boxes; every other kind of box is answered true.
  bool answer = true;            // to the offer
  std::string chosen;            // what the save dialog returns
  int savedialogs = 0;
  std::string savedirectory, proposed;
  QString filter;
  std::vector<std::string> opened;
  // The value Shellopen returns. With this default the download test sees no opening error, while
  // 31 in ArchiveTheDesktopCannotOpen brings one.
  int openresult = 42;
  // Copies the default locale when the fixture is built, before the constructor body changes it,
  // so the destructor can put the old one back.
  QLocale before;

  explicit Fixture(QLocale locale = QLocale(QLocale::German, QLocale::Germany)) {
    QLocale::setDefault(locale);
    // Points the update check at the server's download directory; it is set before the window is
    // created.
    qputenv("QUILLPOST_UPDATE_BASE", QByteArray::fromStdString(server.base));
    DialogHooks().Box = [this](QWidget*, TBoxKind kind, const std::string& text) {
      boxes.push_back({kind, text});
      return kind == TBoxKind::Question ? answer : true;
    };
    DialogHooks().File = [this](QWidget*, bool save, const std::string&, const std::string& dir,
                                const std::string& name, const QString& filters) {
      EXPECT_TRUE(save);
      ++savedialogs;
      savedirectory = dir;
      proposed = name;
      filter = filters;
      return chosen;
    };
    // The window is created only after the hooks are set.
    w = std::make_unique<TInfoDialog>();
    // Set after construction, replacing the desktop opener with the recorder.
    w->Shellopen = [this](const std::string& target) {
      opened.push_back(target);
      return openresult;
    };
  }
  ~Fixture() {
    // The window goes first, then the hooks are reset. The hooks capture this, so no later window
    // can call into a destroyed fixture.
    w.reset();
    DialogHooks() = TDialogHooks{};
    qunsetenv("QUILLPOST_UPDATE_BASE");
    QLocale::setDefault(before);
  }
  // Runs the update check to its end.
  bool Run() {
    // The spy exists before the click so it records from the start. wait runs the event loop for
    // up to 30 seconds and returns false on a timeout.
    QSignalSpy ended(w.get(), &TInfoDialog::Checkended);
    w->Neueversionclick();
    return ended.wait(30000);
  }
  // Formats with a comma as the decimal separator, as the German boxes show versions.
  std::string Installed() const { return Formatversion(Comparableversion(Programversion()), ','); }
  // The installed version plus `delta`, as a version file writes it.
  std::string Versiontext(double delta) const {
    return Formatversion(Comparableversion(Programversion()) + delta, ',');
  }
  QString Label(const char* name) const { return w->findChild<QLabel*>(QString::fromUtf8(name))->text(); }
  QString Button(const char* name) const { return w->findChild<QPushButton*>(QString::fromUtf8(name))->text(); }
};

TEST(InfoDialog, LanguageOfTheTextsFollowsTheLocale) {
  struct Row {
    QLocale locale;
    bool german;
  } rows[] = {
      {QLocale(QLocale::German, QLocale::Germany), true},
      {QLocale(QLocale::German, QLocale::Austria), true},
      {QLocale(QLocale::German, QLocale::Switzerland), true},
      {QLocale(QLocale::English, QLocale::UnitedStates), false},
      {QLocale(QLocale::French, QLocale::France), false},
  };
  // Each row builds its own fixture, and so its own window, under that row's locale.
  for (const Row& r : rows) {
    Fixture f(r.locale);
    const std::string name = FromQ(r.locale.name());
    EXPECT_EQ(f.w->German(), r.german) << name;
    if (r.german) {
      // fromUtf8 because the expected title contains "ü".
      EXPECT_EQ(f.w->windowTitle(), QString::fromUtf8("Info über Quillpost")) << name;
      EXPECT_TRUE(f.Label("Datelabel").startsWith(QStringLiteral("vom "))) << name;
      EXPECT_EQ(f.Button("Neueversionbutton"), QStringLiteral("&Neue Version")) << name;
      EXPECT_EQ(f.Button("Homepagebutton"), QStringLiteral("&Homepage")) << name;
      EXPECT_EQ(f.Button("Mailbutton"), QStringLiteral("&Mail schreiben")) << name;
    } else {
      EXPECT_EQ(f.w->windowTitle(), QStringLiteral("Info about Quillpost")) << name;
      EXPECT_TRUE(f.Label("Datelabel").startsWith(QStringLiteral("from : "))) << name;
      EXPECT_EQ(f.Button("Neueversionbutton"), QStringLiteral("&Get new version")) << name;
      EXPECT_EQ(f.Button("Homepagebutton"), QStringLiteral("Visit &homepage")) << name;
      EXPECT_EQ(f.Button("Mailbutton"), QStringLiteral("Send &email")) << name;
    }
  }
}

TEST(InfoDialog, ShowsVersionDateAndHomepageAndOpensThem) {
  Fixture f;
  EXPECT_EQ(FromQ(f.Label("Versionlabel")), "Version : " + Displayedversion(Programversion()));
  EXPECT_EQ(FromQ(f.Label("Homepagelabel")), std::string("Homepage: ") + product::kHomepage);
  // The date is the executable's modification time in the locale's short format.
  EXPECT_EQ(f.Label("Datelabel"),
            QStringLiteral("vom ") + QLocale().toString(QFileInfo(QCoreApplication::applicationFilePath()).lastModified(),
                                                         QLocale::ShortFormat));
  f.w->findChild<QPushButton*>(QStringLiteral("Homepagebutton"))->click();
  f.w->findChild<QPushButton*>(QStringLiteral("Mailbutton"))->click();
  EXPECT_EQ(f.opened, (std::vector<std::string>{product::kHomepage,
                                                std::string("mailto:") + product::kMakeraddress}));
  f.w->show();
  f.w->findChild<QPushButton*>(QStringLiteral("OKbutton"))->click();
  EXPECT_FALSE(f.w->isVisible());
}

TEST(InfoDialog, NewerVersionIsDownloadedSavedAndOpened) {
  Fixture f;
  ASSERT_TRUE(f.server.Ok());
  const std::string archive = Archivebytes(300000);
  // Versiontext(0.04) puts the server slightly above the installed version; the CRLF is what a
  // version file ends with.
  f.server.Put("quillpost.ver", f.Versiontext(0.04) + "\r\n");
  f.server.Put("quillpost.zip", archive);
  // An older archive of the same name is replaced; the chosen name gets ".zip".
  const std::string target = f.server.dir + "Update Quillpost";
  ASSERT_TRUE(WriteFileAtomic(target + ".zip", "alt"));
  // The chosen name has no extension, so the window should write to target + ".zip", over the
  // older file there.
  f.chosen = target;
  ASSERT_TRUE(f.Run());

  const std::string offer = "Version " + f.Installed() + ", auf dem Server ist " + f.Versiontext(0.04) +
                            ".\nAktualisieren?";
  ASSERT_EQ(f.boxes.size(), 2u);
  EXPECT_EQ(f.boxes[0].kind, TBoxKind::Question);
  EXPECT_EQ(f.boxes[0].text, offer);
  EXPECT_EQ(f.w->Statustext(), "Heruntergeladen 300000 von 300000 Bytes");
  EXPECT_EQ(f.savedialogs, 1);
  EXPECT_EQ(f.savedirectory, TInfoDialog::Downloadsfolder());
  // The proposed folder is a downloads folder, not the program's directory.
  EXPECT_NE(f.savedirectory, IncludeTrailingSlash(FromQ(QCoreApplication::applicationDirPath())));
  EXPECT_EQ(f.proposed, "quillpost.zip");
  EXPECT_EQ(f.filter, QStringLiteral("Alles (*.*)"));
  std::string written;
  ASSERT_TRUE(ReadWholeFile(target + ".zip", written));
  // EXPECT_TRUE rather than EXPECT_EQ keeps a failure from printing both 300000-byte strings.
  EXPECT_TRUE(written == archive);
  EXPECT_EQ(f.opened, std::vector<std::string>{target + ".zip"});
  EXPECT_EQ(f.boxes[1].kind, TBoxKind::Information);
  EXPECT_EQ(f.boxes[1].text, "Installierte Version " + f.Installed() + "\nVersion auf dem Server " +
                                 f.Versiontext(0.04) +
                                 "\nBitte beenden Sie nun zuerst dieses Programm.\nDanach entpacken Sie nun "
                                 "die Dateien im Zip Archiv in ihr Programmverzeichnis");
  // Only the archive remains in the directory; the older file was replaced, not kept beside it.
  EXPECT_EQ(ListFiles(f.server.dir, "*"), (std::vector<std::string>{"Update Quillpost.zip"}));
  EXPECT_FALSE(f.w->Busy());
}

TEST(InfoDialog, NothingNewerOnTheServer) {
  struct Row {
    const char* name;
    double delta;       // server version beside the installed one
    const char* suffix;  // what follows the number in the file
  } rows[] = {
      {"equal", 0, "\r\n"},
      {"older", -0.5, ""},
      {"point ends the number", 0, ".99"},
  };
  for (const Row& r : rows) {
    Fixture f;
    ASSERT_TRUE(f.server.Ok());
    f.server.Put("quillpost.ver", f.Versiontext(r.delta) + r.suffix);
    // An archive is there, but with nothing newer it is never fetched, so no save dialog opens.
    f.server.Put("quillpost.zip", "PK");
    ASSERT_TRUE(f.Run()) << r.name;
    ASSERT_EQ(f.boxes.size(), 1u) << r.name;
    EXPECT_EQ(f.boxes[0].kind, TBoxKind::Information) << r.name;
    EXPECT_EQ(f.boxes[0].text, "Derzeit befindet sich keine aktuellere Version auf dem Server") << r.name;
    EXPECT_EQ(f.savedialogs, 0) << r.name;
  }
}

TEST(InfoDialog, MissingOrUnreadableVersionFileOffersNothing) {
  // nullptr means no version file at all. The cast lets the braced list deduce const char* for
  // both nullptr and the literals. Every case ends in the same connection error.
  for (const char* text : {static_cast<const char*>(nullptr), "<html>", ""}) {
    Fixture f;
    ASSERT_TRUE(f.server.Ok());
    if (text) f.server.Put("quillpost.ver", text);
    ASSERT_TRUE(f.Run());
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.boxes[0].kind, TBoxKind::Error);
    EXPECT_EQ(f.boxes[0].text, "Problem beim Verbinden mit dem Server");
  }
}

TEST(InfoDialog, DecliningTheOfferDownloadsNothing) {
  // The English locale uses a point as the decimal separator and English texts.
  Fixture f(QLocale(QLocale::English, QLocale::UnitedKingdom));
  ASSERT_TRUE(f.server.Ok());
  f.server.Put("quillpost.ver", f.Versiontext(1));
  f.answer = false;
  ASSERT_TRUE(f.Run());
  ASSERT_EQ(f.boxes.size(), 1u);
  EXPECT_EQ(f.boxes[0].text, "Version " + Formatversion(Comparableversion(Programversion()), '.') +
                                 ", on the Server you find " +
                                 Formatversion(Comparableversion(Programversion()) + 1, '.') +
                                 ".\ndo you want to upgrade?");
  EXPECT_EQ(f.savedialogs, 0);
  // Declining stops after the version file, so the status counts only its bytes.
  EXPECT_EQ(f.w->Statustext(), "4 of 4 Bytes downloaded");  // the version file "3,00" only
}

TEST(InfoDialog, ArchiveCutShortKeepsTheExistingFile) {
  Fixture f;
  ASSERT_TRUE(f.server.Ok());
  f.server.Put("quillpost.ver", f.Versiontext(0.1));
  f.server.Put("quillpost.zip", Archivebytes(200000));
  // The server sends only 120000 of 200000 bytes. The check fails before any save dialog, leaving
  // the existing file as it was and adding none.
  f.server.Cut("quillpost.zip", 120000);
  const std::string target = f.server.dir + "quillpost.zip";
  ASSERT_TRUE(WriteFileAtomic(target, "die alte Version"));
  f.chosen = target;
  ASSERT_TRUE(f.Run());
  ASSERT_EQ(f.boxes.size(), 2u);
  EXPECT_EQ(f.boxes[1].kind, TBoxKind::Error);
  EXPECT_EQ(f.boxes[1].text, "Problem beim Verbinden mit dem Server");
  EXPECT_EQ(f.savedialogs, 0);
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(target, kept));
  EXPECT_EQ(kept, "die alte Version");
  EXPECT_EQ(ListFiles(f.server.dir, "*"), std::vector<std::string>{"quillpost.zip"});
  EXPECT_TRUE(f.opened.empty());
}

TEST(InfoDialog, FailedWriteSaysSoWithTheReason) {
  Fixture f;
  ASSERT_TRUE(f.server.Ok());
  f.server.Put("quillpost.ver", f.Versiontext(0.1));
  f.server.Put("quillpost.zip", Archivebytes(1000));
  // Writing to a missing folder fails, and the box adds the system's reason after the fixed head.
  f.chosen = f.server.dir + "fehlt/quillpost.zip";  // a folder that is not there
  ASSERT_TRUE(f.Run());
  ASSERT_EQ(f.boxes.size(), 2u);
  EXPECT_EQ(f.boxes[1].kind, TBoxKind::Error);
  const std::string head = "Die Datei " + f.chosen + " konnte nicht geschrieben werden:\n";
  EXPECT_EQ(f.boxes[1].text.substr(0, head.size()), head);
  EXPECT_GT(f.boxes[1].text.size(), head.size());  // the reason follows
  EXPECT_TRUE(f.opened.empty());
  // The failed write does not create the missing folder.
  EXPECT_FALSE(DirectoryExists(f.server.dir + "fehlt"));
}

TEST(InfoDialog, ArchiveTheDesktopCannotOpen) {
  Fixture f;
  ASSERT_TRUE(f.server.Ok());
  f.server.Put("quillpost.ver", f.Versiontext(0.1));
  f.server.Put("quillpost.zip", Archivebytes(1000));
  f.chosen = f.server.dir + "quillpost.zip";
  // With this result the window reports that the archive cannot be opened. It still shows the
  // closing information box, and the archive is fully written.
  f.openresult = 31;
  ASSERT_TRUE(f.Run());
  ASSERT_EQ(f.boxes.size(), 3u);
  EXPECT_EQ(f.boxes[1].kind, TBoxKind::Error);
  EXPECT_EQ(f.boxes[1].text, "ZIP Entpacker kann nicht ge\xF6" "ffnet werden !");
  EXPECT_EQ(f.boxes[2].kind, TBoxKind::Information);  // the archive is there all the same
  EXPECT_EQ(FileSize(f.chosen), 1000);
}

TEST(InfoDialog, Screenshot) {
  Fixture f;
  ASSERT_TRUE(f.server.Ok());
  f.w->show();
  // After a download, so the status bar shows its progress.
  f.server.Put("quillpost.ver", f.Versiontext(0.1));
  f.server.Put("quillpost.zip", Archivebytes(54321));
  f.chosen = f.server.dir + "quillpost.zip";
  ASSERT_TRUE(f.Run());
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  EXPECT_TRUE(f.w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/infodialog.png")));
  // A second fixture, so a second server, lives beside the first. It is destroyed first and
  // restores the German locale that was current when it was built; f then restores the original.
  Fixture e(QLocale(QLocale::English, QLocale::UnitedStates));
  e.w->show();
  EXPECT_TRUE(e.w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/infodialog-en.png")));
}

}  // namespace
