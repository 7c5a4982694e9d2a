// SMTP client against the scripted server (handshake variants, envelope,
// Bcc, dot-stuffing, chunking) and against the aiosmtpd server (AUTH LOGIN
// and PLAIN, STARTTLS, implicit TLS, certificate checks, a round trip back
// through dovecot).
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "fakeserver.h"
#include "message/mailmessage.h"
#include "testservers.h"
#include "transport/pop3client.h"
#include "transport/smtpclient.h"

namespace quill {
namespace {

using test::FakeServer;

// The one-line success reply the scripts give to MAIL, RCPT, RSET and the end of the data; a space
// follows the code, so the client's framing reads it as a finished reply.
const std::string kOk = "250 OK\r\n";

// A message in its built form, header and body set directly.
void FillMessage(TMailMessage& m, const std::string& body) {
  // Clears what an earlier fill left behind, so FailuresBeforeData can refill the same message
  // after it has set NeedsBodyBuild.
  m.Reset();
  m.HeaderLines = {"From: \"Anna\" <anna@localhost>", "To: b@x.org", "Cc: A@x.org, b@x.org",
                   "Bcc: c@x.org", "Subject: Test", "MIME-Version: 1.0"};
  m.Body = body;
  // Clearing the flags makes the message count as already built, so the header lines and body
  // above go out as they stand; setting NeedsBodyBuild again makes SendMessage refuse it.
  m.NeedsBodyBuild = m.NeedsRestructure = m.NeedsPartSearch = false;
}

// Each test writes its own script of Send, Expect and Pause steps into a FakeServer and then
// points a client at it with Aim.
class SmtpFakeTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }
  void Aim(TSmtpClient& client, FakeServer& server) {
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.UserName = "anna";
    client.Password = "geheim";
    client.AllowPlain = true;  // these scripts speak without TLS
    // Five seconds is the default here; the timing tests lower it to one.
    client.SetTimeOut(5);
  }
  // Greeting and EHLO without AUTH, for the sending cases: no AUTH is sent.
  static void Greet(FakeServer& server) { server.Send("220 fake\r\n").Expect().Send("250 fake\r\n"); }
};

