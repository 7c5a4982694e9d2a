// The compose window and its attachment window, driven for real on the
// offscreen platform with a real store and, for sending, the real SMTP
// server (aiosmtpd).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QClipboard>
#include <QDir>
#include <QComboBox>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QPrinter>
#include <QCheckBox>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "compose/savedmail.h"
#include "compose/ui/attachmentformular.h"
#include "compose/ui/mailformular.h"
#include "editing/aspell.h"
#include "editing/ui/rechtschreibpruefung.h"
#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "config/users.h"
#include "exchange/fetchrun.h"
#include "exchange/sendrun.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "qtmain.h"
#include "store/storedtext.h"
#include "storetestutil.h"
#include "transport/testservers.h"
#include "widgets/dialogs.h"
#include "widgets/printing.h"
#include "widgets/textreplacedialog.h"
#include "widgets/texteditor.h"
#include "widgets/textsearch.h"
#include "whenmodal.h"

using namespace quill;
using namespace quill::test;

namespace {

// Test double for the compose window's host: it owns a real store opened in dir, points the
// process-wide paths at that folder, and answers the window's questions about user, line width and
// text modules from plain fields the tests set.
struct Host : TComposeHost {
  std::string dir;
  Tnmailbox store;
  // Built from dir, which is declared earlier and so already initialized; moving this member above
  // dir would hand the filter an empty string.
  TFilter filter{dir};
  // Left empty unless the SMTP fixture creates it; Sendnow then fails without contacting anything.
  std::unique_ptr<TFetchRun> run;
  std::vector<std::string> modules;
  // Panel 0 receives the caret position line and panel 1 the selection size, as the tests read
  // them.
  std::string status[2];
  bool busy = false;
  int sends = 0;
  std::string card = "visit.crd";
  explicit Host(const std::string& d) : dir(d) {
    OpenStore(store, dir);
    // These paths are global, so every Host sends later settings reads and writes, such as the
    // attachment window's last folder, into its own folder.
    Paths().Datadirectory = dir;
    Paths().Settingsfile = dir + "quillpost.ini";
  }
  std::string Settingsdirectory() const override { return dir; }
  std::string Ownname() const override { return "Anna"; }
  std::string Ownaddress() const override { return "anna@localhost"; }
  std::string Visitenkarte() const override { return card; }
  void SetVisitenkarte(const std::string& name) override { card = name; }
  // The width of 40 decides where quoted paste and the spell check break lines.
  int Zeilenbreite() const override { return 40; }
  bool Dontchangeadr() const override { return false; }
  Tnmailbox& Store() override { return store; }
  std::string Replyto() const override { return ""; }
  std::vector<std::string> Textmodules() const override { return modules; }
  bool Transferbusy() const override { return busy; }
  // Each attempt is counted before the run check, so a send refused by the window can be told
  // apart from one that reached the host.
  bool Sendnow(const TOutgoing& mail) override {
    ++sends;
    if (!run) return false;
    TFetchObserver o;
    return run->Sendnow(mail, o);
  }
  void Setstatus(int panel, const std::string& text) override { status[panel] = text; }
  // Reads back what the window filed in the named mailbox, such as "unsent" or "out".
  std::vector<TStoredMessage> Stored(const std::string& mailbox) { return test::StoredMessages(store, mailbox); }
};

// Answers the message boxes and remembers what they said.
struct Boxes {
  // Every text shown by a plain message box, in order; such boxes are always answered true.
  std::vector<std::string> said;
  std::vector<int> answers;  // for the yes/no/cancel questions, in turn
  std::vector<std::string> questions;
  std::string file;  // what a file dialog returns
  // The hooks are process-wide and capture this, so they must be cleared again in the destructor.
  Boxes() {
    DialogHooks().Box = [this](QWidget*, TBoxKind, const std::string& t) {
      said.push_back(t);
      return true;
    };
    DialogHooks().Yesnocancel = [this](QWidget*, const std::string& t) {
      questions.push_back(t);
      // With no scripted answers left the question is answered No, so a window closed without
      // answers is not filed.
      if (answers.empty()) return int(kAnswerNo);
      const int a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    DialogHooks().File = [this](QWidget*, bool, const std::string&, const std::string&, const std::string&,
                                const QString&) { return file; };
  }
  // Restoring the default hooks keeps later tests from calling into a destroyed Boxes.
  ~Boxes() { DialogHooks() = TDialogHooks(); }
};

class ComposeTest : public ::testing::Test {
 protected:
  // dir must stay declared before host, which is built from it; boxes comes last, so its hooks are
  // removed before host and its store are destroyed.
  std::string dir = TempDir();
  Host host{dir};
  Boxes boxes;
  // A window the test owns; closing it does not delete it.
  std::unique_ptr<Tmailformular> Window() {
    // Each setup call (new, mailto, stored, forward) is followed by Finishsetup, as in the tests
    // below.
    auto w = std::make_unique<Tmailformular>(host);
    w->Setupnew();
    w->Finishsetup();
    return w;
  }
};

}  // namespace

TEST_F(ComposeTest, ANewMailStartsWithTheCardAndTheOwnSender) {
  auto w = Window();
  EXPECT_EQ(w->windowTitle(), Utf8("Neue Nachricht"));
  EXPECT_EQ(w->Sender(), "Anna <anna@localhost>");
  EXPECT_EQ(w->Filename(), "TEMP.EML");
  ASSERT_FALSE(w->Body().empty());
  EXPECT_EQ(w->Body().front(), "-- ");
  EXPECT_FALSE(w->Editor()->Modified());
  EXPECT_EQ(w->Fontsizebox()->count(), 17);
  // Find and replace are there; the link collection only when the program has one.
  EXPECT_TRUE(w->Command(Utf8("Suchen"))->isEnabled());
  EXPECT_TRUE(w->Command(Utf8("Ersetzen"))->isEnabled());
  EXPECT_FALSE(w->Command(Utf8("Link einsetzen"))->isEnabled());  // without a link collection
  // The link hook is set after w was built and w's command is not checked again; a second window
  // built afterwards offers the command.
  host.Chooselink = []() { return std::string("https://quillpost.example/"); };
  Tmailformular linked(host);
  linked.SetBody({"Siehe "});
  linked.Editor()->SetCaret(0, 6);
  ASSERT_TRUE(linked.Command(Utf8("Link einsetzen"))->isEnabled());
  linked.Command(Utf8("Link einsetzen"))->trigger();
  EXPECT_EQ(linked.Body(), (std::vector<std::string>{"Siehe https://quillpost.example/"}));
  // The command is visible only when the spelling library could be loaded, so the check holds on
  // hosts without it too.
  EXPECT_EQ(w->Command(Utf8("Prüfen"))->isVisible(), SpellingAvailable());
}

TEST_F(ComposeTest, StoredUnsentCopiesAndAttachmentsInReverseAndTheFirstCopyAsTo) {
  auto w = Window();
  w->SetSubject("Kopien");
  w->Cc = {"eins@x.org", "\"Zwei\" <zwei@x.org>"};
  w->Bcc = {"blind@x.org"};
  w->Attachments = {"/a/1.pdf", "/a/2.pdf", "/a/3.pdf"};
  w->SetBody({"Text"});
  // One Yes answers the close question and files the mail in the unsent mailbox.
  boxes.answers = {kAnswerYes};
  EXPECT_TRUE(w->close());
  const auto q = host.Stored("unsent");
  ASSERT_EQ(q.size(), 1u);
  // With no To set, the first Cc address moves up into To and only the second stays in the CC
  // block.
  EXPECT_EQ(q[0].Record.To, "eins@x.org");
  EXPECT_EQ(q[0].Record.From, "Anna <anna@localhost>");
  EXPECT_EQ(q[0].Record.Flag, kFlagQueued);
  EXPECT_EQ(q[0].Record.Attachstart, 1);
  // The lists sit in marker blocks before Y-Ende and the body follows it; the three attachments 1,
  // 2, 3 come out as 3, 2, 1.
  EXPECT_EQ(q[0].Text, (std::vector<std::string>{"Y-Start", "Y-Attachment", "/a/3.pdf", "/a/2.pdf", "/a/1.pdf",
                                                 "Y-Attachment-Ende", "Y-BCC", "blind@x.org", "Y-BCC-Ende", "Y-CC",
                                                 "\"Zwei\" <zwei@x.org>", "Y-CC-Ende", "Y-Ende", "Text"}));
  // The caption is the file name the new mail saves to and the subject.
  EXPECT_EQ(boxes.questions, (std::vector<std::string>{"\"TEMP.EML : Kopien\" in Ordner \"Ungesendet\" kopieren ?"}));
}

TEST_F(ComposeTest, OnlyBlindCopiesStayBlindWhenStored) {
  auto w = Window();
  w->Bcc = {"blind@x.org", "zwei@x.org"};
  boxes.answers = {kAnswerYes};
  EXPECT_TRUE(w->close());
  const auto q = host.Stored("unsent");
  ASSERT_EQ(q.size(), 1u);
  // Without To and Cc nothing moves into To: both blind copies stay in the BCC block, again in
  // reverse order.
  EXPECT_EQ(q[0].Record.To, "");
  const TUnsentBlocks b = Splitunsent(q[0].Text);
  EXPECT_EQ(b.Bcc, (std::vector<std::string>{"zwei@x.org", "blind@x.org"}));
}

TEST_F(ComposeTest, TheCloseQuestionsThreeAnswersAndAStoreThatFailsKeepsTheWindow) {
  auto w = Window();
  w->SetTo("bert@x.org");
  w->SetSubject("Frage");
  // Cancel keeps the window open and stores nothing.
  boxes.answers = {kAnswerCancel};
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(host.Stored("unsent").empty());

  // No recipient at all: the store refuses and the window stays.
  w->SetTo("");
  boxes.answers = {kAnswerYes};
  EXPECT_FALSE(w->close());
  EXPECT_EQ(boxes.said.back(), "Kein Empf\xE4nger eingetragen !");

  // The unsent mailbox cannot be written: the mail stays in the window.
  w->SetTo("bert@x.org");
  const auto list = host.store.Mailboxes;
  // Cutting the mailbox list to three entries makes storing in the unsent mailbox fail; the full
  // list is put back right after the close.
  host.store.Mailboxes.resize(3);
  boxes.answers = {kAnswerYes};
  EXPECT_FALSE(w->close());
  host.store.Mailboxes = list;
  EXPECT_TRUE(host.Stored("unsent").empty());

  // With the list restored, the same window now closes and files exactly one mail.
  boxes.answers = {kAnswerYes};
  EXPECT_TRUE(w->close());
  EXPECT_EQ(host.Stored("unsent").size(), 1u);

  auto other = Window();
  // No closes the second window without filing it and without a status message.
  boxes.answers = {kAnswerNo};
  EXPECT_TRUE(other->close());
  EXPECT_EQ(host.Stored("unsent").size(), 1u);
  EXPECT_EQ(host.status[0], "");
}

TEST_F(ComposeTest, SendingRefusedWithoutRecipientOrDuringATransfer) {
  auto w = Window();
  // With no recipient the send is refused before the host is asked.
  EXPECT_FALSE(w->Senden());
  EXPECT_EQ(boxes.said.back(), "Empf\xE4ngeradresse fehlt");
  w->SetTo("bert@x.org");
  // A running transfer also refuses, still without calling Sendnow, as sends stays 0.
  host.busy = true;
  EXPECT_FALSE(w->Senden());
  EXPECT_EQ(boxes.said.back(), "Noch l\xE4uft ein anderer Transfer !");
  EXPECT_EQ(host.sends, 0);
  // A send that fails keeps the window and its mail.
  host.busy = false;
  // host.run is empty, so Sendnow returns false: the call is counted, the mail is not marked sent
  // and nothing reaches the out mailbox.
  EXPECT_FALSE(w->Senden());
  EXPECT_EQ(host.sends, 1);
  EXPECT_FALSE(w->Sent());
  EXPECT_TRUE(host.Stored("out").empty());
}

TEST_F(ComposeTest, SavedMailFileRoundTripAndABodyLineThatLooksLikeAKey) {
  auto w = Window();
  w->SetTo("\"Bert\" <bert@x.org>");
  w->SetSubject("Gespeichert");
  w->Cc = {"c@x.org"};
  w->Attachments = {dir + "a.txt"};
  // Body lines that start like header keys must come back as body text, not as subject or Cc.
  w->SetBody({"Hallo", "subject: bleibt im Text", "cc: auch"});
  ASSERT_TRUE(w->Savefile(dir + "mail.EML"));
  EXPECT_EQ(w->Filename(), "mail.EML");
  EXPECT_EQ(w->windowTitle(), Utf8("mail.EML : Gespeichert"));
  // A .txt target gets only the body, each line ended with CR LF, and no header lines.
  ASSERT_TRUE(w->Savefile(dir + "nur.txt"));
  EXPECT_EQ(Bytes(dir + "nur.txt"), "Hallo\r\nsubject: bleibt im Text\r\ncc: auch\r\n");

  Tmailformular again(host);
  again.Loadfile(dir + "mail.EML");
  EXPECT_EQ(again.Subject(), "Gespeichert");
  EXPECT_EQ(again.To(), "\"Bert\" <bert@x.org>");
  EXPECT_EQ(again.Cc, (std::vector<std::string>{"c@x.org"}));
  EXPECT_EQ(again.Attachments, (std::vector<std::string>{dir + "a.txt"}));
  EXPECT_EQ(again.Body(), (std::vector<std::string>{"Hallo", "subject: bleibt im Text", "cc: auch"}));
  // After loading, the title is just the file name, without the subject that saving added.
  EXPECT_EQ(again.windowTitle(), Utf8("mail.EML"));

  // A missing .EML file leaves the window empty.
  Tmailformular none(host);
  // Loading a file that does not exist leaves body and subject empty instead of failing.
  none.Loadfile(dir + "fehlt.eml");
  EXPECT_TRUE(none.Body().empty());
  EXPECT_EQ(none.Subject(), "");
}

TEST_F(ComposeTest, ModulesUmlautsQuotedPasteSenderAndStatusLine) {
  // A module line starts with its key, here "#mfg", followed by its text; the second entry has no
  // blank between key and text.
  host.modules = {"#mfg Mit freundlichen Gr\xFC\xDF" "en", "ohneblank"};
  auto w = Window();
  w->SetBody({"Sch\xF6ne Gr\xFC\xDF" "e #mfg"});
  // Replaces "#mfg" in the body with the text after the key in its module line.
  w->Textbausteine_Ersetzen_Mailwin();
  EXPECT_EQ(w->Body(), (std::vector<std::string>{"Sch\xF6ne Gr\xFC\xDF" "e Mit freundlichen Gr\xFC\xDF" "en"}));
  // One undo step takes back the whole replacement.
  w->Editor()->undo();  // one step back
  EXPECT_EQ(w->Body(), (std::vector<std::string>{"Sch\xF6ne Gr\xFC\xDF" "e #mfg"}));
  // Each umlaut and sharp s is spelled out with two letters, as the expected line shows.
  w->Umlaute_umwandeln();
  EXPECT_EQ(w->Body(), (std::vector<std::string>{"Schoene Gruesse #mfg"}));

  QApplication::clipboard()->setText(Utf8("Ein Satz der länger ist als die Breite erlaubt"));
  w->SetBody({});
  w->Einfuegen_zitiert();
  EXPECT_EQ(w->Body(), (std::vector<std::string>{"> Ein Satz der l\xE4nger ist als die ", "> Breite erlaubt", ""}));
  EXPECT_EQ(host.status[0].rfind("Zeile: 3 Spalte: 1", 0), 0u) << host.status[0];
  // Selecting everything puts the selection size into status panel 1.
  w->Editor()->selectAll();
  EXPECT_NE(host.status[1].find("Markiert "), std::string::npos);
  EXPECT_NE(host.status[1].find(" Zeichen"), std::string::npos);

  // The input dialog is prefilled with the own address; the value written back becomes the new
  // sender.
  DialogHooks().Input = [](QWidget*, const std::string& title, const std::string& prompt, std::string& v) {
    EXPECT_EQ(title, "Neue Mailabsender Adresse");
    EXPECT_EQ(prompt, "Adresse");
    EXPECT_EQ(v, "anna@localhost");
    v = "Chef <chef@x.org>";
    return true;
  };
  w->Absender_aendern();
  EXPECT_EQ(w->Sender(), "Chef <chef@x.org>");

  w->Fontsize(14);
  EXPECT_EQ(w->Editor()->font().pointSize(), 14);
}

TEST_F(ComposeTest, EditorIndentsLikeThePreviousLineTrimsBlanksAndTurnsTabsIntoBlanks) {
  auto w = Window();
  TTexteditor* e = w->Editor();
  w->SetBody({});
  e->setFocus();
  // The blanks after "eins" are dropped on Return, and the new line starts with the same two
  // blanks of indent.
  QTest::keyClicks(e, QStringLiteral("  eins   "));
  QTest::keyClick(e, Qt::Key_Return);
  QTest::keyClicks(e, QStringLiteral("zwei"));
  // The tab after "  zwei" becomes blanks, here two, reaching column 8.
  QTest::keyClick(e, Qt::Key_Tab);
  QTest::keyClicks(e, QStringLiteral("x"));
  EXPECT_EQ(e->Lines(), (std::vector<std::string>{"  eins", "  zwei  x"}));
}

TEST_F(ComposeTest, AttachmentWindowAddsOnceReportsSizeAndRemembersTheFolder) {
  WriteFileAtomic(dir + "a.bin", std::string(1000, 'x'));
  {
    // Closed empty: no message, no settings.
    Tattachmentformular empty({}, Paths().Settingsfile);
    empty.accept();
    EXPECT_TRUE(boxes.said.empty());
    EXPECT_EQ(TIniFile(Paths().Settingsfile).ReadString(keys::kWindows, keys::kAttachmentLastdir, "none"), "none");
  }
  Tattachmentformular a({}, Paths().Settingsfile);
  DialogHooks().Files = [this](QWidget*, const std::string& title, const std::string&, const QString&) {
    EXPECT_EQ(title, "Attachment ausw\xE4hlen");
    return std::vector<std::string>{dir + "a.bin", dir + "fehlt.bin"};
  };
  // The second call offers the same two files again and yields two messages, the first about a.bin
  // already being in the list; the file that does not exist was still taken the first time.
  a.Hinzufuegen();
  a.Hinzufuegen();
  EXPECT_EQ(a.Files(), (std::vector<std::string>{dir + "a.bin", dir + "fehlt.bin"}));
  ASSERT_EQ(boxes.said.size(), 2u);
  EXPECT_EQ(boxes.said[0], "Datei " + dir + "a.bin\r\nwurde schon zu der Liste zugef\xFCgt");
  a.List()->setCurrentRow(1);
  // Delete removes the selected row 1, the missing file.
  QTest::keyClick(a.List(), Qt::Key_Delete);
  EXPECT_EQ(a.Files(), (std::vector<std::string>{dir + "a.bin"}));
  boxes.said.clear();
  // Accepting reports the file count, the total size with a thousands dot and an upload time
  // estimate, and stores the chosen files' folder as the last folder.
  a.accept();
  ASSERT_EQ(boxes.said.size(), 1u);
  EXPECT_EQ(boxes.said[0].rfind("1 Dateien mit 1.000 Bytes\r\nUpladzeit 0,01 Minuten bei 56 K Modem.", 0), 0u)
      << boxes.said[0];
  EXPECT_EQ(TIniFile(Paths().Settingsfile).ReadString(keys::kWindows, keys::kAttachmentLastdir, ""), dir);
}

TEST_F(ComposeTest, DroppedFilesWithNamesOutsideWindows1252AreRefusedByName) {
  auto w = Window();
  // The file name holds a character outside Windows-1252.
  const std::string os = dir + "Smlouva \xC4\x8D. 5.pdf";  // UTF-8 file name
  { std::ofstream(os) << "pdf"; }
  WriteFileAtomic(dir + "gut.txt", "gut");
  DialogHooks().Yesnocancel = nullptr;
  QList<QUrl> urls{QUrl::fromLocalFile(QString::fromUtf8(os.c_str())), QUrl::fromLocalFile(ToQ(dir + "gut.txt"))};
  Tattachmentformular a({}, Paths().Settingsfile);
  boxes.said.clear();
  // Only the file whose name fits Windows-1252 is kept; the other is named in one message, with a
  // question mark in place of the character that cannot be shown.
  a.Addurls(urls);
  EXPECT_EQ(a.Files(), (std::vector<std::string>{dir + "gut.txt"}));
  ASSERT_EQ(boxes.said.size(), 1u);
  EXPECT_NE(boxes.said[0].find("Smlouva ?. 5.pdf"), std::string::npos);
  EXPECT_NE(boxes.said[0].find("benennen Sie die Datei um"), std::string::npos);
}

TEST_F(ComposeTest, MailtoFillsToCopiesSubjectAndBodyAboveTheCard) {
  Tmailformular w(host);
  // The first address goes to To, the second joins the cc parameter in Cc; the subject is
  // percent-decoded and the body's CR LF splits it into two lines.
  w.Setupmailto("mailto:bert@x.org,cora@x.org?subject=Gr%C3%BC%C3%9Fe&cc=dora@x.org&bcc=emil@x.org&body=Hallo%0D%0ADu");
  w.Finishsetup();
  EXPECT_EQ(w.To(), "bert@x.org");
  EXPECT_EQ(w.Cc, (std::vector<std::string>{"cora@x.org", "dora@x.org"}));
  EXPECT_EQ(w.Bcc, (std::vector<std::string>{"emil@x.org"}));
  EXPECT_EQ(w.Subject(), "Gr\xFC\xDF" "e");
  const auto body = w.Body();
  ASSERT_GE(body.size(), 4u);
  EXPECT_EQ(body[0], "Hallo");
  EXPECT_EQ(body[1], "Du");
  // A blank line separates the mailto body from the card's "-- " line.
  EXPECT_EQ(body[2], "");
  EXPECT_EQ(body[3], "-- ");
  // The hint for list 1 joins the Cc addresses with line breaks.
  EXPECT_EQ(w.Listhint(1), Utf8("cora@x.org\ndora@x.org"));
}

TEST_F(ComposeTest, EditingAStoredUnsentMailTakesItsListsBack) {
  Tmailformular w(host);
  w.Setupstored("Betreff", "to@x.org", "Anna <anna@localhost>",
                Joinunsent({"/a/1", "/a/2"}, {"b1@x.org"}, {"c1@x.org", "c2@x.org"}, {"Text"}));
  EXPECT_EQ(w.Attachments, (std::vector<std::string>{"/a/1", "/a/2"}));
  EXPECT_EQ(w.Cc, (std::vector<std::string>{"c1@x.org", "c2@x.org"}));
  EXPECT_EQ(w.Bcc, (std::vector<std::string>{"b1@x.org"}));
  EXPECT_EQ(w.Body(), (std::vector<std::string>{"Text"}));
}

TEST_F(ComposeTest, PrintingTheBodyToAPdfFile) {
  auto w = Window();
  std::vector<std::string> lines;
  for (int i = 1; i <= 120; ++i) lines.push_back("Zeile " + std::to_string(i) + " mit etwas Text \xE4\xF6\xFC");
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  const std::string pdf = QUILLPOST_BUILD_DIR "/compose-print.pdf";
  printer.setOutputFileName(ToQ(pdf));
  // 120 lines do not fit one page, so the result is expected to be at least 2.
  EXPECT_GE(Printlines(printer, lines, w->Editor()->font(), "Account: anna@localhost"), 2);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(pdf, bytes));
  // A PDF file starts with "%PDF".
  EXPECT_EQ(bytes.rfind("%PDF", 0), 0u);
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  // Renders page 1 as an image for the screenshot folder.
  EXPECT_TRUE(Printpreview(lines, w->Editor()->font(), "Account: anna@localhost", 1)
                  .save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/print-page1.png")));
}

// ---- against the real SMTP server ----

class ComposeSendTest : public ComposeTest {
 protected:
  // One set of servers serves the whole suite; each test only resets its state in SetUp.
  static void SetUpTestSuite() { servers_ = new TestServers(); }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
  }
  void SetUp() override {
    // Fails every test with the server log when the servers did not start.
    ASSERT_TRUE(servers_->Ok()) << servers_->Log();
    // Emptying the outbox lets each test count only the mails it sent.
    for (const auto& e : std::filesystem::directory_iterator(servers_->state + "/outbox"))
      std::filesystem::remove(e.path());
    TUser u;
    u.Mailadresse = "anna@localhost";
    u.Name = "Anna";
    u.Benutzername = "anna";
    u.Passwort = "geheim";
    // The SMTP port that uses STARTTLS, checked against the CA file given below.
    u.Smtpserver = "127.0.0.1:" + std::to_string(servers_->smtpStartTls);
    u.Attachmentdir = dir + "Attachments/";
    ASSERT_TRUE(Saveusers(dir, {u}));
    TFetchEnvironment env;
    env.Datadirectory = dir;
    env.CaFile = servers_->caFile;
    env.Timeout = 20;
    // Created per test so Sendnow reaches the real server through this store and filter;
    // ComposeTest leaves run empty.
    host.run = std::make_unique<TFetchRun>(host.store, host.filter, env);
  }
  static TestServers* servers_;
};
TestServers* ComposeSendTest::servers_ = nullptr;

