// The fetch run against the real POP3 server (dovecot) and, for the
// byte-exact failures, the scripted fake server.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "config/users.h"
#include "exchange/fetchrun.h"
#include "fakeserver.h"
#include "platform/files.h"
#include "store/storedtext.h"
#include "storetestutil.h"
#include "testservers.h"
#include "transport/pop3client.h"

using namespace quill;
using namespace quill::test;
namespace fs = std::filesystem;

namespace {

// Recorder is the observer the fetch run reports to: it keeps the rows, failures, per-account
// progress and plain-password questions, and answers the size, preselection and plain-password
// questions from its fields, so a test sets the replies before calling Run.
struct Recorder : TFetchObserver {
  std::vector<TFetchRow> rows;
  std::vector<std::string> failures;
  // With the default false, every question about an oversized message is declined, so that message
  // stays on the server.
  bool size_answer = false;
  std::function<void(const TFetchRow&)> on_row;
  std::function<TPreselectMode(std::vector<TPreselectItem>&)> on_preselect;
  void Row(const TFetchRow& r) override {
    rows.push_back(r);
    // on_row runs only after the row has been recorded, so a callback that cancels the run (as in
    // the cancel test) sees that row already counted.
    if (on_row) on_row(r);
  }
  bool Asksize(const std::string&, const std::string&, int64_t) override { return size_answer; }
  TPreselectMode Preselect(std::vector<TPreselectItem>& items) override {
    // Without on_preselect the preview counts as cancelled; the preselection test relies on that,
    // because cancelling stores nothing and deletes nothing.
    return on_preselect ? on_preselect(items) : TPreselectMode::Cancelled;
  }
  void Failure(const std::string& t) override { failures.push_back(t); }
  std::vector<std::pair<int, int>> account_progress;
  void Accountprogress(int handled, int count) override { account_progress.emplace_back(handled, count); }
  // Servers that asked for an unencrypted password, and the answer.
  std::vector<std::string> plain_asked;
  bool allow_plain = true;
  bool Allowplain(const std::string& server) override {
    plain_asked.push_back(server);
    return allow_plain;
  }
  std::vector<std::string> Cells() const {
    std::vector<std::string> out;
    // Each cell reads like "OK Normal": the text Fetchresultcell gives for the row type, a space,
    // then the subject.
    for (const auto& r : rows) out.push_back(std::string(Fetchresultcell(r.Type)) + " " + r.Subject);
    return out;
  }
};

std::string Mail(const std::string& from, const std::string& subject, const std::string& body,
                 const std::string& extra = "", const std::string& to = "anna@example.org") {
  // The Message-ID is built from the first five characters of the subject (or the whole subject if
  // it is shorter), so two subjects that start alike get the same ID; extra has to end in CRLF,
  // because the blank line that closes the header follows it directly.
  return "From: " + from + "\r\nTo: " + to + "\r\nSubject: " + subject +
         "\r\nDate: Tue, 01 Dec 2026 10:00:00 +0100\r\nMessage-ID: <" + subject.substr(0, 5) + "@x>\r\n" + extra +
         "\r\n" + body;
}

class FetchRunTest : public ::testing::Test {
 protected:
  // One TestServers instance is started for the whole suite and deleted after its last test, while
  // every test object brings its own data directory, store and filter.
  static void SetUpTestSuite() {
    EnsureApp();
    servers_ = new TestServers();
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    // Both users' new and cur folders are emptied so that mail left over from an earlier test
    // cannot reach the next; then the store is opened in dir and the filter lists are loaded from
    // it.
    ASSERT_TRUE(servers_->Ok()) << servers_->Log();
    for (const char* user : {"anna", "bert"})
      for (const char* sub : {"new", "cur"})
        for (const auto& e : fs::directory_iterator(servers_->state + "/mail/" + user + "/Maildir/" + sub))
          fs::remove(e.path());
    OpenStore(store, dir);
    filter.Filter_Laden();
  }
  TUser Account(const std::string& user, const std::string& pass, const std::string& address) {
    TUser u;
    u.Mailadresse = address;
    u.Name = "Anna";
    u.Benutzername = user;
    u.Passwort = pass;
    // Both servers are given as host:port, which points the account at the suite's dovecot and
    // SMTP ports.
    u.Popserver = "127.0.0.1:" + std::to_string(servers_->pop3);
    u.Smtpserver = "127.0.0.1:" + std::to_string(servers_->smtp);
    u.Attachmentdir = dir + "Attachments/";
    return u;
  }
  void Accounts(std::vector<TUser> users) { ASSERT_TRUE(Saveusers(dir, users)); }
  // Anna's account on a scripted server.
  void ScriptedAccount(const FakeServer& s, bool delete_after = false) {
    TUser u = Account("anna", "geheim", "anna@example.org");
    u.Popserver = "127.0.0.1:" + std::to_string(s.Port());
    u.Antwortloeschen = delete_after;
    Accounts({u});
  }
  // A fresh environment and TFetchRun are built on every call; on_run receives the run before
  // Empfangenclick starts, so a test can keep a pointer to it and cancel it while it is working.
  TFetchSummary Run(Recorder& r, bool debug = false) {
    TFetchEnvironment env;
    env.Datadirectory = dir;
    env.Debug = debug;
    env.Misc = misc;
    env.Timeout = 20;
    env.CaFile = servers_->caFile;  // dovecot's plain port offers STLS
    env.Settingsfile = dir + "quillpost.ini";
    env.Allowplain = allow_all;
    TFetchRun run(store, filter, env);
    if (on_run) on_run(run);
    return run.Empfangenclick(r);
  }
  // Counts the messages by logging in directly, without going through the fetch run; it returns -1
  // if connecting or logging in fails, so an unreachable server is not mistaken for an empty one.
  int OnServer(const std::string& user = "anna", const std::string& pass = "geheim") {
    TPop3Client c;
    c.Host = "127.0.0.1";
    c.Port = servers_->pop3;
    c.CaFile = servers_->caFile;
    c.UserName = user;
    c.Password = pass;
    c.SetTimeOut(20);
    if (!c.Connect() || !c.Login()) return -1;
    const int n = c.MessageCount;
    c.Quit();
    return n;
  }
  std::vector<TStoredMessage> Stored(const std::string& mailbox) { return test::StoredMessages(store, mailbox); }