// Each case gets a fresh server and client; the result of Connect and the Connected flag must both
// equal ok.
TEST_F(SmtpFakeTest, HandshakeVariants) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&)> script;
    bool ok;
    std::string transcript;  // empty: not checked
  } cases[] = {
      {"greeting not 220", [](FakeServer& s) { s.Send("554 busy\r\n"); }, false, "554 busy\r\n"},
      {"EHLO 500 falls back to HELO, which offers no AUTH: none is sent",
       [](FakeServer& s) { s.Send("220 a\r\n").Expect().Send("500 what\r\n").Expect().Send("250 b\r\n"); },
       true, "220 a\r\n500 what\r\n250 b\r\n"},
      {"a reply code is three digits: 2200 is no greeting",
       [](FakeServer& s) { s.Send("2200 a\r\n"); }, false, "2200 a\r\n"},
      {"a reply code is three digits: 2500 is no EHLO success, HELO follows",
       [](FakeServer& s) {
         // 2500 has four digits, so SmtpReplyCode does not read it as 250; the client treats EHLO
         // as refused and sends HELO, and the 250 answers that HELO.
         s.Send("220 a\r\n").Expect().Send("2500 x\r\n").Expect().Send("250 b\r\n");
       },
       true, "220 a\r\n2500 x\r\n250 b\r\n"},
      {"EHLO reply split inside a line, then AUTH LOGIN",
       [](FakeServer& s) {
         // The pauses split the greeting between its two lines and the EHLO reply in the middle of
         // "AUTH", so the client must keep reading until a line with a space after the code. The
         // Expect arguments check the client's exact bytes for each step.
         s.Send("220-a\r\n").Pause(20).Send("220 b\r\n").Expect().Send("250-x\r\n250-AU").Pause(30)
             .Send("TH LOGIN\r\n250 OK\r\n").Expect("AUTH LOGIN\r\n").Send("334 VXNlcm5hbWU6\r\n")
             .Expect("YW5uYQ==\r\n").Send("334 UGFzc3dvcmQ6\r\n").Expect("Z2VoZWlt\r\n")
             .Send("235 ok\r\n");
       },
       true,
       "220-a\r\n220 b\r\n250-x\r\n250-AUTH LOGIN\r\n250 OK\r\n334 VXNlcm5hbWU6\r\n235 ok\r\n"},
      {"password refused",
       [](FakeServer& s) {
         // An Expect with no argument accepts any line; the 535 after the second answer makes
         // Connect fail.
         s.Send("220 a\r\n").Expect().Send("250-x\r\n250 AUTH LOGIN\r\n").Expect("AUTH LOGIN\r\n").Send("334 x\r\n")
             .Expect().Send("334 y\r\n").Expect().Send("535 no\r\n");
       },
       false, ""},
      {"only AUTH PLAIN offered",
       [](FakeServer& s) {
         // With only PLAIN offered, the credentials go out in the AUTH line itself and a single
         // 235 ends the exchange, with no 334 step.
         s.Send("220 a\r\n").Expect().Send("250-x\r\n250 AUTH PLAIN\r\n")
             .Expect("AUTH PLAIN AGFubmEAZ2VoZWlt\r\n").Send("235 ok\r\n");
       },
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    c.script(server);
    TSmtpClient client;
    Aim(client, server);
    EXPECT_EQ(client.Connect(), c.ok);
    EXPECT_EQ(client.Connected, c.ok);
    // The transcript is compared only when a case gives one.
    if (!c.transcript.empty()) {
      EXPECT_EQ(client.LastResponse(), c.transcript);
    }
    // gtest evaluates the streamed message only when the check fails, that is, only when
    // Mismatches holds an entry, so the [0] reads an element that exists.
    EXPECT_TRUE(server.Mismatches.empty()) << server.Mismatches[0];
    // The script must have run to its end, so the client did not stop before the steps the case
    // expects.
    EXPECT_TRUE(server.ScriptDone());
    // Whenever the client sent anything, its first line starts with "EHLO "; rfind with position 0
    // tests for a prefix.
    if (!server.Received.empty()) {
      EXPECT_EQ(server.Received[0].rfind("EHLO ", 0), 0u);
    }
  }
}

// A server that offers AUTH but no STARTTLS (or a man in the middle who
// removed it from the EHLO reply) gets no password unless the user allowed
// it; without credentials no AUTH is sent at all.
TEST_F(SmtpFakeTest, NoPasswordInClearTextUnlessAllowed) {
  // One pass with credentials and one without a user name, against a server that offers AUTH but
  // no STARTTLS.
  for (const bool with_user : {true, false}) {
    SCOPED_TRACE(with_user ? "credentials" : "no user name");
    FakeServer server;
    server.Send("220 a\r\n").Expect().Send("250-x\r\n250-AUTH LOGIN PLAIN\r\n250 OK\r\n");
    TSmtpClient client;
    Aim(client, server);
    client.AllowPlain = false;
    if (!with_user) client.UserName.clear();
    // Connect succeeds only without a user name: with credentials it refuses to authenticate in
    // clear and sets PlainRefused; without them it needs no AUTH.
    EXPECT_EQ(client.Connect(), !with_user);
    EXPECT_EQ(client.PlainRefused, with_user);
    if (with_user) {
      EXPECT_NE(client.LastResponse().find("Passwort wurde nicht gesendet"), std::string::npos);
    }
    // Gives the server time to take in anything the client may still have written before the
    // counts below are checked.
    test::Spin(50);
    // Only the EHLO line arrived, and nothing left unmatched in the server's input contains AUTH
    // either.
    ASSERT_EQ(server.Received.size(), 1u);  // EHLO alone
    EXPECT_EQ(server.Unread().find("AUTH"), std::string::npos);
  }
}

