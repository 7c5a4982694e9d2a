// POP3 client against the scripted server (byte-exact replies, broken
// servers) and against dovecot (the real conversation, TLS, deletion).
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "fakeserver.h"
#include "message/mailmessage.h"
#include "testservers.h"
#include "transport/pop3client.h"

namespace quill {
namespace {

using test::FakeServer;

class Pop3FakeTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }
  // A client logged in to server, whose script continues after LIST.
  void Prepare(TPop3Client& client, FakeServer& server, const std::string& listReply = "+OK\r\n.\r\n") {
    // An old server that knows no CAPA, allowed a clear-text login.
    server.Send("+OK ready\r\n").Expect("CAPA\r\n").Send("-ERR unknown\r\n").Expect("USER anna\r\n")
        .Send("+OK\r\n").Expect("PASS geheim\r\n").Send("+OK\r\n").Expect("LIST\r\n").Send(listReply);
    Aim(client, server);
  }
  // Anna's clear-text login to the scripted server.
  static void Aim(TPop3Client& client, const FakeServer& server) {
    client.AllowPlain = true;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.UserName = "anna";
    client.Password = "geheim";
    client.SetTimeOut(5);
  }
};

TEST_F(Pop3FakeTest, ListRepliesGiveCountAndSizes) {
  struct Case {
    std::string reply;
    int count;
    TMessageSize sizes;
  } cases[] = {
      {"+OK\r\n1 120\r\n2 4711\r\n.\r\n", 2, {0, 120, 4711}},
      {"+OK 0 messages\r\n.\r\n", 0, {}},
      {"+OK\r\n1 120\r\nzz 5\r\n3 x\r\n.\r\n", 3, {0, 120, 0, 0}},
      {"+OK\r\n1 120\r\nbroken\r\n.\r\n", -1, {}},
      // Numbers beyond the listed lines: nothing is taken from the reply.
      {"+OK\r\n9999999 1\r\n.\r\n", -1, {}},
      {"+OK\r\n1 10\r\n9999999 1\r\n2 20\r\n.\r\n", 2, {0, 10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    FakeServer server;
    TPop3Client client;
    Prepare(client, server, c.reply);
    ASSERT_TRUE(client.Connect());
    EXPECT_EQ(client.LastResponse(), "+OK ready\r\n");
    EXPECT_TRUE(client.Login());
    EXPECT_EQ(client.MessageCount, c.count);
    EXPECT_EQ(client.MessageSizes, c.sizes);
  }
}

TEST_F(Pop3FakeTest, RefusedLoginAndGreeting) {
  {
    FakeServer server;
    server.Send("+OK\r\n").Expect("CAPA\r\n").Send("+OK\r\nUSER\r\n.\r\n").Expect("USER anna\r\n")
        .Send("+OK\r\n").Expect().Send("-ERR invalid password\r\n");
    TPop3Client client;
    client.AllowPlain = true;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.UserName = "anna";
    ASSERT_TRUE(client.Connect());
    EXPECT_FALSE(client.Login());
    EXPECT_FALSE(client.LoggedIn);
    EXPECT_EQ(client.MessageCount, -1);
    EXPECT_EQ(client.LastResponse(), "-ERR invalid password\r\n");
    EXPECT_FALSE(client.Retrieve(1));  // needs a login
  }
  {
    FakeServer server;
    server.Send("-ERR go away\r\n");
    TPop3Client client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.Connected);
    EXPECT_EQ(client.LastResponse(), "-ERR go away\r\n");
  }
  TPop3Client noHost;
  EXPECT_FALSE(noHost.Connect());
}

// RETR split into many reads, with stuffed dots; TOP fills the header lines
// as they are; DeleteOnRetrieve deletes the same number.
TEST_F(Pop3FakeTest, RetrieveUnstuffsAndTopKeepsRawLines) {
  FakeServer server;
  TPop3Client client;
  Prepare(client, server, "+OK\r\n1 40\r\n2 30\r\n.\r\n");
  server.Expect("TOP 2 0\r\n").Send("+OK\r\nSubject: a\r\n\tb\r\n\r\n.\r\n")
      .Expect("RETR 2\r\n").Send("+OK 30\r\nSubject: x\r\n\r\n..signa").Pause(20).Send("ture\r\n..\r\n")
      .Pause(20).Send("\r\n.").Pause(20).Send("\r\n")
      .Expect("DELE 2\r\n").Send("+OK\r\n");
  TMailMessage message;
  client.MailMessage = &message;
  std::vector<std::pair<int64_t, int64_t>> progress;
  client.SetOnProgress([&](void*, int64_t total, int64_t current) { progress.emplace_back(total, current); });
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Login());
  ASSERT_TRUE(client.RetrieveTop(2, 0));
  EXPECT_EQ(client.RetrievedText, "Subject: a\r\n\tb\r\n\r\n");
  EXPECT_EQ(message.HeaderLines, (std::vector<std::string>{"Subject: a", "\tb", ""}));
  client.DeleteOnRetrieve = true;
  ASSERT_TRUE(client.Retrieve(2));
  EXPECT_EQ(client.RetrievedText, "Subject: x\r\n\r\n.signature\r\n.\r\n\r\n");
  EXPECT_EQ(client.CurrentSize, 30);
  EXPECT_EQ(message.Subject(), "x");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, 30);
  EXPECT_EQ(progress.back().second, 44);
  EXPECT_TRUE(server.ScriptDone());
  EXPECT_TRUE(server.Mismatches.empty());
}