  static TestServers* servers_;
  // dir is declared before filter, so filter{dir} is initialised with the finished directory; all
  // members of one test object share that directory.
  std::string dir = TempDir();
  Tnmailbox store;
  TFilter filter{dir};
  TMiscsettings misc;
  std::function<void(TFetchRun&)> on_run;
  bool allow_all = false;  // the scripted server speaks without TLS
};

TestServers* FetchRunTest::servers_ = nullptr;

}  // namespace

TEST_F(FetchRunTest, JudgesEveryMessageAndStoresItWhereItBelongs) {
  Accounts({Account("anna", "geheim", "anna@example.org")});
  // The sender on the positive list wins over the body filter: "Positiv" contains "abbestellen"
  // and is still expected to be OK.
  filter.AddEntry(TFilterListKind::PosAbsender, "freund@example.org");
  filter.AddEntry(TFilterListKind::Regexp, "X-Werbung");
  filter.AddEntry(TFilterListKind::Betreff, "sonderangebot");
  filter.AddEntry(TFilterListKind::Body, "abbestellen");
  servers_->PutMail("anna", Mail("Hans <hans@example.org>", "Normal", "Guten Tag.\r\n"));
  servers_->PutMail("anna", Mail("freund@example.org", "Positiv", "Bitte abbestellen.\r\n"));
  servers_->PutMail("anna", Mail("w@example.com", "Muster", "x\r\n", "X-Werbung: ja\r\n"));
  servers_->PutMail("anna", Mail("v@example.com", "Ihr Sonderangebot", "x\r\n"));
  servers_->PutMail("anna", Mail("s@example.com", "GEWINNEN SIE JETZT", "x\r\n"));
  servers_->PutMail("anna", Mail("b@example.com", "Newsletter", "Hier abbestellen.\r\n"));
  servers_->PutMail("anna",
                    "From: h@example.org\r\nTo: anna@example.org\r\nSubject: Anhang\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nSiehe Anhang.\r\n"
                    "--b\r\nContent-Type: text/html\r\n\r\n<p>Hallo</p>\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                    "Content-Disposition: attachment; filename=\"daten.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                    "AAECAw==\r\n--b--\r\n");
  Recorder r;
  const TFetchSummary s = Run(r);
  EXPECT_TRUE(r.failures.empty()) << r.failures.front();
  EXPECT_EQ(r.Cells(), (std::vector<std::string>{"OK Normal", "OK Positiv", "Trash Muster", "Trash Ihr Sonderangebot",
                                                 "Trash GEWINNEN SIE JETZT", "Trash Newsletter", "OK Anhang"}));
  EXPECT_EQ(r.rows[2].Why, "regsexp_filter.lst \"X-Werbung\"");
  EXPECT_EQ(r.rows[4].Why.rfind("Heuristik, Schritt", 0), 0u);
  EXPECT_EQ(r.rows[5].Why, "body_filter.lst \"abbestellen\"");
  // Seven messages are processed and four of them filtered: Muster by regexp, Sonderangebot by
  // subject, the capitals by the heuristic and Newsletter by body.
  EXPECT_EQ(s.Processed, 7);
  EXPECT_EQ(s.Filtered, 4);
  EXPECT_EQ(s.Text, "7 neue Mails abgerufen 4 ausgefiltert.");
  // Progress is reported once before each of the seven messages and once at the end, which gives
  // (0,7) first and (7,7) last.
  ASSERT_EQ(r.account_progress.size(), 8u);  // before each message, and all done
  EXPECT_EQ(r.account_progress.front(), std::make_pair(0, 7));
  EXPECT_EQ(r.account_progress.back(), std::make_pair(7, 7));
  const auto in = Stored("in");
  ASSERT_EQ(in.size(), 3u);
  // Addresses are stored as the quoted name followed by the address; To takes the account's name
  // "Anna".
  EXPECT_EQ(in[0].Record.From, "\"Hans\"<hans@example.org>");
  EXPECT_EQ(in[0].Record.To, "\"Anna\"<anna@example.org>");
  EXPECT_EQ(in[0].Text, std::vector<std::string>{"Guten Tag."});
  // The attachment and the HTML body are saved as files and named in the text.
  ASSERT_EQ(in[2].Text.size(), 3u);
  EXPECT_EQ(in[2].Text[2], "Siehe Anhang.");
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(in[2].Text[0].substr(13), bytes)) << in[2].Text[0];
  EXPECT_EQ(bytes, std::string("\0\1\2\3", 4));
  EXPECT_EQ(in[2].Record.Attachstart, Attachmentlinebytes(in[2].Text));
  EXPECT_EQ(Stored("trash").size(), 4u);
  EXPECT_EQ(OnServer(), 7);  // nothing deleted: the account keeps its mail on the server
  std::string log;
  ASSERT_TRUE(ReadWholeFile(dir + "pop3.log", log));
  EXPECT_NE(log.find("7 Nachrichten f\xFCr anna@example.org"), std::string::npos);
  EXPECT_NE(log.find("Mail in Papierkorb verschoben\r\nregsexp_filter.lst \"X-Werbung\""), std::string::npos);

  // The second run finds everything stored: not downloaded again, no new files.
  const size_t files = ListFiles(dir + "Attachments/", "*").size();
  Recorder again;
  const TFetchSummary s2 = Run(again);
  EXPECT_EQ(again.rows.size(), 7u);
  for (const auto& row : again.rows) EXPECT_EQ(row.Type, kFetchSkip);
  // The skipped row takes its sender from the stored record, not from the server.
  EXPECT_EQ(again.rows[0].Sender, "\"Hans\"<hans@example.org>");  // from the stored message
  EXPECT_EQ(s2.Text, "Keine neue Mail abgerufen ! ");
  EXPECT_EQ(ListFiles(dir + "Attachments/", "*").size(), files);
  EXPECT_EQ(store.ReadHeader("in").Count, 3);
}