// Recipients sorted and unique ignoring case, Bcc only in the envelope and
// back in the header afterwards, dot-stuffing, a new Message-ID, chunks.
TEST_F(SmtpFakeTest, SendsEnvelopeAndStuffedDataInChunks) {
  FakeServer server;
  Greet(server);
  server.Expect("MAIL FROM:<anna@localhost>\r\n").Send(kOk)
      .Expect("RCPT TO:<A@x.org>\r\n").Send(kOk)
      .Expect("RCPT TO:<b@x.org>\r\n").Send(kOk)
      .Expect("RCPT TO:<c@x.org>\r\n").Send(kOk)
      .Expect("DATA\r\n").Send("354 go\r\n").ExpectUntil("\r\n.\r\n").Send(kOk)
      .Expect("QUIT\r\n").Send("221 bye\r\n");
  TSmtpClient client;
  Aim(client, server);
  TMailMessage message;
  // The body opens with a lone "." line and a line that starts with a dot, both of which must be
  // stuffed, and grows past 250000 bytes so that it is written in several chunks.
  std::string body = ".\r\n.profile\r\nText . mit Punkt\r\n";
  while (body.size() < 250000) body += "Eine Zeile Text, damit die Nachricht gross genug wird.\r\n";
  FillMessage(message, body);
  client.MailMessage = &message;
  client.PacketSize = 102400;
  std::vector<std::pair<int64_t, int64_t>> calls;
  // Each progress call is recorded as a (total, current) pair.
  client.SetOnProgress([&](void*, int64_t total, int64_t current) { calls.emplace_back(total, current); });
  ASSERT_TRUE(client.Connect());
  ASSERT_TRUE(client.SendMessage()) << client.LastResponse();
  EXPECT_TRUE(client.Quit());
  EXPECT_FALSE(client.Connected);
  ASSERT_TRUE(server.Mismatches.empty()) << server.Mismatches[0];
  ASSERT_TRUE(server.ScriptDone());

  // Received holds EHLO at 0, MAIL at 1, the three RCPTs at 2 to 4 and DATA at 5, so index 6 is
  // the data block.
  const std::string& data = server.Received[6];
  // Bcc is left out of the data but is back in the header afterwards.
  EXPECT_EQ(data.find("Bcc:"), std::string::npos);
  EXPECT_NE(data.find("\r\nMessage-ID: <"), std::string::npos);
  // After the blank line that ends the header, "." became "..", ".profile" became "..profile", and
  // the dot inside a line stayed single.
  EXPECT_NE(data.find("\r\n\r\n..\r\n..profile\r\nText . mit Punkt\r\n"), std::string::npos);
  EXPECT_EQ(data.substr(data.size() - 5), "\r\n.\r\n");
  EXPECT_EQ(data.find("\r\n\r\n.\r\n"), std::string::npos);  // no blank line added at the end
  EXPECT_EQ(message.HeaderValue("Bcc"), "c@x.org");
  EXPECT_FALSE(message.HeaderValue("Message-ID").empty());

  const int64_t total = static_cast<int64_t>(data.size());
  // With 102400-byte chunks and a total between 204800 and 307200 bytes, progress reports 0,
  // 102400, 204800 and then the total, and the total is reported a second time at the end.
  const std::vector<std::pair<int64_t, int64_t>> want = {
      {total, 0}, {total, 102400}, {total, 204800}, {total, total}, {total, total}};
  EXPECT_EQ(calls, want);
}