// An error in a multi-line step, even split into two reads, ends the wait at
// once; a connection dropped in the middle of RETR fails it and resets the
// state; UIDL without support yields an empty id.
TEST_F(Pop3FakeTest, ErrorsEndMultiLineWaitsPromptly) {
  FakeServer server;
  TPop3Client client;
  Prepare(client, server, "+OK\r\n1 100\r\n2 100\r\n3 100\r\n.\r\n");
  server.Expect("RETR 1\r\n").Send("-ER").Pause(20).Send("R no such message\r\n")
      .Expect("UIDL 3\r\n").Send("+OK 3 abc-3\r\n")
      .Expect("UIDL 2\r\n").Send("-ERR unknown command\r\n")
      .Expect("RETR 2\r\n").Send("+OK\r\nSubject: half\r\n").Pause(20).Close();
  client.SetTimeOut(30);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Login());
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(client.Retrieve(1));
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_EQ(client.LastResponse(), "-ERR no such message\r\n");
  EXPECT_EQ(client.UniqueId(3), "abc-3");
  EXPECT_EQ(client.UniqueId(2), "");
  clock.restart();
  EXPECT_FALSE(client.Retrieve(2));
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(client.RetrievedText.empty());
  EXPECT_FALSE(client.Connected);
  EXPECT_EQ(client.MessageCount, -1);
  EXPECT_TRUE(client.MessageSizes.empty());
}