TEST_F(ComposeSendTest, SendNowGoesOutKeepsACopyInTheSentMailboxAndClosesWithoutAsking) {
  // "%en%" in a module is filled with the recipient's display name, giving "Gruss Bert" for the To
  // entry named Bert.
  host.modules = {"#gr Gruss %en%"};
  auto w = Window();
  w->show();
  w->SetTo("\"Bert\" <bert@localhost>");
  w->SetSubject("Sofort");
  w->SetBody({"Hallo #gr"});
  w->SetSender("anna@localhost");
  // A successful send hides the window and asks no question.
  ASSERT_TRUE(w->Senden());
  EXPECT_TRUE(w->Sent());
  EXPECT_TRUE(w->isHidden());
  EXPECT_TRUE(boxes.questions.empty());  // a sent mail closes without the question
  const auto out = servers_->Outbox();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].first.find("Hallo Gruss Bert"), std::string::npos) << out[0].first;
  EXPECT_NE(out[0].first.find("Subject: Sofort"), std::string::npos);
  const auto sent = host.Stored("out");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Record.Flag, kFlagSent);
  // The stored copy shows the sender with its name, though it was set as a bare address.
  EXPECT_EQ(sent[0].Record.From, "Anna <anna@localhost>");
  EXPECT_EQ(sent[0].Record.To, "\"Bert\" <bert@localhost>");
  EXPECT_EQ(sent[0].Text.front(), "Hallo Gruss Bert");
  EXPECT_TRUE(host.Stored("unsent").empty());
}