// Failures before DATA: a refused recipient stops the transaction (no DATA)
// and the next message on the connection starts with RSET; an unbuilt
// message and one without recipients send nothing.
TEST_F(SmtpFakeTest, FailuresBeforeData) {
  FakeServer server;
  Greet(server);
  server.Expect("MAIL FROM:<anna@localhost>\r\n").Send(kOk)
      .Expect("RCPT TO:<A@x.org>\r\n").Send("550 unknown user\r\n")
      .Expect("RSET\r\n").Send(kOk)
      .Expect("MAIL FROM:<anna@localhost>\r\n").Send(kOk)
      .Expect("RCPT TO:<b@x.org>\r\n").Send(kOk)
      .Expect("DATA\r\n").Send("554 no data\r\n")
      .Expect("RSET\r\n").Send(kOk)
      .Expect("MAIL FROM:<anna@localhost>\r\n").Send(kOk)
      .Expect("RCPT TO:<b@x.org>\r\n").Send(kOk)
      .Expect("DATA\r\n").Send("354 go\r\n").ExpectUntil("\r\n.\r\n").Send(kOk)
      .Expect("MAIL FROM:<anna@localhost>\r\n").Send(kOk)
      .Expect("RCPT TO:<b@x.org>\r\n").Send("2500 ok?\r\n")
      .Expect("QUIT\r\n").Send("221 bye\r\n");
  TSmtpClient client;
  Aim(client, server);
  TMailMessage message;
  ASSERT_TRUE(client.Connect());
  // No MailMessage is set, so SendMessage fails before any command; the script has no step for it.
  EXPECT_FALSE(client.SendMessage());  // no message
  client.MailMessage = &message;
  FillMessage(message, "x\r\n");
  // An unbuilt message is refused without a command being sent.
  message.NeedsBodyBuild = true;
  EXPECT_FALSE(client.SendMessage());
  FillMessage(message, "x\r\n");
  // " , " yields no recipients, so nothing is sent.
  EXPECT_FALSE(client.SendMessageTo("anna@localhost", " , "));
  EXPECT_FALSE(client.SendMessage());
  EXPECT_EQ(client.LastResponse(), "550 unknown user\r\n");
  // Bcc is restored to the header even though sending failed.
  EXPECT_EQ(message.HeaderValue("Bcc"), "c@x.org");
  EXPECT_FALSE(client.SendMessageTo("anna@localhost", "b@x.org"));  // RSET first, DATA refused
  EXPECT_TRUE(client.SendMessageTo("anna@localhost", "b@x.org"));   // RSET first, sent
  EXPECT_FALSE(client.SendMessageTo("anna@localhost", "b@x.org"));  // no RSET after success
  // RCPT answered with "2500 ok?" counts as a failure, because the code is not three digits.
  EXPECT_EQ(client.LastResponse(), "2500 ok?\r\n");
  // The script goes straight to QUIT here, so a failed RCPT does not lead to an RSET at quitting.
  EXPECT_TRUE(client.Quit());
  EXPECT_TRUE(server.Mismatches.empty()) << server.Mismatches[0];
  EXPECT_TRUE(server.ScriptDone());
}