// Commands go ahead only to a server that announced PIPELINING; a
// connection that drops while replies are on their way fails the wait at
// once, and no reply is handed to the wrong command.
TEST_F(Pop3FakeTest, CommandsGoAheadOnlyWhenOfferedAndADropFailsTheWait) {
  {
    FakeServer server;  // its CAPA was refused: one command at a time
    TPop3Client client;
    Prepare(client, server, "+OK\r\n1 10\r\n.\r\n");
    server.Expect("RETR 1\r\n").Send("+OK\r\nSubject: a\r\n\r\n.\r\n");
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Login());
    EXPECT_FALSE(client.Pipelining());
    EXPECT_FALSE(client.SendAhead({1}, -1));
    EXPECT_TRUE(client.Retrieve(1));
    EXPECT_TRUE(server.ScriptDone());
    EXPECT_TRUE(server.Mismatches.empty());
  }
  FakeServer server;
  TPop3Client client;
  server.Send("+OK ready\r\n").Expect("CAPA\r\n").Send("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n")
      .Expect("USER anna\r\n").Send("+OK\r\n").Expect("PASS geheim\r\n").Send("+OK\r\n")
      .Expect("LIST\r\n").Send("+OK\r\n1 10\r\n2 10\r\n3 10\r\n.\r\n")
      .Expect("TOP 1 0\r\n").Expect("TOP 2 0\r\n").Expect("RETR 1\r\n").Expect("RETR 3\r\n")
      .Send("+OK\r\nSubject: eins\r\n\r\n.\r\n-ERR weg\r\n+OK\r\nSubject: eins\r\n\r\nText\r\n.\r\n")
      .Send("+OK\r\nSubject: drei\r\n").Pause(20).Close();
  Aim(client, server);
  client.SetTimeOut(30);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Login());
  EXPECT_TRUE(client.Pipelining());
  ASSERT_TRUE(client.SendAhead({1, 2}, 0));
  // The server answers only once the RETRs have come too: nothing is there
  // yet, and looking without waiting neither waits nor breaks anything.
  EXPECT_EQ(client.PeekAhead(1, 0, false), nullptr);
  EXPECT_TRUE(client.Connected);
  ASSERT_TRUE(client.SendAhead({1, 3}, -1));
  ASSERT_NE(client.PeekAhead(1, 0), nullptr);
  EXPECT_EQ(*client.PeekAhead(1, 0), "Subject: eins\r\n\r\n");
  EXPECT_EQ(client.PeekAhead(2, 0), nullptr);  // refused
  EXPECT_FALSE(client.RetrieveTop(2, 0));
  EXPECT_EQ(client.LastResponse(), "-ERR weg\r\n");
  ASSERT_TRUE(client.Retrieve(1));
  EXPECT_EQ(client.RetrievedText, "Subject: eins\r\n\r\nText\r\n");
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(client.Retrieve(3));
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(client.RetrievedText.empty());
  EXPECT_NE(client.LastResponse().find("Verbindung"), std::string::npos) << client.LastResponse();
  EXPECT_FALSE(client.Connected);
  EXPECT_EQ(client.Ahead(), 0u);
  EXPECT_TRUE(server.Mismatches.empty());

  // A server that closes right after its whole replies: the reply waited for
  // is taken even when the close comes in the same turn; after the close no
  // command is sent.
  FakeServer closing;
  TPop3Client last;
  closing.Send("+OK ready\r\n").Expect("CAPA\r\n").Send("+OK\r\nPIPELINING\r\n.\r\n")
      .Expect("USER anna\r\n").Send("+OK\r\n").Expect("PASS geheim\r\n").Send("+OK\r\n")
      .Expect("LIST\r\n").Send("+OK\r\n1 10\r\n2 10\r\n.\r\n").Expect("RETR 1\r\n").Expect("RETR 2\r\n")
      .Send("+OK\r\nSubject: a\r\n\r\n.\r\n+OK\r\nSubject: b\r\n\r\n.\r\n").Close();
  Aim(last, closing);
  ASSERT_TRUE(last.Connect());
  ASSERT_TRUE(last.Login());
  ASSERT_TRUE(last.SendAhead({1, 2}, -1));
  ASSERT_TRUE(last.Retrieve(1));
  EXPECT_EQ(last.RetrievedText, "Subject: a\r\n\r\n");
  test::Spin(100);  // the close has come
  EXPECT_FALSE(last.Connected);
  EXPECT_FALSE(last.Retrieve(2));
  EXPECT_EQ(last.Ahead(), 0u);
  EXPECT_TRUE(closing.Mismatches.empty());
}

