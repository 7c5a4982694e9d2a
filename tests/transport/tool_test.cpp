// quillpost-tool pop3 and smtp against the real servers: exit status,
// output and the error text on standard error.
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "fakeserver.h"
#include "testservers.h"

namespace quill {
namespace {

// status is the exit code, or -1 when the process did not exit normally.
struct ToolRun {
  int status;
  std::string out, err;
};

// Blocks for up to 60 s without running this thread's event loop, so it only suits servers in
// other processes, such as TestServers.
ToolRun Tool(const std::vector<std::string>& args) {
  QProcess p;
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  p.start(QString::fromUtf8(QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool"), list);
  p.waitForFinished(60000);
  const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, out.toStdString(), err.toStdString()};
}

// Runs the tool while this thread's event loop keeps serving a FakeServer.
ToolRun ToolServed(const std::vector<std::string>& args, const QProcessEnvironment& env) {
  QProcess p;
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  p.setProcessEnvironment(env);
  p.start(QString::fromUtf8(QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool"), list);
  p.waitForStarted(10000);
  // Spins the event loop in 10 ms steps, for at most 3000 steps (about 30 s), so a FakeServer
  // living in this thread can answer; a plain waitForFinished would block it.
  for (int i = 0; i < 3000 && p.state() != QProcess::NotRunning; ++i) test::Spin(10);
  // Once the loop has seen NotRunning, this collects the final exit state and output.
  p.waitForFinished(1000);
  const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, out.toStdString(), err.toStdString()};
}

// The password from a file or the environment instead of the process list;
// a LIST reply numbering beyond what it lists prints nothing and fails; an
// error shows only the start of a long reply.
TEST(TransportToolTest, PasswordSourcesAndBrokenReplies) {
  test::EnsureApp();
  const std::string dir = std::string(QUILLPOST_BUILD_DIR) + "/transport-tool-test/";
  QDir().mkpath(QString::fromStdString(dir));
  // The file holds two CR LF lines; the expected PASS line carries only the first one.
  const std::string pass_file = dir + "kennwort";
  {
    std::ofstream f(pass_file, std::ios::binary);
    f << "aus der Datei\r\nzweite Zeile\r\n";
  }
  QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
  // Removing the variable keeps a password set in the test runner's own environment out of the
  // cases that use plain.
  plain.remove(QStringLiteral("QUILLPOST_PASSWORD"));
  QProcessEnvironment with_env = plain;
  with_env.insert(QStringLiteral("QUILLPOST_PASSWORD"), QStringLiteral("aus der Umgebung"));
  // 5000 x characters; the max_err limit of 400 checks that the error text shows only the start of
  // such a reply.
  const std::string long_reply = "-ERR " + std::string(5000, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    const QProcessEnvironment* env;
    std::string pass_line;
    std::string list_reply;
    int status;
    std::string out;
    // A value of 0 skips the length check on standard error.
    size_t max_err;
  } cases[] = {
      {"password file", {"--pass-file", pass_file}, &with_env, "PASS aus der Datei\r\n",
       "+OK\r\n1 10\r\n.\r\n", 0, "1 10\n", 0},
      {"environment", {}, &with_env, "PASS aus der Umgebung\r\n", "+OK\r\n1 10\r\n.\r\n", 0,
       "1 10\n", 0},
      {"--pass before the environment", {"--pass", "p"}, &with_env, "PASS p\r\n",
       "+OK\r\n.\r\n", 0, "", 0},
      {"absurd LIST", {"--pass", "p"}, &plain, "PASS p\r\n", "+OK\r\n9999999 1\r\n.\r\n", 1, "",
       400},
      {"long error", {"--pass", "p"}, &plain, "PASS p\r\n", long_reply, 1, "", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeServer server;
    // CAPA is answered with -ERR, so the tool falls back to USER and PASS; the PASS line and the
    // LIST reply vary per case.
    server.Send("+OK ready\r\n").Expect("CAPA\r\n").Send("-ERR\r\n").Expect("USER anna\r\n").Send("+OK\r\n")
        .Expect(c.pass_line)
        .Send("+OK\r\n").Expect("LIST\r\n").Send(c.list_reply).Expect().Send("+OK bye\r\n");
    std::vector<std::string> args = {"pop3", "--host", "127.0.0.1:" + std::to_string(server.Port()),
                                     "--user", "anna", "--allow-plain"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("list");
    ToolRun r = ToolServed(args, *c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.max_err) {
      EXPECT_LE(r.err.size(), c.max_err);
    }
    // The streamed message is evaluated only when the expectation fails, so Mismatches[0] is read
    // only when it exists.
    EXPECT_TRUE(server.Mismatches.empty()) << server.Mismatches[0];
  }
  {
    // Without --allow-plain a server without STLS hears no password.
    test::FakeServer server;
    // The capability list offers USER but no STLS, and --allow-plain is not given.
    server.Send("+OK ready\r\n").Expect("CAPA\r\n").Send("+OK\r\nUSER\r\n.\r\n");
    ToolRun r = ToolServed({"pop3", "--host", "127.0.0.1:" + std::to_string(server.Port()), "--user", "anna",
                            "--pass", "p", "list"},
                           plain);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("Passwort wurde nicht gesendet"), std::string::npos) << r.err;
    // Nothing from USER onward reached the server, so not even the user name was sent.
    EXPECT_EQ(server.Unread().find("USER"), std::string::npos);
  }
  // Port 1 together with a missing password file; exit status 2 separates this case from the
  // protocol failures above, which end with status 1.
  ToolRun r = ToolServed({"pop3", "--host", "127.0.0.1:1", "--user", "a", "--pass-file",
                          dir + "fehlt", "list"},
                         plain);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("Kennwortdatei"), std::string::npos) << r.err;
}

TEST(TransportToolTest, SendThenListRetrieveDelete) {
  test::EnsureApp();
  // The servers start once per test, and the destructor stops them even when an ASSERT returns
  // early.
  test::TestServers servers;
  ASSERT_TRUE(servers.Ok()) << servers.Log();
  const std::string file = servers.state + "/brief.eml";
  {
    std::ofstream f(file, std::ios::binary);
    f << "From: bert@localhost\r\nTo: anna@localhost\r\nSubject: Werkzeug\r\n\r\nHallo\r\n.punkt\r\n";
  }
  const std::vector<std::string> login = {"--user", "anna", "--pass", "geheim"};
  auto with = [&](std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), login.begin(), login.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const std::string starttls = "127.0.0.1:" + std::to_string(servers.smtpStartTls);
  const std::string pop3s = "127.0.0.1:" + std::to_string(servers.pop3s);
  const std::string pop3 = "127.0.0.1:" + std::to_string(servers.pop3);

  // The recipient is given twice, and the server certificate is checked against caFile over
  // STARTTLS.
  ToolRun r = Tool(with({"smtp", "--host", starttls, "--ca", servers.caFile},
                    {"--from", "bert@localhost", "--to", "anna@localhost,anna@localhost", file}));
  ASSERT_EQ(r.status, 0) << r.err;
  // Without --ca the self-signed certificate is rejected, and the error names it.
  r = Tool(with({"smtp", "--host", starttls}, {"--from", "bert@localhost", "--to", "anna@localhost", file}));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Zertifikat"), std::string::npos) << r.err;

  r = Tool(with({"pop3", "--host", pop3s, "--tls", "--ca", servers.caFile}, {"list"}));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.rfind("1 ", 0), 0u) << r.out;
  // A single newline at the very end means exactly one line was listed.
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one message
  // Takes the size from the "1 <size>\n" line: for "1 123\n" (6 bytes), substr(2, 3) gives "123".
  const std::string size = r.out.substr(2, r.out.size() - 3);
  r = Tool(with({"pop3", "--host", pop3, "--ca", servers.caFile}, {"retr", "1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  // The byte count of the retrieved output equals the LIST size, and the line ".punkt" from the
  // file comes back with its single dot, as it was written.
  EXPECT_EQ(std::to_string(r.out.size()), size);
  EXPECT_NE(r.out.find("Subject: Werkzeug\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\r\n.punkt\r\n"), std::string::npos);

  // There is no message 7 in the mailbox, so the tool fails and reports the server's -ERR.
  r = Tool(with({"pop3", "--host", pop3, "--ca", servers.caFile}, {"retr", "7"}));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("-ERR"), std::string::npos);
  // Logs in with a wrong password directly instead of through the shared login options.
  r = Tool({"pop3", "--host", pop3, "--ca", servers.caFile, "--user", "anna", "--pass", "falsch", "list"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("-ERR"), std::string::npos);

  // After DELE, a fresh session lists nothing.
  ASSERT_EQ(Tool(with({"pop3", "--host", pop3, "--ca", servers.caFile}, {"dele", "1"})).status, 0);
  r = Tool(with({"pop3", "--host", pop3, "--ca", servers.caFile}, {"list"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace quill