TEST_F(FetchRunTest, DeletingOnTheServerFollowsTheSwitchesAndDebugMode) {
  // spam_delete switches on SPAMDownload, which deletes the filtered message; delete_after deletes
  // everything fetched; debug overrides both, so two messages stay on the server.
  struct Case {
    const char* what;
    bool spam_delete, delete_after, debug;
    int left_on_server, stored_in, stored_trash;
  } cases[] = {
      {"keep all", false, false, false, 2, 1, 1},
      {"filtered deleted", true, false, false, 1, 1, 0},
      {"delete after fetch", false, true, false, 0, 1, 1},
      {"debug deletes nothing", true, true, true, 2, 1, 1},
  };
  for (const auto& c : cases) {
    // Calling SetUp again empties the Maildirs, but the store keeps the same directory, so the in
    // and trash mailboxes are emptied explicitly as well.
    SetUp();
    store.Empty("in");
    store.Empty("trash");
    TUser u = Account("anna", "geheim", "anna@example.org");
    u.Antwortloeschen = c.delete_after;
    Accounts({u});
    filter.Settings().SPAMDownload = c.spam_delete;
    servers_->PutMail("anna", Mail("hans@example.org", "Hallo", "Text\r\n"));
    // This subject is trashed by the heuristic, which is why the "keep all" case expects one
    // message in trash.
    servers_->PutMail("anna", Mail("s@example.com", "KAUFEN KAUFEN KAUFEN", "x\r\n"));
    Recorder r;
    Run(r, c.debug);
    EXPECT_EQ(OnServer(), c.left_on_server) << c.what;
    EXPECT_EQ(store.ReadHeader("in").Count, c.stored_in) << c.what;
    EXPECT_EQ(store.ReadHeader("trash").Count, c.stored_trash) << c.what;
  }
}