TEST_F(Pop3FakeTest, QuitWithoutOkKeepsConnectionUntilClosed) {
  FakeServer server;
  TPop3Client client;
  Prepare(client, server);
  server.Expect("QUIT\r\n").Send("-ERR not now\r\n");
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Login());
  EXPECT_FALSE(client.Quit());
  EXPECT_TRUE(client.Connected);
  client.CloseConnection();
  EXPECT_FALSE(client.Connected);
  EXPECT_EQ(client.MessageCount, -1);
  EXPECT_FALSE(client.Talk().Active());
}

TEST_F(Pop3FakeTest, SilentServerTimesOut) {
  FakeServer server;
  server.Send("+OK\r\n").Expect("CAPA\r\n").Send("-ERR\r\n").Expect("USER anna\r\n");
  TPop3Client client;
  client.AllowPlain = true;
  client.Host = "127.0.0.1:" + std::to_string(server.Port());
  client.UserName = "anna";
  client.SetTimeOut(1);
  ASSERT_TRUE(client.Connect());
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(client.Login());
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_LT(clock.elapsed(), 5000);
  EXPECT_TRUE(client.Connected);  // the session is still there; the caller decides
}

// Misbehaving servers: every step ends within its deadline with a short
// reason, the connection closed, however long or slow the reply is.
TEST_F(Pop3FakeTest, HostileRepliesEndWithinBounds) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&)> script;  // after LIST "1 100"
    const char* reason;
  } cases[] = {
      {"endless RETR",
       [](FakeServer& s) {
         s.Expect("RETR 1\r\n").Send("+OK\r\n");
         for (int i = 0; i < 60; ++i) s.Send(std::string(50000, 'x') + "\r\n");
       },
       "zu lang"},
      {"RETR one byte at a time, each within the idle time-out",
       [](FakeServer& s) {
         s.Expect("RETR 1\r\n").Send("+OK\r\n");
         for (int i = 0; i < 40; ++i) s.Send("x").Pause(250);
       },
       "Zeit\xFC" "berschreitung"},
      {"endless status line",
       [](FakeServer& s) {
         s.Expect("RETR 1\r\n");
         for (int i = 0; i < 3; ++i) s.Send("+OK " + std::string(40000, 'y'));
       },
       "zu lang"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    TPop3Client client;
    Prepare(client, server, "+OK\r\n1 100\r\n.\r\n");
    c.script(server);
    client.SetTimeOut(1);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Login());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(client.Retrieve(1));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_NE(client.LastResponse().find(c.reason), std::string::npos) << client.LastResponse().substr(0, 300);
    EXPECT_LT(client.LastResponse().size(), 400u);
    EXPECT_FALSE(client.Connected);
    EXPECT_FALSE(client.Talk().Active());
  }

  // An endless greeting line.
  FakeServer server;
  for (int i = 0; i < 4; ++i) server.Send(std::string(40000, 'z'));
  TPop3Client client;
  client.Host = "127.0.0.1:" + std::to_string(server.Port());
  client.SetTimeOut(5);
  EXPECT_FALSE(client.Connect());
  EXPECT_NE(client.LastResponse().find("zu lang"), std::string::npos);
  EXPECT_LT(client.LastResponse().size(), 400u);
}

// A second command while one waits for its reply is refused and sends
// nothing; the first one ends as if alone.
TEST_F(Pop3FakeTest, BusyClientRefusesASecondCommand) {
  FakeServer server;
  TPop3Client client;
  Prepare(client, server, "+OK\r\n1 10\r\n.\r\n");
  server.Expect("RETR 1\r\n").Pause(300).Send("+OK\r\nSubject: x\r\n\r\nText\r\n.\r\n")
      .Expect("QUIT\r\n").Send("+OK bye\r\n");
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Login());
  std::vector<bool> inner;
  QTimer::singleShot(50, [&] {
    inner.push_back(client.DeleteOnServer(1));
    inner.push_back(client.UniqueId(1).empty());
    inner.push_back(client.Retrieve(1));
    inner.push_back(client.Quit());
  });
  ASSERT_TRUE(client.Retrieve(1)) << client.LastResponse();
  EXPECT_EQ(client.RetrievedText, "Subject: x\r\n\r\nText\r\n");
  EXPECT_EQ(inner, (std::vector<bool>{false, true, false, false}));
  EXPECT_TRUE(client.Quit());
  EXPECT_TRUE(server.Mismatches.empty()) << server.Mismatches[0];
  EXPECT_TRUE(server.ScriptDone());
}

