// quillpost-tool update-check against a local HTTP server.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>

#include "about/downloadserver.h"
#include "about/version.h"

using namespace quill;
using namespace quill::about;

namespace {

// Status holds the exit code, or -1 when the tool did not end normally, for example after being
// killed on timeout; out holds everything it wrote to standard output.
struct ToolRun {
  int status;
  std::string out;
};

// The tool runs asynchronously: this process's event loop stays free.
ToolRun Tool(const QStringList& args, const QProcessEnvironment& env) {
  QProcess p;
  p.setProcessEnvironment(env);
  // The spy connects before start, so a quick exit is not missed; wait runs a local event loop
  // until finished fires or 60 seconds pass.
  QSignalSpy finished(&p, &QProcess::finished);
  p.start(QStringLiteral(QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool"), args);
  // On timeout the process is killed, so exitStatus reports a crash and Tool returns status -1
  // instead of hanging the test.
  if (!finished.wait(60000)) p.kill();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput().toStdString()};
}

TEST(UpdateCheckTool, PrintsBothVersionsAndTheVerdict) {
  test::DownloadServer server;
  ASSERT_TRUE(server.Ok());
  // The expected first line is built from the same version functions the tool uses: the comparable
  // number printed with a point, then the displayed version in brackets.
  const double installed = Comparableversion(Programversion());
  const std::string head = "installed " + Formatversion(installed, '.') + " (" +
                           Displayedversion(Programversion()) + ")\n";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Removed so the first two runs take their address from --base alone.
  env.remove(QStringLiteral("QUILLPOST_UPDATE_BASE"));
  const QStringList withbase{QStringLiteral("update-check"), QStringLiteral("--base"),
                             QString::fromStdString(server.base)};
  const std::string where = " (" + server.base + "quillpost.ver)\n";

  // The trailing junk is ignored because parsing stops at the first other character; with an
  // installed 2.03, "2,10xyz" is read as 2.10, printed as "2.10", and reported as newer.
  server.Put("quillpost.ver", Formatversion(installed + 0.07, ',') + "xyz");
  ToolRun r = Tool(withbase, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head + "server " + Formatversion(installed + 0.07, '.') + where + "newer " +
                       Formatversion(installed + 0.07, '.') + "\n");

  // A lower server version still exits with 0 and reports up-to-date.
  server.Put("quillpost.ver", Formatversion(installed - 0.01, ','));
  r = Tool(withbase, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, head + "server " + Formatversion(installed - 0.01, '.') + where + "up-to-date\n");

  // The environment names the download directory when --base does not.
  std::remove((server.dir + "download/quillpost.ver").c_str());
  // With the version file gone, the run prints "server -" and connection-failed with status 1; the
  // address in brackets still matches server.base, which shows the environment supplied it.
  env.insert(QStringLiteral("QUILLPOST_UPDATE_BASE"), QString::fromStdString(server.base));
  r = Tool({QStringLiteral("update-check")}, env);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, head + "server -" + where + "connection-failed\n");

  // An extra argument is a usage error, status 2.
  EXPECT_EQ(Tool({QStringLiteral("update-check"), QStringLiteral("zuviel")}, env).status, 2);
}

}  // namespace