TEST_F(FetchRunTest, TwoAccountsWithTheSameUidlsEachGetTheirMail) {
  // Both Maildirs number their messages alike, so the servers' UIDLs can be equal.
  TUser bert = Account("bert", "passwort", "bert@example.org");
  bert.Name = "Bert";
  // Anna's address is written in capitals here, while the mailbox entry uses lower case; the test
  // expects her mail to reach the mailbox "anna" anyway, and Bert's to go to "in".
  Accounts({Account("anna", "geheim", "ANNA@example.org"), bert});
  // The part before "=" is the mailbox name that Stored("anna") reads.
  store.Mailboxes.push_back("anna=anna@example.org");  // a mailbox titled with the address, other capitals
  store.SaveMailboxlist(dir);
  store.SetMailboxdirectory(dir);
  servers_->PutMail("anna", Mail("x@example.org", "Fuer Anna", "a\r\n"));
  servers_->PutMail("bert", Mail("y@example.org", "Fuer Bert", "b\r\n", "", "bert@example.org"));
  Recorder r;
  const TFetchSummary s = Run(r);
  EXPECT_EQ(s.Processed, 2);
  EXPECT_EQ(r.Cells(), (std::vector<std::string>{"OK Fuer Anna", "OK Fuer Bert"}));
  ASSERT_EQ(Stored("anna").size(), 1u);
  EXPECT_EQ(Stored("anna")[0].Record.Subject, "Fuer Anna");
  ASSERT_EQ(Stored("in").size(), 1u);
  EXPECT_EQ(Stored("in")[0].Record.Subject, "Fuer Bert");
  Recorder again;
  // Nothing is processed again, so each account's stored mail is recognised on its own even though
  // both servers can report equal UIDLs.
  EXPECT_EQ(Run(again).Processed, 0);
}

TEST_F(FetchRunTest, ReceiptAndStandardAnswerAreQueuedButNeverForAutomaticMail) {
  for (const auto& e : fs::directory_iterator(servers_->state + "/outbox")) fs::remove(e.path());
  // In the template, %en% is replaced by the sender's name and %b% by the subject, as the expected
  // bodies further down show.
  WriteFileAtomic(dir + "antwort.eml", "subject:\r\nDanke %en% f\xFCr Ihre Mail \"%b%\".\r\n");
  WriteFileAtomic(dir + "best.eml", "Ihre Mail wurde gelesen.\r\n");
  TUser u = Account("anna", "geheim", "anna@example.org");
  u.Standardantwort = "antwort.eml";
  u.Bestaetigung = "best.eml";
  Accounts({u});
  // The account names the template files relative to the data directory, and the standard answer
  // is also switched on in the misc settings.
  misc.Standardantwort = true;
  servers_->PutMail("anna", Mail("Hans <hans@example.org>", "Frage", "?\r\n",
                                 "Disposition-Notification-To: hans@example.org\r\n"));
  // Precedence: bulk marks automatic mail, which gets neither a receipt nor a standard answer.
  servers_->PutMail("anna", Mail("liste@example.org", "Rundbrief", "x\r\n", "Precedence: bulk\r\n"));
  // Eva asks for the receipt at a different address and gets no receipt, only the standard answer.
  servers_->PutMail("anna", Mail("Eva <eva@example.org>", "Bitte", "x\r\n",
                                 "Disposition-Notification-To: fremd@example.net\r\n"));
  Recorder r;
  Run(r);
  // Queued in the unsent mailbox, they went out with the send run that ends
  // every fetch run, and wait in the sent mailbox now.
  EXPECT_EQ(store.ReadHeader("unsent").Count, 0);
  const auto queued = Stored("out");
  std::vector<std::string> got;
  for (const auto& m : queued) got.push_back(m.Record.To + " | " + m.Record.Subject + " | " + Splitunsent(m.Text).Body[0]);
  // Hans gets the receipt first and then the standard answer, which makes three queued replies in
  // all.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "\"Hans\"<hans@example.org> | Re:Frage | Ihre Mail wurde gelesen.",
                     "\"Hans\"<hans@example.org> | Re:Frage | Danke Hans f\xFCr Ihre Mail \"Frage\".",
                     "\"Eva\"<eva@example.org> | Re:Bitte | Danke Eva f\xFCr Ihre Mail \"Bitte\"."}));
  for (const auto& m : queued) EXPECT_EQ(m.Record.Flag, kFlagSent);
  // On the wire they say they are automatic, so the other side's responder stays silent.
  size_t marked = 0;
  // Outbox yields pairs of message data and envelope; only the data is searched for the header.
  for (const auto& [data, envelope] : servers_->Outbox())
    if (data.find("\r\nAuto-Submitted: auto-replied\r\n") != std::string::npos) ++marked;
  EXPECT_EQ(marked, 3u);
}