// ---- against dovecot ----

class Pop3ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    servers_ = std::make_unique<test::TestServers>();
    ASSERT_TRUE(servers_->Ok()) << servers_->Log();
  }
  void TearDown() override { servers_.reset(); }
  void Setup(TPop3Client& client, const std::string& password = "geheim") {
    client.Host = "127.0.0.1";
    client.Port = servers_->pop3;
    client.CaFile = servers_->caFile;  // the plain port offers STLS
    client.UserName = "anna";
    client.Password = password;
    client.SetTimeOut(20);
  }
  std::unique_ptr<test::TestServers> servers_;
};

std::string Mail(int n, const std::string& body) {
  return "From: bert@localhost\r\nTo: anna@localhost\r\nSubject: Nachricht " + std::to_string(n) +
         "\r\nMessage-ID: <" + std::to_string(n) + "@localhost>\r\n\r\n" + body;
}

TEST_F(Pop3ServerTest, LoginWithRightAndWrongPassword) {
  for (const auto& [password, ok] : {std::pair<std::string, bool>{"geheim", true}, {"falsch", false}}) {
    TPop3Client client;
    Setup(client, password);
    ASSERT_TRUE(client.Connect()) << client.LastResponse();
    EXPECT_EQ(client.LastResponse().rfind("+OK", 0), 0u);
    EXPECT_EQ(client.Login(), ok) << password;
    EXPECT_EQ(client.LoggedIn, ok);
    EXPECT_EQ(client.MessageCount, ok ? 0 : -1);
    // The plain port announced STLS: the password went over TLS.
    EXPECT_TRUE(client.Talk().Encrypted());
    client.CloseConnection();
  }
}

TEST_F(Pop3ServerTest, ListUidlTopRetrDeleteQuit) {
  std::vector<std::string> mails = {Mail(1, "Erste.\r\n"), Mail(2, ".punkt\r\n..zwei\r\n.\r\nEnde\r\n"),
                                    Mail(3, "Dritte\r\n")};
  for (const std::string& m : mails) servers_->PutMail("anna", m);
  std::map<std::string, int> numberOf;  // subject -> message number
  {
    TPop3Client client;
    Setup(client);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Login());
    ASSERT_EQ(client.MessageCount, 3);
    std::set<std::string> uids;
    for (int n = 1; n <= 3; ++n) {
      ASSERT_TRUE(client.RetrieveTop(n, 0));
      const std::string header = client.RetrievedText;
      ASSERT_TRUE(client.Retrieve(n));
      const std::string& text = client.RetrievedText;
      EXPECT_EQ(text.substr(0, header.size()), header);
      EXPECT_EQ(header.substr(header.size() - 4), "\r\n\r\n");
      const auto found = std::find(mails.begin(), mails.end(), text);
      ASSERT_NE(found, mails.end()) << text;
      EXPECT_EQ(client.MessageSizes[n], static_cast<int64_t>(text.size()));
      numberOf[text.substr(text.find("Subject: ") + 9, 11)] = n;
      const std::string uid = client.UniqueId(n);
      EXPECT_FALSE(uid.empty());
      uids.insert(uid);
    }
    EXPECT_EQ(uids.size(), 3u);
    // Deleted only at QUIT: closing without it keeps the mail.
    EXPECT_TRUE(client.DeleteOnServer(numberOf["Nachricht 2"]));
    client.CloseConnection();
  }
  {
    TPop3Client client;
    Setup(client);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Login());
    EXPECT_EQ(client.MessageCount, 3);
    EXPECT_TRUE(client.DeleteOnServer(numberOf["Nachricht 2"]));
    EXPECT_FALSE(client.Retrieve(numberOf["Nachricht 2"]));
    EXPECT_TRUE(client.Quit());
    EXPECT_FALSE(client.Connected);
  }
  TPop3Client client;
  Setup(client);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Login());
  EXPECT_EQ(client.MessageCount, 2);
  EXPECT_TRUE(client.Quit());
}