TEST_F(ComposeSendTest, ASentMailWhoseCopyCannotBeStoredStaysInTheWindowAndIsNotQueuedAgain) {
  auto w = Window();
  w->show();
  w->SetTo("bert@localhost");
  w->SetSubject("Ohne Kopie");
  const auto list = host.store.Mailboxes;
  // With one mailbox left there is no sent mailbox, so the copy cannot be stored after the mail
  // went out.
  host.store.Mailboxes.resize(1);  // no sent mailbox to store the copy in
  EXPECT_FALSE(w->Senden());
  host.store.Mailboxes = list;
  EXPECT_EQ(servers_->Outbox().size(), 1u);
  // Sent is true though Senden returned false: the mail left, only the copy failed, and the window
  // stays open with a message saying it was sent.
  EXPECT_TRUE(w->Sent());
  EXPECT_FALSE(w->isHidden());
  ASSERT_FALSE(boxes.said.empty());
  EXPECT_NE(boxes.said.back().find("gesendet"), std::string::npos);
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(boxes.questions.empty());  // it went out: never filed for sending again
  EXPECT_TRUE(host.Stored("unsent").empty());
}

TEST_F(ComposeSendTest, AForwardCarriesItsAttachmentsAndBlindCopiesStayOutOfTheHeader) {
  WriteFileAtomic(dir + "bericht.txt", "Anhangtext");
  Tmailformular w(host);
  TForwardSetup f;
  f.Caption = "Weiterleiten";
  f.Subject = "Fwd: Bericht";
  // An empty To with only a blind copy, set after setup.
  f.To = "";
  f.Body = {"Siehe Anhang."};
  f.Attachments = {dir + "bericht.txt"};
  w.Setupforward(f);
  w.Finishsetup();
  w.Bcc = {"bert@localhost"};
  ASSERT_TRUE(w.Senden());
  const auto out = servers_->Outbox();
  ASSERT_EQ(out.size(), 1u);
  // Without To or Cc the header names undisclosed recipients; the blind address appears only in
  // the envelope part (second), not in the message (first).
  EXPECT_NE(out[0].first.find("To: undisclosed-recipients:;"), std::string::npos) << out[0].first;
  EXPECT_NE(out[0].first.find("bericht.txt"), std::string::npos);
  EXPECT_EQ(out[0].first.find("bert@localhost"), std::string::npos);
  EXPECT_NE(out[0].second.find("bert@localhost"), std::string::npos);
  ASSERT_EQ(host.Stored("out").size(), 1u);
  EXPECT_EQ(host.Stored("out")[0].Record.Attachstart, 1);
}