TEST_F(FetchRunTest, DeclinedSizeQuestionAndCancelLeaveTheMailOnTheServer) {
  TUser u = Account("anna", "geheim", "anna@example.org");
  u.Antwortloeschen = true;
  Accounts({u});
  // The limit is one KByte, so the 3000-byte body is too large; Asksize is declined, one failure
  // is reported and that message stays on the server.
  filter.Settings().MaximaleMailgroesse = 1;  // KByte
  servers_->PutMail("anna", Mail("hans@example.org", "Gross", std::string(3000, 'x') + "\r\n"));
  servers_->PutMail("anna", Mail("hans@example.org", "Klein", "x\r\n"));
  Recorder r;
  Run(r);
  EXPECT_EQ(r.Cells(), std::vector<std::string>{"OK Klein"});
  EXPECT_EQ(r.failures.size(), 1u);
  EXPECT_EQ(OnServer(), 1);  // the large one stays; the small one was deleted after fetching

  // Cancelled after the first stored message: the connection ends without
  // QUIT, so even its DELE does not take effect.
  servers_->PutMail("anna", Mail("a@example.org", "Eins", "1\r\n"));
  servers_->PutMail("anna", Mail("b@example.org", "Zwei", "2\r\n"));
  // The limit is raised so both new messages pass the size check.
  filter.Settings().MaximaleMailgroesse = 200;
  TFetchRun* running = nullptr;
  on_run = [&](TFetchRun& run) { running = &run; };
  Recorder c;
  // The row callback cancels from within the run; running is set through on_run and is valid only
  // while Run is working.
  c.on_row = [&](const TFetchRow&) { running->Cancel(); };
  Run(c);
  EXPECT_EQ(c.rows.size(), 1u);
  // The large message plus both new ones are still on the server, since the cancelled connection
  // never sent QUIT.
  EXPECT_EQ(OnServer(), 3);
}

TEST_F(FetchRunTest, PreselectionDownloadsOrDeletesWhatTheUserChose) {
  Accounts({Account("anna", "geheim", "anna@example.org")});
  // Vorschau turns on the preview, whose items the Recorder receives through Preselect.
  filter.Settings().Vorschau = true;
  servers_->PutMail("anna", Mail("a@example.org", "Eins", "1\r\n"));
  servers_->PutMail("anna", Mail("b@example.org", "GRATIS GRATIS GRATIS", "2\r\n"));
  Recorder closed;  // closing the dialog does nothing
  Run(closed, true);
  EXPECT_EQ(OnServer(), 2);
  EXPECT_EQ(store.ReadHeader("in").Count, 0);
  Recorder r;
  std::vector<std::string> why;
  r.on_preselect = [&](std::vector<TPreselectItem>& items) {
    for (auto& i : items) why.push_back(i.Why);
    // With the first item checked and Download chosen, only "Eins" is expected in the store and
    // one message is expected to be gone from the server.
    items[0].Checked = true;
    return TPreselectMode::Download;
  };
  Run(r, true);  // the user's deletions are sent in debug mode too
  EXPECT_EQ(why.size(), 2u);
  EXPECT_EQ(why[0], "");
  // An unfiltered item has an empty reason; a filtered one gets a reason that names the heuristic.
  EXPECT_EQ(why[1].rfind("gefiltert: Heuristik", 0), 0u) << why[1];
  EXPECT_EQ(OnServer(), 1);
  ASSERT_EQ(Stored("in").size(), 1u);
  EXPECT_EQ(Stored("in")[0].Record.Subject, "Eins");
}

TEST_F(FetchRunTest, AnAccountThatCannotBeReachedIsReportedAndTheNextOneFetched) {
  TUser wrong = Account("anna", "falsch", "anna@example.org");
  TUser nowhere = Account("anna", "geheim", "nix@example.org");
  // A port handed out by FreePorts is used so that the connection attempt fails.
  nowhere.Popserver = "127.0.0.1:" + std::to_string(FreePorts(1)[0]);
  Accounts({wrong, nowhere, Account("bert", "passwort", "bert@example.org")});
  servers_->PutMail("bert", Mail("x@example.org", "Da", "x\r\n", "", "bert@example.org"));
  Recorder r;
  const TFetchSummary s = Run(r);
  EXPECT_EQ(s.Failedaccounts, 2);
  ASSERT_EQ(r.failures.size(), 2u);
  // Failures come in the order of the accounts: first the wrong password, then the missing server;
  // Bert's account is still fetched.
  EXPECT_EQ(r.failures[0].rfind("Fehlerhaftes Login bei anna@example.org", 0), 0u) << r.failures[0];
  EXPECT_EQ(r.failures[1].rfind("Keine Verbindung zu 127.0.0.1:", 0), 0u) << r.failures[1];
  EXPECT_EQ(r.Cells(), std::vector<std::string>{"OK Da"});
}