// Commands sent ahead give the replies the same commands give one by one,
// whatever order the replies are taken in, with refusals in between; a
// command taken one by one after them still gets its own reply.
TEST_F(Pop3ServerTest, CommandsSentAheadGiveTheRepliesOfOneByOne) {
  const int count = 6;
  for (int n = 1; n <= count; ++n)
    servers_->PutMail("anna", Mail(n, n == 4 ? std::string(300000, 'x') + "\r\n.\r\n..\r\n" : ".a\r\nText\r\n"));
  std::vector<std::string> tops(count + 1), texts(count + 1);
  {
    TPop3Client client;
    Setup(client);
    ASSERT_TRUE(client.Connect());
    ASSERT_TRUE(client.Login());
    for (int n = 1; n <= count; ++n) {
      ASSERT_TRUE(client.RetrieveTop(n, 0));
      tops[n] = client.RetrievedText;
      ASSERT_TRUE(client.Retrieve(n));
      texts[n] = client.RetrievedText;
    }
    client.CloseConnection();
  }
  TPop3Client client;
  Setup(client);
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Login());
  ASSERT_TRUE(client.Pipelining());  // dovecot announces it
  ASSERT_TRUE(client.SendAhead({1, 2, 99, 3, 4, 5, 6}, 0));
  ASSERT_TRUE(client.SendAhead({1, 2, 3, 4, 5, 6}, -1));
  for (int n : {1, 2, 3, 4, 5, 6}) {
    ASSERT_TRUE(client.RetrieveTop(n, 0)) << n;
    EXPECT_EQ(client.RetrievedText, tops[n]) << n;
    if (n == 2) {
      EXPECT_FALSE(client.RetrieveTop(99, 0));
      EXPECT_EQ(client.LastResponse().rfind("-ERR", 0), 0u);
    }
  }
  for (int n : {2, 1, 5, 3, 4, 6}) {  // out of order: earlier ones are asked for again
    ASSERT_TRUE(client.Retrieve(n)) << n;
    EXPECT_EQ(client.RetrievedText, texts[n]) << n;
  }
  EXPECT_FALSE(client.UniqueId(1).empty());
  ASSERT_TRUE(client.DeleteAhead({2, 4}));
  EXPECT_TRUE(client.DeleteOnServer(2));
  EXPECT_TRUE(client.DeleteOnServer(4));
  EXPECT_TRUE(client.Quit());
  TPop3Client again;
  Setup(again);
  ASSERT_TRUE(again.Connect());
  ASSERT_TRUE(again.Login());
  EXPECT_EQ(again.MessageCount, count - 2);
  again.Quit();
}

TEST_F(Pop3ServerTest, LargeMessageWithStuffedLines) {
  std::string body;
  body.reserve(21 << 20);
  std::string line = "Zeile mit Inhalt, die den Text auf zwanzig Megabyte bringt: 0123456789\r\n";
  for (int i = 0; body.size() < (20u << 20); ++i) body += (i % 97 == 0) ? ".\r\n.." + line : line;
  const std::string mail = Mail(1, body);
  servers_->PutMail("anna", mail);
  TPop3Client client;
  Setup(client);
  int64_t last = 0;
  bool monotonic = true;
  client.SetOnProgress([&](void*, int64_t, int64_t current) {
    monotonic = monotonic && current >= last;
    last = current;
  });
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.Login());
  ASSERT_TRUE(client.Retrieve(1));
  EXPECT_TRUE(client.RetrievedText == mail);
  EXPECT_EQ(client.MessageSizes[1], static_cast<int64_t>(mail.size()));
  EXPECT_TRUE(monotonic);
  EXPECT_GT(last, static_cast<int64_t>(mail.size()));
  EXPECT_TRUE(client.Quit());
}

