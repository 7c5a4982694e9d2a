// The send run against the real SMTP server (aiosmtpd, delivering into
// dovecot's Maildirs) and, for a failing QUIT, the scripted fake server.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/users.h"
#include "exchange/fetchrun.h"
#include "exchange/sendrun.h"
#include "fakeserver.h"
#include "platform/files.h"
#include "store/storedtext.h"
#include "storetestutil.h"
#include "testservers.h"

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace {

// Collects every row and failure the run reports; Cells maps each row's type to its shown result
// text, so tests compare the sequence of outcomes.
struct Recorder : TFetchObserver {
  std::vector<TFetchRow> rows;
  std::vector<std::string> failures;
  void Row(const TFetchRow& r) override { rows.push_back(r); }
  void Failure(const std::string& t) override { failures.push_back(t); }
  std::vector<std::string> Cells() const {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(Fetchresultcell(r.Type));
    return out;
  }
};

class SendRunTest : public ::testing::Test {
 protected:
  // The test servers are started once for the whole suite and shared; each test only clears the
  // outbox and opens its own store.
  static void SetUpTestSuite() {
    EnsureApp();
    servers_ = new TestServers();
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(servers_->Ok()) << servers_->Log();
    // Each test starts with an empty server outbox, so Outbox() shows only that test's deliveries.
    for (const auto& e : fs::directory_iterator(servers_->state + "/outbox")) fs::remove(e.path());
    OpenStore(store, dir);
  }
  // The SMTP server field carries the given port, while POP3 always points at the test server's
  // port.
  TUser Account(int port) {
    TUser u;
    u.Mailadresse = "anna@localhost";
    u.Name = "Anna";
    u.Benutzername = "anna";
    u.Passwort = "geheim";
    u.Popserver = "127.0.0.1:" + std::to_string(servers_->pop3);
    u.Smtpserver = "127.0.0.1:" + std::to_string(port);
    u.Attachmentdir = dir + "Attachments/";
    return u;
  }
  // Stores the message in the unsent mailbox under Anna's name and address with a fixed queue
  // date.
  TStoreResult Queue(TOutgoing m) { return Queueunsent(store, std::move(m), "Anna", "anna@localhost", "12.12.2026 10:00"); }
  TSendSummary Send(Recorder& r) {
    TFetchEnvironment env;
    env.Datadirectory = dir;
    env.CaFile = servers_->caFile;
    env.Timeout = 20;
    TFetchRun run(store, filter, env);
    return run.Unsent_Send(r);
  }
  std::vector<TStoredMessage> Stored(const std::string& mailbox) { return test::StoredMessages(store, mailbox); }
  static TOutgoing Mail(const std::string& to, const std::string& subject) {
    TOutgoing m;
    m.From = "anna@localhost";
    m.To = to;
    m.Subject = subject;
    m.Body = {"Hallo,", "ein Text."};
    return m;
  }

  static TestServers* servers_;
  std::string dir = TempDir();
  Tnmailbox store;
  // filter is built from dir, which is declared above it and so is initialised first.
  TFilter filter{dir};
};

TestServers* SendRunTest::servers_ = nullptr;

}  // namespace

TEST_F(SendRunTest, TheNextAccountTakesOverAndSentMailMovesToTheSentMailbox) {
  // The first account uses a port from FreePorts, where the connection is expected to fail
  // ("Err:"); the second account then delivers the message.
  ASSERT_TRUE(Saveusers(dir, {Account(FreePorts(1)[0]), Account(servers_->smtpStartTls), Account(servers_->smtpStartTls)}));
  ASSERT_TRUE(Queue(Mail("Bert <bert@localhost>", "Gruss")).Ok());
  Recorder r;
  const TSendSummary s = Send(r);
  EXPECT_EQ(r.Cells(), (std::vector<std::string>{"Err:", "Send"}));
  EXPECT_EQ(r.rows[1].Colour, 0x008000u);
  EXPECT_EQ(s.Sent, 1);
  EXPECT_EQ(s.Text, "1 Nachrichten erfolgreich und\r\n0 nicht erfolgreich zugestellt.");
  EXPECT_EQ(store.ReadHeader("unsent").Count, 0);
  const auto sent = Stored("out");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Record.Flag, kFlagSent);
  EXPECT_NE(sent[0].Record.Date, "12.12.2026 10:00");  // the date of sending
  EXPECT_EQ(sent[0].Record.From, "\"Anna\"<anna@localhost>");  // the own address with the own name
  ASSERT_EQ(servers_->Outbox().size(), 1u);
  std::string log;
  ASSERT_TRUE(ReadWholeFile(dir + "smtp.log", log));
  EXPECT_NE(log.find("Message was Send: Gruss"), std::string::npos);
}

