// The update check without a window, against a local HTTP server.
#include "about/updatecheck.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>

#include "about/downloadserver.h"
#include "compose/product.h"
#include "qtmain.h"

namespace quill::about {
namespace {

using test::Archivebytes;
using test::DownloadServer;

// Installed version handed to every check; each row's verdict is measured against 2.03.
constexpr double kInstalled = 2.03;

// Fetcharchive only starts the download; the spy connects before wait returns to the event loop,
// so Finished cannot slip past it. Returns false if nothing arrives within 20 seconds.
bool Waitfor(TUpdateCheck& check) {
  QSignalSpy finished(&check, &TUpdateCheck::Finished);
  return finished.wait(20000);
}

TEST(UpdateCheck, VerdictFromTheVersionFile) {
  DownloadServer server;
  ASSERT_TRUE(server.Ok());
  struct Row {
    const char* text;  // nullptr: no version file on the server
    TUpdateVerdict verdict;
    // Empty when the server text yields no number, which the check treats as a failed connection.
    std::optional<double> version;
  } rows[] = {
      {"2,04abc", TUpdateVerdict::Newer, 2.04},
      {"2.04", TUpdateVerdict::Uptodate, 2.0},  // the point ends the number
      {"2,03\r\n", TUpdateVerdict::Uptodate, 2.03},
      {"1,90", TUpdateVerdict::Uptodate, 1.90},  // older is not offered
      {"<html>Not here</html>", TUpdateVerdict::Connectionfailed, std::nullopt},
      {"", TUpdateVerdict::Connectionfailed, std::nullopt},
      {nullptr, TUpdateVerdict::Connectionfailed, std::nullopt},
  };
  for (const Row& r : rows) {
    // Removed first so a previous row's version file cannot answer for a row that has none.
    std::remove((server.dir + "download/quillpost.ver").c_str());
    if (r.text) server.Put("quillpost.ver", r.text);
    TUpdateCheck check(server.base, kInstalled);
    EXPECT_EQ(check.Versionaddress(), server.base + "quillpost.ver");
    EXPECT_EQ(check.Checkandwait(), r.verdict) << (r.text ? r.text : "(missing)");
    // The step reaches Compared whatever the verdict, including a failed download of the version
    // file.
    EXPECT_EQ(check.Step(), TUpdateCheck::TStep::Compared);
    ASSERT_EQ(check.Serverversion().has_value(), r.version.has_value()) << (r.text ? r.text : "(missing)");
    if (r.version) {
      EXPECT_DOUBLE_EQ(*check.Serverversion(), *r.version);
    }
    // Only a newer version lets the archive be fetched.
    if (r.verdict != TUpdateVerdict::Newer) {
      // Fetcharchive refuses for both up-to-date and failed verdicts.
      EXPECT_FALSE(check.Fetcharchive());
    }
  }
}

TEST(UpdateCheck, NoServerListeningIsAFailedConnection) {
  int port = 0;
  {
    // Binding port 0 gets a free port from the system; the probe closes at the end of the block,
    // so nothing listens there and the connection is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    port = probe.serverPort();
  }
  TUpdateCheck check("http://127.0.0.1:" + std::to_string(port) + "/download/", kInstalled);
  EXPECT_EQ(check.Checkandwait(), TUpdateVerdict::Connectionfailed);
  EXPECT_FALSE(check.Serverversion());
}

TEST(UpdateCheck, ArchiveArrivesWholeWithProgress) {
  DownloadServer server;
  ASSERT_TRUE(server.Ok());
  // 300000 bytes, enough that the download arrives in more than one piece.
  const std::string archive = Archivebytes(300000);
  server.Put("quillpost.ver", "2,10");
  server.Put("quillpost.zip", archive);
  TUpdateCheck check(server.base, kInstalled);
  ASSERT_EQ(check.Checkandwait(), TUpdateVerdict::Newer);
  QSignalSpy progress(&check, &TUpdateCheck::Progress);
  ASSERT_TRUE(check.Fetcharchive());
  // While the download runs the check is busy and a second Start is refused.
  EXPECT_TRUE(check.Busy());
  EXPECT_FALSE(check.Start());  // one download at a time
  ASSERT_TRUE(Waitfor(check));
  EXPECT_EQ(check.Step(), TUpdateCheck::TStep::Archiveready);
  EXPECT_EQ(check.Archive().toStdString(), archive);
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last().at(0).toLongLong(), 300000);
  EXPECT_EQ(progress.last().at(1).toLongLong(), 300000);
  // The second signal argument is the total size, and every progress signal carries the full
  // 300000, not only the last.
  for (const QList<QVariant>& p : progress) EXPECT_EQ(p.at(1).toLongLong(), 300000);
}

TEST(UpdateCheck, ArchiveCutShortOrMissingFails) {
  DownloadServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("quillpost.ver", "2,10");
  server.Put("quillpost.zip", Archivebytes(200000));
  // The server stops after 150000 of the 200000 bytes; a short archive is discarded rather than
  // kept partly.
  server.Cut("quillpost.zip", 150000);
  TUpdateCheck check(server.base, kInstalled);
  ASSERT_EQ(check.Checkandwait(), TUpdateVerdict::Newer);
  ASSERT_TRUE(check.Fetcharchive());
  ASSERT_TRUE(Waitfor(check));
  EXPECT_EQ(check.Step(), TUpdateCheck::TStep::Archivefailed);
  EXPECT_TRUE(check.Archive().isEmpty());

  // The same check can fetch again after a failure; a missing archive also ends in Archivefailed.
  std::remove((server.dir + "download/quillpost.zip").c_str());
  ASSERT_TRUE(check.Fetcharchive());
  ASSERT_TRUE(Waitfor(check));
  EXPECT_EQ(check.Step(), TUpdateCheck::TStep::Archivefailed);
}

TEST(UpdateCheck, CancelStopsAtOnce) {
  DownloadServer server;
  ASSERT_TRUE(server.Ok());
  server.Put("quillpost.ver", "2,10");
  TUpdateCheck check(server.base, kInstalled);
  QSignalSpy finished(&check, &TUpdateCheck::Finished);
  ASSERT_TRUE(check.Start());
  // Cancel acts synchronously: the check is idle at once and Finished is never emitted for the
  // cancelled run.
  check.Cancel();
  EXPECT_FALSE(check.Busy());
  EXPECT_EQ(check.Step(), TUpdateCheck::TStep::Idle);
  EXPECT_FALSE(finished.wait(500));
  // It can run again afterwards.
  EXPECT_EQ(check.Checkandwait(), TUpdateVerdict::Newer);
}

TEST(UpdateCheck, DownloadBaseFromTheEnvironment) {
  // Without the variable Downloadbase falls back to the product's https address; it is unset again
  // at the end so later tests see the default.
  qunsetenv("QUILLPOST_UPDATE_BASE");
  EXPECT_EQ(Downloadbase(), product::kDownloadbase);
  EXPECT_EQ(Downloadbase().rfind("https://", 0), 0u);
  qputenv("QUILLPOST_UPDATE_BASE", "http://127.0.0.1:1/x/");
  EXPECT_EQ(Downloadbase(), "http://127.0.0.1:1/x/");
  qunsetenv("QUILLPOST_UPDATE_BASE");
}

}  // namespace
}  // namespace quill::about