// Misbehaving servers: every step ends within its deadline with a short
// reason and the connection closed; no AUTH, no password is sent.
TEST_F(SmtpFakeTest, HostileRepliesEndWithinBounds) {
  struct Case {
    const char* name;
    std::function<void(FakeServer&)> script;
    const char* reason;
  } cases[] = {
      {"endless greeting line",
       [](FakeServer& s) {
         // Three writes of 40000 bytes with no line break: the greeting line never ends, and the
         // client must stop reading and give the length reason.
         for (int i = 0; i < 3; ++i) s.Send(std::string(40000, 'g'));
       },
       "zu lang"},
      {"endless multi-line EHLO reply",
       [](FakeServer& s) {
         s.Send("220 a\r\n").Expect();
         // Twenty writes of 1000 continuation lines each, with no final line, so the reply never
         // completes.
         for (int i = 0; i < 20; ++i) {
           std::string lines;
           for (int k = 0; k < 1000; ++k) lines += "250-AUTH LOGIN\r\n";
           s.Send(lines);
         }
       },
       "zu lang"},
      {"EHLO reply one line at a time, each within the idle time-out",
       [](FakeServer& s) {
         s.Send("220 a\r\n").Expect();
         // Thirty lines sent 250 ms apart keep each gap under the one-second idle limit, yet take
         // 7.5 s in total; Connect must still end within the 5 s checked below, with the time-out
         // reason.
         for (int i = 0; i < 30; ++i) s.Send("250-AUTH LOGIN\r\n").Pause(250);
       },
       "Zeit\xFC" "berschreitung"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server;
    c.script(server);
    TSmtpClient client;
    Aim(client, server);
    // A one-second limit, in place of Aim's five.
    client.SetTimeOut(1);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(client.Connect());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_NE(client.LastResponse().find(c.reason), std::string::npos)
        << client.LastResponse().substr(0, 300);
    // LastResponse stays short even after the server sent 120000 bytes.
    EXPECT_LT(client.LastResponse().size(), 1000u);
    EXPECT_FALSE(client.Connected);
    // The connection is closed after the failure.
    EXPECT_FALSE(client.Talk().Active());
    // Although the replies offered AUTH LOGIN, no line the client sent contains AUTH.
    for (const std::string& line : server.Received) EXPECT_EQ(line.find("AUTH"), std::string::npos);
  }
}

// A second command while one waits for its reply is refused and sends
// nothing; the first one ends as if alone.
TEST_F(SmtpFakeTest, BusyClientRefusesASecondCommand) {
  FakeServer server;
  Greet(server);
  // The 300 ms pause holds the first command in its wait for MAIL's reply; the timer below fires
  // during that wait.
  server.Expect("MAIL FROM:<anna@localhost>\r\n").Pause(300).Send(kOk)
      .Expect("RCPT TO:<b@x.org>\r\n").Send(kOk)
      .Expect("DATA\r\n").Send("354 go\r\n").ExpectUntil("\r\n.\r\n").Send(kOk)
      .Expect("QUIT\r\n").Send("221 bye\r\n");
  TSmtpClient client;
  Aim(client, server);
  TMailMessage message;
  FillMessage(message, "x\r\n");
  client.MailMessage = &message;
  ASSERT_TRUE(client.Connect());
  std::vector<bool> inner;
  // The callback can only run during the blocked SendMessageTo if the client's wait processes
  // events; the check of inner after the first call returns depends on that.
  QTimer::singleShot(50, [&] {
    inner.push_back(client.SendMessageTo("anna@localhost", "c@x.org"));
    inner.push_back(client.Quit());
  });
  EXPECT_TRUE(client.SendMessageTo("anna@localhost", "b@x.org")) << client.LastResponse();
  EXPECT_EQ(inner, (std::vector<bool>{false, false}));
  EXPECT_TRUE(client.Quit());
  EXPECT_TRUE(server.Mismatches.empty()) << server.Mismatches[0];
  EXPECT_TRUE(server.ScriptDone());
}

TEST_F(SmtpFakeTest, SilentServerFailsConnectAfterTimeOut) {
  FakeServer server;
  // The server reads the EHLO and never answers.
  server.Send("220 a\r\n").Expect();
  TSmtpClient client;
  Aim(client, server);
  client.SetTimeOut(1);
  QElapsedTimer clock;
  clock.start();
  EXPECT_FALSE(client.Connect());
  // Connect waits out roughly the one-second limit before it fails, rather than failing at once.
  EXPECT_GE(clock.elapsed(), 900);
  EXPECT_LT(clock.elapsed(), 6000);
  EXPECT_FALSE(client.Talk().Active());
}

TEST(SmtpTextTest, SortedRecipients) {
  // Addresses are split at commas, trimmed and stripped of quotes; duplicates that differ only in
  // case are kept once, in the spelling seen first, and the rest is sorted.
  EXPECT_EQ(SortedRecipients("b@x, A@x,a@x ,\"c d@x\",b@X"),
            (std::vector<std::string>{"A@x", "b@x", "c d@x"}));
  // Only separators and spaces give an empty list.
  EXPECT_TRUE(SortedRecipients(" , ,").empty());
}

TEST(SmtpTextTest, DotStuffing) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {".", "..\r\n.\r\n"},
      {"a\r\n.\r\n", "a\r\n..\r\n.\r\n"},
      {"a\r\n.profile\r\nb.c\r\n", "a\r\n..profile\r\nb.c\r\n.\r\n"},
      {"a\n.b", "a\n.b\r\n.\r\n"},  // a bare LF ends no line
      {"", "\r\n.\r\n"},
  };
  // For example, "." becomes "..\r\n.\r\n": the lone dot is doubled, the missing CR LF is added,
  // and the end line follows. In "a\n.b" the bare LF ends no line, so ".b" is left alone.
  for (const Case& c : cases) EXPECT_EQ(DotStuffedData(c.in), c.out) << c.in;
  // What goes out as DATA comes back unchanged through a POP3 reply.
  for (const std::string text : {"a\r\n", ".\r\n", "..\r\n..x\r\n.\r\n", "x\r\n\r\n.y\r\n.\r\n"})
    EXPECT_EQ(Pop3ReplyBody("+OK\r\n" + DotStuffedData(text)), text) << text;
}