// ---- byte-exact failures against the scripted server ----

namespace {

// The header has no closing blank line; callers add "\r\n" themselves, once to end the header and
// once more before the text.
const std::string kHeader = "From: a@example.org\r\nTo: anna@example.org\r\nSubject: Ohne UIDL\r\n";

// A server that logs in and lists one message of `size` bytes.
FakeServer& Greet(FakeServer& s, int size) {
  // CAPA is refused, so the client goes straight to USER and PASS; LIST reports a single message
  // of the given size, and the server is returned so further steps can be chained.
  return s.Send("+OK hallo\r\n").Expect("CAPA\r\n").Send("-ERR\r\n").Expect("USER anna\r\n").Send("+OK\r\n").Expect("PASS geheim\r\n").Send("+OK\r\n")
      .Expect("LIST\r\n").Send("+OK\r\n1 " + std::to_string(size) + "\r\n.\r\n");
}

}  // namespace

TEST_F(FetchRunTest, WithoutUidlTheSecondRunStoresNothingNew) {
  allow_all = true;
  const std::string mail = kHeader + "\r\nText\r\n";
  for (int run = 0; run < 2; ++run) {
    FakeServer s;
    // Both UIDL forms are refused, so the client can only tell the message apart by the headers it
    // gets from TOP.
    Greet(s, static_cast<int>(mail.size())).Expect("UIDL\r\n").Send("-ERR nicht unterstuetzt\r\n")
        .Expect("UIDL 1\r\n").Send("-ERR nein\r\n").Expect("TOP 1 0\r\n").Send("+OK\r\n" + kHeader + "\r\n.\r\n");
    // Only the first run scripts a RETR; in the second run any RETR would be a mismatch, so the
    // message has to be recognised as stored from its headers alone.
    if (run == 0) s.Expect("RETR 1\r\n").Send("+OK\r\n" + mail + ".\r\n");
    s.Expect("QUIT\r\n").Send("+OK\r\n");
    ScriptedAccount(s);
    Recorder r;
    Run(r);
    EXPECT_TRUE(s.Mismatches.empty()) << s.Mismatches.front();
    ASSERT_EQ(r.rows.size(), 1u) << run;
    EXPECT_EQ(r.rows[0].Type, run == 0 ? kFetchAccepted : kFetchSkip) << run;
  }
  EXPECT_EQ(store.ReadHeader("in").Count, 1);
}

TEST_F(FetchRunTest, ADroppedRetrOrAFailedStoreDeletesNothing) {
  allow_all = true;
  const std::string mail = kHeader + "\r\n" + std::string(2000, 'x') + "\r\n";
  for (int fault = 0; fault < 2; ++fault) {
    FakeServer s;
    Greet(s, static_cast<int>(mail.size())).Expect("UIDL\r\n").Send("+OK\r\n1 abc\r\n.\r\n").Expect("TOP 1 0\r\n")
        .Send("+OK\r\n" + kHeader + "\r\n.\r\n").Expect("RETR 1\r\n");
    if (fault == 0) {
      // Only 500 bytes of the message arrive and there is no terminating dot before the connection
      // closes.
      s.Send("+OK\r\n" + mail.substr(0, 500)).Close();  // the connection drops in the middle
    } else {
      s.Send("+OK\r\n" + mail + ".\r\n").Expect("QUIT\r\n").Send("+OK\r\n");
      // The index is cut inside a record: the store refuses to write.
      TRawRecord h = EncodeHeader(TIndexHeader{0, 0, 0, 2});
      std::string broken(h.data(), h.size());
      broken += std::string(600, '\x01');
      WriteFileAtomic(dir + "in.idx", broken);
    }
    // Delete after fetching is on, so the absence of any DELE shows that a message is deleted only
    // once it has been stored.
    ScriptedAccount(s, true);
    Recorder r;
    Run(r);
    EXPECT_TRUE(r.rows.empty()) << fault;
    EXPECT_FALSE(r.failures.empty()) << fault;
    for (const auto& line : s.Received) EXPECT_EQ(line.rfind("DELE", 0), std::string::npos) << fault;
    EXPECT_TRUE(s.Mismatches.empty()) << s.Mismatches.front();
  }
}