TEST_F(SendRunTest, BlocksBlindCopiesAndTheTextArriveAsWritten) {
  ASSERT_TRUE(Saveusers(dir, {Account(servers_->smtpStartTls)}));
  WriteFileAtomic(dir + "anhang.txt", "Anhang");
  TOutgoing m = Mail("", "Nur Blindkopien");
  m.Bcc = {"bert@localhost", "Anna <anna@localhost>"};
  m.Body = {"Zeile", ".", "Ende"};
  // fehlt.txt is never written, so it is reported as one failure while the message still goes out
  // with the other attachment.
  m.Attachments = {dir + "anhang.txt", dir + "fehlt.txt"};
  ASSERT_TRUE(Queue(m).Ok());
  // A second entry written by hand: Cc block, an unexpected line inside the blocks.
  TIndexRecord rec;
  rec.From = "anna@localhost";
  rec.Subject = "Mit Kopie";
  rec.Flag = kFlagQueued;
  // The Y-Start ... Y-Ende block holds the extra recipients, here a Y-CC ... Y-CC-Ende list; the
  // unknown line inside must not stop the send.
  ASSERT_TRUE(store.Append("unsent", rec, {"Y-Start", "Y-CC", "\"Bert\" <bert@localhost>", "Y-CC-Ende", "Y-Unbekannt",
                                           "Y-Ende", "Text"}).Ok());
  Recorder r;
  Send(r);
  EXPECT_EQ(r.Cells(), (std::vector<std::string>{"Send", "Send"}));
  ASSERT_EQ(r.failures.size(), 1u);  // the missing attachment
  EXPECT_NE(r.failures[0].find("fehlt.txt"), std::string::npos);
  const auto out = servers_->Outbox();
  ASSERT_EQ(out.size(), 2u);
  // first is the delivered message and second the server's record of the delivery; the blind
  // copies appear only in the second.
  const std::string& blind = out[0].first;
  EXPECT_NE(blind.find("To: undisclosed-recipients:;"), std::string::npos) << blind;
  EXPECT_EQ(blind.find("bert@localhost"), std::string::npos);  // no blind copy in the header
  EXPECT_EQ(blind.find("Bcc"), std::string::npos);
  EXPECT_NE(out[0].second.find("bert@localhost"), std::string::npos);
  EXPECT_NE(out[0].second.find("anna@localhost"), std::string::npos);
  EXPECT_NE(blind.find("Zeile\r\n.\r\nEnde"), std::string::npos) << blind;  // the lone "." as written
  EXPECT_NE(blind.find("anhang.txt"), std::string::npos);
  // The carbon copy became To.
  EXPECT_NE(out[1].first.find("To: \"Bert\" <bert@localhost>"), std::string::npos) << out[1].first;
}

TEST_F(SendRunTest, WhenEveryServerRefusesEverythingStaysQueued) {
  // The only account points at a port where no connection is expected to succeed, so both messages
  // fail.
  ASSERT_TRUE(Saveusers(dir, {Account(FreePorts(1)[0])}));
  ASSERT_TRUE(Queue(Mail("bert@localhost", "Eins")).Ok());
  ASSERT_TRUE(Queue(Mail("bert@localhost", "Zwei")).Ok());
  Recorder r;
  const TSendSummary s = Send(r);
  EXPECT_EQ(s.Failed, 2);
  EXPECT_TRUE(s.Text.empty());  // no summary
  const auto q = Stored("unsent");
  ASSERT_EQ(q.size(), 2u);
  // Both messages stay in the unsent mailbox, now marked with the failed flag.
  for (const auto& m : q) EXPECT_EQ(m.Record.Flag, kFlagFailed);
  std::string log;
  ASSERT_TRUE(ReadWholeFile(dir + "smtp.log", log));
  EXPECT_NE(log.find("SMTP Fehler ! - Protokoldaten."), std::string::npos);
  EXPECT_NE(log.find("Gesendet : Subject:Zwei"), std::string::npos);
}

TEST_F(SendRunTest, AFailingQuitAfterTheDataWasTakenCountsAsSent) {
  // The fake server answers each step as scripted and closes the connection after rejecting QUIT
  // with 421.
  FakeServer s;
  s.Send("220 fake\r\n").Expect().Send("250 fake\r\n")
      .Expect("MAIL FROM:<anna@localhost>\r\n").Send("250 ok\r\n").Expect("RCPT TO:<bert@localhost>\r\n")
      .Send("250 ok\r\n").Expect("DATA\r\n").Send("354 go\r\n").ExpectUntil("\r\n.\r\n").Send("250 queued\r\n")
      .Expect("QUIT\r\n").Send("421 kaputt\r\n").Close();
  ASSERT_TRUE(Saveusers(dir, {Account(s.Port()), Account(servers_->smtpStartTls)}));
  ASSERT_TRUE(Queue(Mail("bert@localhost", "Einmal")).Ok());
  Recorder r;
  Send(r);
  // Mismatches lists every client line that differed from the script.
  EXPECT_TRUE(s.Mismatches.empty()) << s.Mismatches.front();
  EXPECT_EQ(r.Cells(), std::vector<std::string>{"Send"});
  // Since DATA had been accepted, the run does not try the second account, which would have
  // delivered through the real server.
  EXPECT_TRUE(servers_->Outbox().empty());  // no second delivery through the next account
  EXPECT_EQ(store.ReadHeader("out").Count, 1);
}