// ---- against the aiosmtpd server ----

class SmtpServerTest : public ::testing::Test {
 protected:
  // The servers start for each test, and a failed start stops the test and prints their log.
  void SetUp() override {
    test::EnsureApp();
    servers_ = std::make_unique<test::TestServers>();
    ASSERT_TRUE(servers_->Ok()) << servers_->Log();
  }
  // Resetting the pointer shuts the servers down after each test.
  void TearDown() override { servers_.reset(); }
  void Aim(TSmtpClient& client, int port, bool tls) {
    // The port is given inside Host as "host:port" here, where the fake-server fixture sets Port.
    client.Host = "127.0.0.1:" + std::to_string(port);
    client.UseTls = tls;
    // The servers' own CA file, so their certificates verify.
    client.CaFile = servers_->caFile;
    client.UserName = "anna";
    client.Password = "geheim";
    client.SetTimeOut(20);
  }
  std::unique_ptr<test::TestServers> servers_;
};

TEST_F(SmtpServerTest, AuthOverEveryKindOfPort) {
  struct Case {
    const char* name;
    int port;
    bool tls;
    bool encrypted;
    const char* portName;
  } cases[] = {
      {"AUTH LOGIN in clear", servers_->smtp, false, false, "plain"},
      {"STARTTLS then AUTH", servers_->smtpStartTls, false, true, "starttls"},
      {"implicit TLS", servers_->smtps, true, true, "tls"},
      {"only AUTH PLAIN", servers_->smtpPlainOnly, false, false, "plain-only"},
  };
  // The servers live for the whole test, so the outbox grows by exactly one message per case.
  int sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TSmtpClient client;
    Aim(client, c.port, c.tls);
    // In the unencrypted cases the first Connect, without AllowPlain, must fail with PlainRefused;
    // the connection is closed before the retry.
    if (!c.encrypted) {
      // Refused until allowed: the server hears no AUTH.
      ASSERT_FALSE(client.Connect());
      EXPECT_TRUE(client.PlainRefused);
      client.CloseConnection();
      client.AllowPlain = true;
    }
    ASSERT_TRUE(client.Connect()) << client.LastResponse();
    // Only the STARTTLS and implicit-TLS cases end up encrypted.
    EXPECT_EQ(client.Talk().Encrypted(), c.encrypted);
    TMailMessage message;
    FillMessage(message, std::string("Hallo ") + c.name + "\r\n");
    client.MailMessage = &message;
    ASSERT_TRUE(client.SendMessage()) << client.LastResponse();
    EXPECT_TRUE(client.Quit());
    const auto outbox = servers_->Outbox();
    ASSERT_EQ(outbox.size(), static_cast<size_t>(++sent));
    const std::string& env = outbox.back().second;
    // The recorded envelope names the port, the login and the recipients, in sorted order.
    EXPECT_NE(env.find(std::string("\"port\": \"") + c.portName + "\""), std::string::npos) << env;
    EXPECT_NE(env.find("\"login\": \"anna\""), std::string::npos) << env;
    EXPECT_NE(env.find("\"rcpt_tos\": [\"A@x.org\", \"b@x.org\", \"c@x.org\"]"), std::string::npos) << env;
    EXPECT_NE(outbox.back().first.find(std::string("Hallo ") + c.name), std::string::npos);
  }
  TSmtpClient wrong;
  Aim(wrong, servers_->smtp, false);
  wrong.Password = "falsch";
  wrong.AllowPlain = true;
  // A wrong password fails Connect, and the server's 535 shows in LastResponse.
  EXPECT_FALSE(wrong.Connect());
  EXPECT_NE(wrong.LastResponse().find("535"), std::string::npos) << wrong.LastResponse();
}