TEST_F(FetchRunTest, MailLeftOnTheServerCostsAFixedNumberOfCommands) {
  allow_all = true;
  // Runs with 3 and with 40 messages, each already in the store under the UIDL the server reports,
  // so the command count can be compared across both.
  for (int count : {3, 40}) {
    SetUp();
    std::vector<TStoredMessage> stored;
    std::string list = "+OK\r\n", uidl = "+OK\r\n";
    for (int n = 1; n <= count; ++n) {
      TStoredMessage m;
      m.Record.UIDL = "u" + std::to_string(n);
      m.Record.To = "\"Anna\"<anna@example.org>";
      m.Record.Subject = "alt " + std::to_string(n);
      m.Text = {"x"};
      stored.push_back(m);
      list += std::to_string(n) + " 100\r\n";
      uidl += std::to_string(n) + " u" + std::to_string(n) + "\r\n";
    }
    store.Empty("in");
    // The store is filled before the server script is set up; a failed append would make every
    // later expectation meaningless, hence ASSERT.
    ASSERT_TRUE(store.Append("in", stored).Ok());
    FakeServer s;
    s.Send("+OK hallo\r\n").Expect("CAPA\r\n").Send("-ERR\r\n").Expect("USER anna\r\n").Send("+OK\r\n")
        .Expect("PASS geheim\r\n").Send("+OK\r\n").Expect("LIST\r\n").Send(list + ".\r\n").Expect("UIDL\r\n").Send(uidl + ".\r\n").Expect("QUIT\r\n")
        .Send("+OK\r\n");
    ScriptedAccount(s);
    Recorder r;
    const TFetchSummary sum = Run(r);
    EXPECT_TRUE(s.Mismatches.empty()) << count << ": " << s.Mismatches.front();
    // Stored messages cost no TOP or RETR, so the number of commands does not grow with the count.
    EXPECT_EQ(s.Received.size(), 6u) << count;  // CAPA, USER, PASS, LIST, UIDL, QUIT, whatever the count
    EXPECT_EQ(sum.Skipped, count);
    EXPECT_EQ(r.rows.back().Subject, "alt " + std::to_string(count));  // the Skip row from the stored message
  }
}

// A server that takes pipelined commands gets the headers of the new
// messages in one batch, the RETRs of what will be downloaded before their
// turn, and the deletions of the stored bundle together: the scripted
// server answers each batch only once all of it has come, which a client
// waiting for every reply could never reach.
TEST_F(FetchRunTest, APipeliningServerGetsItsCommandsInBatches) {
  allow_all = true;
  auto mail = [](int n, const std::string& extra) {
    return "From: p" + std::to_string(n) + "@example.org\r\nTo: anna@example.org\r\nSubject: Nr " +
           std::to_string(n) + "\r\n" + extra + "\r\nText " + std::to_string(n) + "\r\n";
  };
  const std::string mails[] = {mail(1, ""), mail(2, "X-Werbung: ja\r\n"), mail(3, "")};
  auto head = [&](int n) {
    const std::string& m = mails[n - 1];
    // Keeps the header up to and including the blank line that ends it, and adds the terminating
    // dot of a multi-line reply.
    return "+OK\r\n" + m.substr(0, m.find("\r\n\r\n") + 4) + ".\r\n";
  };
  std::string list = "+OK\r\n", uidl = "+OK\r\n";
  for (int n = 1; n <= 3; ++n) {
    list += std::to_string(n) + " " + std::to_string(mails[n - 1].size()) + "\r\n";
    uidl += std::to_string(n) + " p" + std::to_string(n) + "\r\n";
  }
  filter.AddEntry(TFilterListKind::Regexp, "X-Werbung");
  FakeServer s;
  // The CAPA reply lists PIPELINING, which makes the client send its commands in batches.
  s.Send("+OK hallo\r\n").Expect("CAPA\r\n").Send("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n")
      .Expect("USER anna\r\n").Send("+OK\r\n").Expect("PASS geheim\r\n").Send("+OK\r\n")
      .Expect("LIST\r\n").Send(list + ".\r\n").Expect("UIDL\r\n").Send(uidl + ".\r\n")
      .Expect("TOP 1 0\r\n").Expect("TOP 2 0\r\n").Expect("TOP 3 0\r\n").Send(head(1) + head(2) + head(3))
      .Expect("RETR 1\r\n").Expect("RETR 2\r\n").Expect("RETR 3\r\n");
  // The three RETR replies are sent back to back, only after all three commands have arrived.
  for (const std::string& m : mails) s.Send("+OK\r\n" + m + ".\r\n");
  // The two messages stored in "in" are deleted in one batch and answered together; the trashed
  // message's DELE follows on its own.
  s.Expect("DELE 1\r\n").Expect("DELE 3\r\n").Send("+OK\r\n+OK\r\n").Expect("DELE 2\r\n").Send("+OK\r\n")
      .Expect("QUIT\r\n").Send("+OK\r\n");
  ScriptedAccount(s, true);
  Recorder r;
  Run(r);
  EXPECT_TRUE(s.Mismatches.empty()) << s.Mismatches.front();
  // ScriptDone requires every scripted step to have been used, so a client that stopped early
  // would fail here as well.
  EXPECT_TRUE(s.ScriptDone());
  EXPECT_EQ(r.Cells(), (std::vector<std::string>{"OK Nr 1", "Trash Nr 2", "OK Nr 3"}));
  const auto in = Stored("in");
  ASSERT_EQ(in.size(), 2u);
  // The stored order follows the server's numbering.
  EXPECT_EQ(in[1].Record.Subject, "Nr 3");
}