TEST_F(ComposeTest, FindAndReplaceInTheBody) {
  // The find and replace dialog is a process-wide instance, reset to nullptr at the end.
  SetTextreplacedialog(new Ttextreplacedialog);
  int beeps = 0;
  // Counts beeps instead of sounding them.
  Beephook() = [&beeps]() { ++beeps; };
  auto w = Window();
  w->SetBody({"Viele Gruesse", "und nochmals Gruesse"});
  w->show();
  // Registers the callback for when the dialog runs modally; it must be set up before the command
  // opens the dialog.
  WhenModal<Ttextreplacedialog>([](Ttextreplacedialog* d) {
    EXPECT_FALSE(d->ersetztext->isHidden());
    d->suchtext->setEditText(QStringLiteral("Gruesse"));
    d->ersetztext->setEditText(QString::fromUtf8("Grüße"));
    d->vomcursor->setChecked(false);
    d->prompt->setChecked(false);
    // Replace every match in the whole text without asking each time.
    d->allesersetzen->setChecked(true);
    d->accept();
  });
  w->Command(Utf8("Ersetzen"))->trigger();
  EXPECT_EQ(w->Body(), (std::vector<std::string>{"Viele Gr\xFC\xDF" "e", "und nochmals Gr\xFC\xDF" "e"}));
  EXPECT_TRUE(w->Editor()->Modified());
  w->Editor()->undo();  // one step
  EXPECT_EQ(w->Body().front(), "Viele Gruesse");
  // Searching: the match is selected; past the last one a beep.
  w->Editor()->SetCaret(0, 0);
  WhenModal<Ttextreplacedialog>([](Ttextreplacedialog* d) {
    // The search command shows the dialog without the replacement field.
    EXPECT_TRUE(d->ersetztext->isHidden());
    d->suchtext->setEditText(QStringLiteral("nochmals"));
    d->accept();
  });
  w->Command(Utf8("Suchen"))->trigger();
  EXPECT_EQ(w->Editor()->Selectedtext(), "nochmals");
  // There is no match after the selected one, so the search beeps once.
  w->Command(Utf8("Weitersuchen"))->trigger();
  EXPECT_EQ(beeps, 1);
  Beephook() = nullptr;
  SetTextreplacedialog(nullptr);
}