// A certificate that does not verify ends the connection before anything
// is sent, with the reason in LastResponse.
TEST_F(SmtpServerTest, UnverifiedCertificateIsRefused) {
  for (const auto& [port, tls] : {std::pair<int, bool>{servers_->smtpStartTls, false}, {servers_->smtps, true}}) {
    TSmtpClient client;
    Aim(client, port, tls);
    // A CA file that does not exist means neither TLS path can verify the server.
    client.CaFile = "/nonexistent/ca.pem";
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.Connected);
    EXPECT_NE(client.LastResponse().find("Zertifikat"), std::string::npos) << client.LastResponse();
    EXPECT_FALSE(client.Talk().Active());
  }
  // Nothing was delivered, and the server log contains no AUTH.
  EXPECT_TRUE(servers_->Outbox().empty());
  EXPECT_EQ(servers_->Log().find("AUTH"), std::string::npos);
}

// Send by SMTP, fetch by POP3, parse: the same text and attachment.
TEST_F(SmtpServerTest, RoundTripThroughDovecot) {
  TMailMessage out;
  out.SetFrom("Bert Beispiel", "bert@localhost");
  out.ToList.Add("Anna", "anna@localhost");
  out.SetSubject("R\xFC" "ckweg \xFC" "ber beide Server");
  // The text includes a line starting with a dot and a lone "." line, which must survive stuffing
  // on send and unstuffing on fetch.
  out.SetPlainText("Gr\xFC\xDF" "e!\r\n.Punkt am Anfang\r\n.\r\nEnde\r\n");
  std::string binary;
  // Byte i is (i * 7) & 0xFF; 7 is odd, so every 256 bytes run through all 256 values.
  for (int i = 0; i < 70000; ++i) binary += static_cast<char>((i * 7) & 0xFF);
  out.AttachStream(binary, "daten.bin", false, "application/octet-stream");
  out.MakeConsistent();
  TSmtpClient smtp;
  // The STARTTLS port encrypts before AUTH, so AllowPlain is not needed.
  Aim(smtp, servers_->smtpStartTls, false);
  smtp.MailMessage = &out;
  ASSERT_TRUE(smtp.Connect()) << smtp.LastResponse();
  ASSERT_TRUE(smtp.SendMessage()) << smtp.LastResponse();
  ASSERT_TRUE(smtp.Quit());

  TPop3Client pop3;
  pop3.Host = "127.0.0.1";
  pop3.Port = servers_->pop3s;
  pop3.UseTls = true;
  pop3.CaFile = servers_->caFile;
  pop3.UserName = "anna";
  pop3.Password = "geheim";
  TMailMessage in;
  pop3.MailMessage = &in;
  ASSERT_TRUE(pop3.Connect());
  ASSERT_TRUE(pop3.Login());
  ASSERT_EQ(pop3.MessageCount, 1);
  ASSERT_TRUE(pop3.Retrieve(1));
  ASSERT_TRUE(pop3.Quit());
  // The fetched source equals what was sent, byte for byte.
  EXPECT_EQ(pop3.RetrievedText, out.SourceText());
  in.FindParts();
  EXPECT_EQ(in.Subject(), out.Subject());
  EXPECT_EQ(in.FromAddress(), "bert@localhost");
  // FindParts runs on both messages before their PlainTextLines are compared.
  out.FindParts();
  EXPECT_EQ(in.PlainTextLines, out.PlainTextLines);
  ASSERT_EQ(in.Attachments.size(), 1u);
  in.Attachments[0]->DecodeBody();
  // EXPECT_TRUE with == means a mismatch prints no copy of the two 70000-byte strings.
  EXPECT_TRUE(in.Attachments[0]->Decoded == binary);
  EXPECT_EQ(in.Attachments[0]->AttachmentFileName(), "daten.bin");
}

}  // namespace
}  // namespace quill