TEST_F(FetchRunTest, AForwardCopyGoesToTheCopyAddressAlone) {
  for (const auto& e : fs::directory_iterator(servers_->state + "/outbox")) fs::remove(e.path());
  TUser u = Account("anna", "geheim", "anna@example.org");
  // Kopie names the single address the forwarded copy is sent to; the Cc addresses of the original
  // must not appear in its envelope.
  u.Kopie = "bert@localhost";
  Accounts({u});
  servers_->PutMail("anna", Mail("Hans <hans@example.org>", "Weiterleiten", "Text\r\n",
                                 "Cc: eva@example.org, zoe@example.org\r\n"));
  Recorder r;
  Run(r);
  ASSERT_EQ(r.Cells(), std::vector<std::string>{"OK Weiterleiten"});
  // The copy's server offers AUTH without STARTTLS: asked once, kept in the
  // settings file, not asked again.
  const std::string key = "SMTP 127.0.0.1:" + std::to_string(servers_->smtp);
  EXPECT_EQ(r.plain_asked, std::vector<std::string>{key});
  std::string ini;
  ASSERT_TRUE(ReadWholeFile(dir + "quillpost.ini", ini));
  EXPECT_NE(ini.find("[Klartextpasswort]\r\n" + key + "=1"), std::string::npos) << ini;
  const auto out = servers_->Outbox();
  ASSERT_EQ(out.size(), 1u);
  const std::string& envelope = out[0].second;
  EXPECT_NE(envelope.find("bert@localhost"), std::string::npos) << envelope;
  EXPECT_EQ(envelope.find("eva@example.org"), std::string::npos) << envelope;
  EXPECT_EQ(envelope.find("zoe@example.org"), std::string::npos) << envelope;
  EXPECT_NE(out[0].first.find("Subject: Weiterleiten"), std::string::npos);
  servers_->PutMail("anna", Mail("Hans <hans@example.org>", "Zweite", "Text\r\n"));
  Recorder again;
  Run(again);
  EXPECT_TRUE(again.plain_asked.empty());
  // The second fetch sends another copy, so the outbox holds two messages.
  EXPECT_EQ(servers_->Outbox().size(), 2u);
}

// A POP3 server without STLS hears no password unless the user allows it.
TEST_F(FetchRunTest, APlainServerGetsNoPasswordWhenTheUserSaysNo) {
  FakeServer s;
  // CAPA lists USER but not STLS, so the client has to ask before it sends a password; the key
  // takes the form "POP3 host:port".
  s.Send("+OK hallo\r\n").Expect("CAPA\r\n").Send("+OK\r\nUSER\r\n.\r\n");
  ScriptedAccount(s);
  Recorder r;
  r.allow_plain = false;
  const TFetchSummary sum = Run(r);
  EXPECT_EQ(r.plain_asked, std::vector<std::string>{"POP3 127.0.0.1:" + std::to_string(s.Port())});
  EXPECT_EQ(sum.Failedaccounts, 1);
  ASSERT_FALSE(r.failures.empty());
  EXPECT_NE(r.failures[0].find("Passwort wurde nicht gesendet"), std::string::npos) << r.failures[0];
  // Waits 50 before reading what the server has received but not matched, so that a late USER or
  // password would show up in Unread.
  Spin(50);
  EXPECT_EQ(s.Unread().find("USER"), std::string::npos);
  EXPECT_EQ(s.Unread().find("geheim"), std::string::npos);
  EXPECT_TRUE(s.Mismatches.empty());
}