// Port 995 style: implicit TLS with the servers' certificate as extra trusted
// CA works; without it the certificate does not verify, the connection ends
// and nothing is sent.
TEST_F(Pop3ServerTest, TlsPortVerifiesCertificate) {
  servers_->PutMail("anna", Mail(1, "geheim\r\n"));
  {
    TPop3Client client;
    Setup(client);
    client.Port = servers_->pop3s;
    client.UseTls = true;
    client.CaFile = servers_->caFile;
    ASSERT_TRUE(client.Connect()) << client.LastResponse();
    EXPECT_TRUE(client.Talk().Encrypted());
    ASSERT_TRUE(client.Login());
    EXPECT_EQ(client.MessageCount, 1);
    ASSERT_TRUE(client.Retrieve(1));
    EXPECT_EQ(client.RetrievedText, Mail(1, "geheim\r\n"));
    EXPECT_TRUE(client.Quit());
  }
  for (const std::string& host : {std::string("127.0.0.1"), std::string("localhost")}) {
    TPop3Client client;
    Setup(client);
    client.Host = host + ":" + std::to_string(servers_->pop3s);
    client.UseTls = true;
    client.CaFile = "/nonexistent/ca.pem";
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.Connected);
    EXPECT_NE(client.LastResponse().find("Zertifikat"), std::string::npos) << client.LastResponse();
    EXPECT_FALSE(client.Talk().Active());
  }
}

// Without TLS no password leaves the client unless the user allowed it: a
// server that offers no STLS, or whose STLS is cut off (what a man in the
// middle does), hears no USER and no PASS.
TEST_F(Pop3FakeTest, NoPasswordInClearTextUnlessAllowed) {
  struct Case {
    const char* what;
    std::function<void(FakeServer&)> script;
    bool refused;  // PlainRefused: the user may allow it
  } cases[] = {
      {"CAPA without STLS", [](FakeServer& s) { s.Send("+OK\r\n").Expect("CAPA\r\n").Send("+OK\r\nUSER\r\nUIDL\r\n.\r\n"); },
       true},
      {"CAPA refused", [](FakeServer& s) { s.Send("+OK\r\n").Expect("CAPA\r\n").Send("-ERR what\r\n"); }, true},
      {"STLS refused", [](FakeServer& s) {
         s.Send("+OK\r\n").Expect("CAPA\r\n").Send("+OK\r\nSTLS\r\n.\r\n").Expect("STLS\r\n").Send("-ERR no\r\n");
       }, false},
      {"STLS answered, then no TLS", [](FakeServer& s) {
         s.Send("+OK\r\n").Expect("CAPA\r\n").Send("+OK\r\nSTLS\r\n.\r\n").Expect("STLS\r\n").Send("+OK go\r\n")
             .Send("+OK plain text, not a TLS record\r\n");
       }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    c.script(server);
    TPop3Client client;
    client.Host = "127.0.0.1:" + std::to_string(server.Port());
    client.UserName = "anna";
    client.Password = "geheim";
    client.SetTimeOut(3);
    ASSERT_TRUE(client.Connect());
    EXPECT_FALSE(client.Login());
    EXPECT_FALSE(client.LoggedIn);
    EXPECT_EQ(client.PlainRefused, c.refused);
    if (c.refused) {
      EXPECT_NE(client.LastResponse().find("Passwort wurde nicht gesendet"), std::string::npos);
    }
    test::Spin(50);
    for (const std::string& line : server.Received) EXPECT_EQ(line.find("geheim"), std::string::npos) << line;
    EXPECT_EQ(server.Unread().find("geheim"), std::string::npos);
    EXPECT_EQ(server.Unread().find("USER"), std::string::npos);
  }
}

}  // namespace
}  // namespace quill