TEST_F(SendRunTest, ExtraHeaderLinesAreFilledInAndNeverBreakTheMessage) {
  const struct {
    const char* line;
    const char* out;
  } rows[] = {
      {"X-Sender: %s", "X-Sender: Anna <a@b>"},
      {"X-Prozent: 100%% %s", "X-Prozent: 100% Anna <a@b>"},
      {"X-Feind: %n%n%x%p", "X-Feind: %n%n%x%p"},  // taken as text, never as a format
      {"kein Doppelpunkt", ""},
      {": ohne Namen", ""},
      {"Mit Leerzeichen: x", ""},
  };
  // Only %s is filled in and %% becomes %; every other % sequence is kept as text, and a line
  // without a name before the colon, or with a space in its name, gives an empty result.
  for (const auto& r : rows) EXPECT_EQ(Formatxheader(r.line, "Anna <a@b>"), r.out) << r.line;
  // A from text holding CRLF would start a further header line, so the whole line is dropped.
  EXPECT_EQ(Formatxheader("X-Bruch: %s", "a\r\nBcc: x@y"), "");  // a from text with a line break
  ASSERT_TRUE(Saveusers(dir, {Account(servers_->smtpStartTls)}));
  // The file supplies extra header lines: %s is filled with the account's name and address in
  // stored form, and the line without a colon is left out.
  WriteFileAtomic(dir + "x-header.txt", "X-Sender: %s\r\nX-Feind: %n%x\r\nkaputt\r\n");
  ASSERT_TRUE(Queue(Mail("bert@localhost", "Mit Kopfzeilen")).Ok());
  Recorder r;
  Send(r);
  const auto out = servers_->Outbox();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].first.find("X-Sender: \"Anna\"<anna@localhost>\r\n"), std::string::npos) << out[0].first;
  EXPECT_NE(out[0].first.find("X-Feind: %n%x\r\n"), std::string::npos);
  EXPECT_EQ(out[0].first.find("kaputt"), std::string::npos);
}

// The server field's port is used; on a port other than 465 the client
// switches to TLS when the server offers STARTTLS (implicit TLS on 465 is the
// client's own rule, tested with it).
TEST_F(SendRunTest, AServerFieldWithAPortAndStarttls) {
  // SetUp runs again inside the loop, clearing the outbox and reopening the store, so each listed
  // port starts clean.
  for (int port : {servers_->smtpStartTls}) {
    SetUp();
    ASSERT_TRUE(Saveusers(dir, {Account(port)}));
    ASSERT_TRUE(Queue(Mail("bert@localhost", "Port " + std::to_string(port))).Ok());
    Recorder r;
    EXPECT_EQ(Send(r).Sent, 1) << port << (r.failures.empty() ? "" : r.failures.front());
    const auto out = servers_->Outbox();
    ASSERT_EQ(out.size(), 1u) << port;
    // The server's delivery record must show that the session was switched to TLS.
    EXPECT_NE(out[0].second.find("\"tls\": true"), std::string::npos) << out[0].second;
  }
}

TEST_F(SendRunTest, AnEncryptedMailComesBackReadableThroughTheFetchRun) {
  // Anna's Maildir new and cur folders are emptied, so the fetch run finds only the message sent
  // here.
  for (const char* user : {"anna"})
    for (const char* sub : {"new", "cur"})
      for (const auto& e : fs::directory_iterator(servers_->state + "/mail/" + user + "/Maildir/" + sub))
        fs::remove(e.path());
  ASSERT_TRUE(Saveusers(dir, {Account(servers_->smtpStartTls)}));
  TOutgoing m = Mail("anna@localhost", "Geheim");
  m.Body = {"Streng vertraulich: \xE4\xF6\xFC", "Zweite Zeile"};
  // Encrypt sets chiffre on the queued record, and the message goes over the wire with a .mmcf
  // part instead of the readable text.
  m.Encrypt = true;
  ASSERT_TRUE(Queue(m).Ok());
  EXPECT_TRUE(Stored("unsent")[0].Record.chiffre);
  Recorder r;
  ASSERT_EQ(Send(r).Sent, 1) << (r.failures.empty() ? "" : r.failures.front());
  const auto outbox = servers_->Outbox();
  ASSERT_EQ(outbox.size(), 1u);
  const std::string wire = outbox[0].first;
  EXPECT_EQ(wire.find("Streng vertraulich"), std::string::npos);  // never in clear on the wire
  EXPECT_NE(wire.find(".mmcf"), std::string::npos);
  // Fetched back by the fetch run: the text is the original again.
  TFetchEnvironment env;
  env.Datadirectory = dir;
  env.Timeout = 20;
  env.CaFile = servers_->caFile;
  TFetchRun run(store, filter, env);
  Recorder f;
  // Empfangenclick fetches from the POP3 server named in the account and stores into "in", where
  // the body must read as it did before encryption.
  run.Empfangenclick(f);
  const auto in = Stored("in");
  ASSERT_EQ(in.size(), 1u);
  EXPECT_EQ(Bodylines(in[0].Text), (std::vector<std::string>{"Streng vertraulich: \xE4\xF6\xFC", "Zweite Zeile"}));
}
