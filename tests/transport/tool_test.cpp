// quillpost-tool pop3 and smtp against the real servers: exit status,
// output and the error text on standard error.
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "fakeserver.h"
#include "testservers.h"

namespace quill {
namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun Tool(const std::vector<std::string>& args) {
  QProcess p;
  QStringList list;
  for (const std::string& a : args) list << QString::fromStdString(a);
  p.start(QString::fromUtf8(QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool"), list);
  p.waitForFinished(60000);
  const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, out.toStdString(), err.toStdString()};
}

TEST(TransportToolTest, SendThenListRetrieveDelete) {
  test::EnsureApp();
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

  ToolRun r = Tool(with({"smtp", "--host", starttls, "--ca", servers.caFile},
                    {"--from", "bert@localhost", "--to", "anna@localhost,anna@localhost", file}));
  ASSERT_EQ(r.status, 0) << r.err;
  r = Tool(with({"smtp", "--host", starttls}, {"--from", "bert@localhost", "--to", "anna@localhost", file}));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Zertifikat"), std::string::npos) << r.err;

  r = Tool(with({"pop3", "--host", pop3s, "--tls", "--ca", servers.caFile}, {"list"}));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.out.rfind("1 ", 0), 0u) << r.out;
  EXPECT_EQ(r.out.find('\n'), r.out.size() - 1);  // one message
  const std::string size = r.out.substr(2, r.out.size() - 3);
  r = Tool(with({"pop3", "--host", pop3}, {"retr", "1"}));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::to_string(r.out.size()), size);
  EXPECT_NE(r.out.find("Subject: Werkzeug\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\r\n.punkt\r\n"), std::string::npos);

  r = Tool(with({"pop3", "--host", pop3}, {"retr", "7"}));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("-ERR"), std::string::npos);
  r = Tool({"pop3", "--host", pop3, "--user", "anna", "--pass", "falsch", "list"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("-ERR"), std::string::npos);

  ASSERT_EQ(Tool(with({"pop3", "--host", pop3}, {"dele", "1"})).status, 0);
  r = Tool(with({"pop3", "--host", pop3}, {"list"}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace quill