TEST_F(ComposeTest, SpellCheckGetsTheWrappedBodyAndGivesItBack) {
  SetRechtschreibpruefung(new Trechtschreibpruefungform);
  auto w = Window();
  ASSERT_TRUE(w->Command(Utf8("Prüfen"))->isVisible()) << "libaspell15 and aspell-de are build dependencies";
  w->SetBody({"Dieser Satz ist mit Absicht viel laenger als vierzig Zeichen, damit er umbricht."});
  w->show();
  WhenModal<Trechtschreibpruefungform>([](Trechtschreibpruefungform* s) {
    const std::vector<std::string> lines = s->Lines();
    // Each line is at most 41 bytes: the width of 40 plus the blank kept at a line end.
    EXPECT_GT(lines.size(), 1u);  // broken to the line width of 40
    for (const std::string& l : lines) EXPECT_LE(l.size(), 41u) << l;
    std::vector<std::string> changed = lines;
    changed.front() = "Korrigiert";
    s->SetLines(changed);
    s->accept();
  });
  w->Command(Utf8("Prüfen"))->trigger();
  EXPECT_EQ(w->Body().front(), "Korrigiert");
  // One undo takes back the whole change made by the spell check.
  w->Editor()->undo();
  EXPECT_EQ(w->Body().front().rfind("Dieser Satz", 0), 0u);
  SetRechtschreibpruefung(nullptr);
}

