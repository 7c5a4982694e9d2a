// The single-instance guard between real processes: the program started a
// second time hands its parameters to the running copy and ends; a socket
// left behind by a crashed copy does not stop the program from starting.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <cstdlib>

#include "app/singleinstance.h"
#include "platform/files.h"

using namespace quill;

namespace {

std::string TempDir() {
  char tmpl[] = "/tmp/quill-si-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

QString Program() { return QStringLiteral(QUILLPOST_BUILD_DIR "/src/app/quillpost"); }

// The program with its own home and data folders.
void Prepare(QProcess& p, const std::string& home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), QString::fromStdString(home));
  env.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(home + "data"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(home + "config"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  p.setProcessEnvironment(env);
  p.setProgram(Program());
}

QString NameForHome(const std::string& home) {
  return TSingleInstance::NameFor(QStringLiteral("quillpost"), QString::fromStdString(home + "data/Nordlux/"));
}

bool WaitFor(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return cond();
}

}  // namespace

TEST(SingleInstance, SecondCopyHandsOverItsParametersAndEnds) {
  std::string home = TempDir();
  TSingleInstance running(NameForHome(home));
  ASSERT_TRUE(running.Listen());
  QSignalSpy spy(&running, &TSingleInstance::parametersReceived);

  QProcess second;
  Prepare(second, home);
  QStringList args{QStringLiteral("anna@example.org")};
  for (int i = 0; i < 11; ++i) args << QString(400, QLatin1Char('x'));
  second.setArguments(args);
  second.start();
  ASSERT_TRUE(WaitFor([&]() { return second.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(second.exitCode(), 0);
  ASSERT_EQ(spy.count(), 1);
  QStringList got = spy.at(0).at(0).toStringList();
  ASSERT_EQ(got.size(), 10);
  EXPECT_EQ(got.first(), QStringLiteral("anna@example.org"));
  EXPECT_EQ(got.last().size(), 300);
  // It ended without opening its own windows or data files.
  EXPECT_FALSE(DirectoryExists(home + "data/Nordlux/Quillpost"));
}

TEST(SingleInstance, StaleSocketOfACrashedCopyIsTakenOver) {
  std::string home = TempDir();
  const QString name = NameForHome(home);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A copy that dies without cleaning up leaves its socket file behind.
    QLocalServer server;
    server.listen(name);
    ::_exit(server.isListening() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);

  QProcess first;
  Prepare(first, home);
  first.start();
  ASSERT_TRUE(first.waitForStarted());
  ASSERT_TRUE(WaitFor([&]() { return FileExists(home + "data/Nordlux/Quillpost/unsent.idx"); }, 20000));
  // It listens now: a hand-over reaches it.
  TSingleInstance client(name);
  ASSERT_TRUE(WaitFor([&]() { return client.HandOver({QStringLiteral("-debug")}, 1000); }, 10000));
  ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first.exitCode(), 0);
}

// A damaged inbox or an unreadable mailbox list neither stops the program
// at start (its message waits for the running window) nor keeps it from
// ending on SIGTERM, with a box still open; the damaged files stay as they were.
TEST(Startup, DamagedDataStillStartsAndEndsOnSigterm) {
  const struct {
    const char* name;
    std::string mailboxini, inidx, inmbx;
    const char* ready;  // a file that exists once the windows are made
  } cases[] = {
      {"empty index", "in=Eingegangene Mails\r\nout=Ausgegangene Mails\r\ntrash=Papierkorb\r\nunsent=Noch zu Senden\r\n", "",
       "From x\r\nHallo\r\n", "in.idx.bak"},
      {"binary list", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00=\x03\x00>\x00\n\x01\x00\x00\x00\xff\xfe", 22), "-", "-",
       "unsent.idx"},
  };
  for (const auto& c : cases) {
    const std::string home = TempDir();
    const std::string data = home + "data/Nordlux/Quillpost/";
    ASSERT_TRUE(ForceDirectories(data));
    ASSERT_TRUE(WriteFileAtomic(data + "mailbox.ini", c.mailboxini));
    if (c.inidx != "-") ASSERT_TRUE(WriteFileAtomic(data + "in.idx", c.inidx));
    if (c.inmbx != "-") ASSERT_TRUE(WriteFileAtomic(data + "in.mbx", c.inmbx));
    QProcess p;
    Prepare(p, home);
    p.start();
    ASSERT_TRUE(p.waitForStarted()) << c.name;
    ASSERT_TRUE(WaitFor([&]() { return FileExists(data + c.ready); }, 20000)) << c.name;
    WaitFor([] { return false; }, 1500);  // the event loop runs, its message box is open
    ASSERT_EQ(p.state(), QProcess::Running) << c.name;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000)) << c.name << ": SIGTERM was ignored";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.name;
    EXPECT_EQ(p.exitCode(), 0) << c.name;
    std::string s;
    EXPECT_TRUE(ReadWholeFile(data + "mailbox.ini", s) && s == c.mailboxini) << c.name;
    if (c.inmbx != "-") {
      EXPECT_TRUE(ReadWholeFile(data + "in.mbx", s) && s == c.inmbx) << c.name;  // never compacted away
      EXPECT_TRUE(ReadWholeFile(data + "in.mbx.bak", s) && s == c.inmbx) << c.name;
    }
  }
}