TEST_F(ComposeTest, WithoutTheSpellingLibraryPruefenIsAbsentAndNothingElseChanges) {
  const auto names = spell::Librarynames();
  // Unloading and pointing at a library name that does not exist leaves the window without
  // spelling support; the names are restored and the library reloaded at the end so later tests
  // have it again.
  spell::UnloadSpellingLibrary();
  spell::Librarynames() = {"libaspell-gibt-es-nicht.so.15"};
  SetRechtschreibpruefung(new Trechtschreibpruefungform);
  auto w = Window();
  EXPECT_FALSE(w->Command(Utf8("Prüfen"))->isVisible());
  // The missing library must not hide or disable any other command.
  for (const char* other : {"Suchen", "Ersetzen", "Weitersuchen", "Textbausteine ersetzen", "Senden"})
    EXPECT_TRUE(w->Command(Utf8(other))->isVisible() && w->Command(Utf8(other))->isEnabled()) << other;
  SetRechtschreibpruefung(nullptr);
  spell::Librarynames() = names;
  EXPECT_TRUE(spell::LoadSpellingLibrary());
}

TEST_F(ComposeTest, ScreenshotsOfTheComposeAndAttachmentWindows) {
  auto w = Window();
  w->SetTo("\"Bert Beispiel\" <bert@example.org>");
  w->SetSubject("Angebot f\xFCr n\xE4" "chste Woche");
  w->Cc = {"cora@example.org"};
  w->SetBody({"Hallo Bert,", "", "anbei das Angebot, siehe auch https://quillpost.example/angebot.", "",
              "Viele Gr\xFC\xDF" "e", "Anna"});
  // A fixed size gives the screenshot the same layout on each run.
  w->resize(760, 480);
  w->show();
  // Lets the window lay out and paint before it is grabbed.
  QApplication::processEvents();
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  EXPECT_TRUE(w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/compose.png")));
  Tattachmentformular a({dir + "angebot.pdf", dir + "preise.ods"}, Paths().Settingsfile);
  a.show();
  QApplication::processEvents();
  EXPECT_TRUE(a.grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/attachments.png")));
  a.hide();
}
