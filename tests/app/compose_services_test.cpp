// The main window's compose services and the answer commands of the mailbox
// and fetch windows, driven through the real main window and store.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "addresses/ui/adressbuch.h"
#include "app/mainwindow.h"
#include "compose/savedmail.h"
#include "compose/ui/mailformular.h"
#include "config/miscsettings.h"
#include "config/paths.h"
#include "config/users.h"
#include "exchange/fetchrun.h"
#include "exchange/sendrun.h"
#include "exchange/ui/fetchwindow.h"
#include "exchange/ui/mailboxwindow.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "store/nmailbox.h"
#include "store/storedtext.h"
#include "widgets/dialogs.h"
#include "widgets/listenfeldframe.h"
#include "widgets/texteditor.h"

using namespace quill;
using Lines = std::vector<std::string>;

namespace {

std::string Tempdir() {
  char tmpl[] = "/tmp/quill-compose-services-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// Builds a real main window over fresh temporary directories: boxes and questions record every
// dialog text, answer decides yes/no/cancel questions, and file is what every file dialog returns.
// The active user is reset and given a name, address and a signature card file before the mailbox
// window is created.
struct ComposeFixture {
  std::unique_ptr<Tmailprogramm> w;
  std::string dir;
  std::vector<std::string> boxes, questions;
  int answer = kAnswerNo;
  std::string file;
  ComposeFixture() {
    // Called before the main window is constructed, with a fresh temporary directory for each
    // argument.
    Locatedatadirectory(Tempdir(), Tempdir());
    DialogHooks().Box = [this](QWidget*, TBoxKind, const std::string& t) {
      boxes.push_back(t);
      return true;
    };
    DialogHooks().Yesnocancel = [this](QWidget*, const std::string& t) {
      questions.push_back(t);
      return answer;
    };
    DialogHooks().File = [this](QWidget*, bool, const std::string&, const std::string&, const std::string&,
                                const QString&) { return file; };
    w = std::make_unique<Tmailprogramm>();
    dir = Paths().Datadirectory;
    Activeuser() = TUser();
    Activeuser().Name = "Anna";
    Activeuser().Mailadresse = "anna@example.org";
    Activeuser().Visitenkarte = "anna.crd";
    WriteFileAtomic(dir + "anna.crd", "-- \r\nAnna\r\n");
    Miscsettings().Zeilenbreite = 80;
    Miscsettings().Nichtaendern = false;
    w->Createmailboxwindow();
    w->show();
  }
  ~ComposeFixture() {
    // The window may still ask about open mails while being destroyed, so answer is set back to No
    // first; hooks are cleared only after the window is gone.
    answer = kAnswerNo;
    w.reset();
    DialogHooks() = {};
  }
  TStoredMessage Read(const std::string& box, int n) {
    // A failed read is reported and an empty message is returned.
    TStoredMessage m;
    EXPECT_TRUE(w->Store().Read(box, n, m).Ok());
    return m;
  }
  void Append(const std::string& box, const std::string& from, const std::string& to, const std::string& subject,
              const Lines& text) {
    // Every appended mail gets the same date and flag 'U', which later tests look for in quote
    // headers and flags.
    TIndexRecord r;
    r.From = from;
    r.To = to;
    r.Subject = subject;
    r.Date = "01.12.2026 09:30";
    r.Flag = 'U';
    ASSERT_TRUE(w->Store().Append(box, r, text).Ok());
  }
};

}  // namespace

TEST(ComposeServices, AnsweringAStoredMailQuotesItAddsTheCardAndMarksItAnswered) {
  ComposeFixture f;
  f.Append("in", "Bert Beispiel <bert@example.org>", "anna@example.org", "AW: Angebot",
           {"Y-Attachment=/tmp/anhang.pdf", "Hallo Anna,", "> alte Zeile", "", "Gruss"});
  Tmailboxformular* mb = f.w->Mailboxwindow();
  mb->Mailbox_Anzeigen(kInbox);
  mb->mailboxviewer()->SetSelected(0, true);
  // Triggers the mailbox window's own command, with the first mail selected, just as the menu
  // would.
  mb->Command(Utf8("Mail beantworten"))->trigger();
  const auto windows = f.w->Composewindows();
  ASSERT_EQ(windows.size(), 1u);
  Tmailformular* c = windows[0];
  EXPECT_EQ(c->To(), "\"Bert Beispiel\"<bert@example.org>");
  // The "AW: " prefix is replaced by "Re:" without a space.
  EXPECT_EQ(c->Subject(), "Re:Angebot");
  EXPECT_EQ(c->Sender(), "Anna <anna@example.org>");
  // A header line names sender and date; plain lines get "> ", already quoted lines just another
  // ">", empty lines stay empty, and the card follows after an empty line.
  EXPECT_EQ(c->Body(), (Lines{"Bert Beispiel <bert@example.org> schrieb am 01.12.2026 09:30:", "> Hallo Anna,",
                              ">> alte Zeile", "", "> Gruss", "", "-- ", "Anna"}));
  // Answering changes the stored mail's flag from 'U' to 'R'.
  EXPECT_EQ(f.Read("in", 1).Record.Flag, 'R');
  EXPECT_TRUE(c->parentWidget()->isMaximized());
}

TEST(ComposeServices, EditingAnUnsentMailAgainTakesItOutOfTheQueueWithItsLists) {
  ComposeFixture f;
  TOutgoing m;
  m.From = "anna@example.org";
  m.To = "bert@example.org";
  m.Subject = "Entwurf";
  m.Cc = {"c1@example.org", "c2@example.org"};
  m.Attachments = {"/tmp/a1", "/tmp/a2"};
  m.Body = {"Text"};
  // Files the mail in the unsent queue, from which Answerstored reopens it below.
  ASSERT_TRUE(Queueunsent(f.w->Store(), m, "Anna", "anna@example.org", "01.12.2026 10:00").Ok());
  Tmailformular* c = f.w->Answerstored(kUnsentbox, 1);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->To(), "bert@example.org");
  EXPECT_EQ(c->Cc, m.Cc);
  EXPECT_EQ(c->Attachments, m.Attachments);
  EXPECT_EQ(c->Body(), (Lines{"Text"}));
  // Reopening removes the mail from the queue, and its copy and attachment lists come back with
  // it.
  EXPECT_EQ(f.w->Store().ReadHeader("unsent").Count, 0);
  // Closing with "Ja" files it again.
  f.answer = kAnswerYes;
  EXPECT_TRUE(c->parentWidget()->close());
  EXPECT_EQ(f.w->Store().ReadHeader("unsent").Count, 1);
  // Stored again, the copy list comes back in reverse order.
  EXPECT_EQ(Splitunsent(f.Read("unsent", 1).Text).Cc, (Lines{"c2@example.org", "c1@example.org"}));
}

TEST(ComposeServices, MailtoFromTheCommandLineAndASecondCopyAndLinks) {
  ComposeFixture f;
  // The mailto URL's percent escapes are decoded, and cc and body become the copy list and first
  // body line.
  f.w->ProcessCommandLine({"mailto:bert@example.org?subject=Hallo%20Bert&cc=cora@example.org&body=Zeile%20eins"});
  auto windows = f.w->Composewindows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]->To(), "bert@example.org");
  EXPECT_EQ(windows[0]->Subject(), "Hallo Bert");
  EXPECT_EQ(windows[0]->Cc, (Lines{"cora@example.org"}));
  EXPECT_EQ(windows[0]->Body().front(), "Zeile eins");

  f.w->Openlink(nullptr, "Dora Doe <dora@example.org>");
  windows = f.w->Composewindows();
  ASSERT_EQ(windows.size(), 2u);
  // A name with address becomes a quoted name directly followed by the bracketed address.
  EXPECT_EQ(windows[1]->To(), "\"Dora Doe\"<dora@example.org>");
  EXPECT_EQ(windows[1]->windowTitle(), Utf8("Neue Nachricht"));
  // Text without an at sign gives an empty recipient.
  f.w->Newmessageto("ohne at");
  EXPECT_EQ(f.w->Composewindows().back()->To(), "");
  // A mailto URL with no address still fills the subject.
  f.w->ProcessCommandLine({"mailto:?subject=Nur%20ein%20Betreff"});
  EXPECT_EQ(f.w->Composewindows().back()->Subject(), "Nur ein Betreff");
}

TEST(ComposeServices, PreparedAnswerFromASavedMailAndTheFetchWindowsAnswer) {
  ComposeFixture f;
  f.Append("in", "\"Bert\"<bert@example.org>", "anna@example.org", "Anfrage", {"Text"});
  compose::TSavedmail tpl;
  tpl.Subject = "wird ersetzt";
  tpl.Body = {"Vielen Dank f\xFCr Ihre Mail vom %v%."};
  ASSERT_TRUE(compose::Savesavedmailfile(f.dir + "vorlage.EML", tpl));
  f.file = f.dir + "vorlage.txt";
  // The file dialog returns a .txt file, which is refused with a message and no window.
  EXPECT_EQ(f.w->Preparedanswer(kInbox, 1), nullptr);
  EXPECT_EQ(f.boxes.back(), "Nur E-Mails k\xF6nnen als Vorlage dienen");
  // An upper-case .EML extension is accepted.
  f.file = f.dir + "vorlage.EML";
  Tmailformular* c = f.w->Preparedanswer(kInbox, 1);
  ASSERT_NE(c, nullptr);
  // The template's subject is replaced by "Re:" and the original subject.
  EXPECT_EQ(c->Subject(), "Re:Anfrage");
  EXPECT_EQ(c->To(), "\"Bert\"<bert@example.org>");
  ASSERT_EQ(c->Body().size(), 1u);
  // The %v% marker is filled, so only the fixed start of the line is compared.
  EXPECT_EQ(c->Body()[0].rfind("Vielen Dank f\xFCr Ihre Mail vom ", 0), 0u);
  EXPECT_EQ(f.Read("in", 1).Record.Flag, 'R');

  TFetchRow row;
  row.Sender = "\"Emil\"<emil@example.org>";
  row.Subject = "Gefiltert";
  // Swallows error messages so no dialog appears during the fetch window test.
  struct Quiet : TFetchAsk {
    void Error(QWidget*, const std::string&) override {}
  } quiet;
  f.w->Fetchwindow()->SetAsk(&quiet);
  f.w->Fetchwindow()->Row(row);
  // Double-clicking the first result row opens a reply with a fixed two-line text naming the
  // filtered subject.
  f.w->Fetchwindow()->Ergebnisdblclick(0);
  Tmailformular* r = f.w->Composewindows().back();
  EXPECT_EQ(r->windowTitle(), Utf8("Rückantwort"));
  EXPECT_EQ(r->To(), "\"Emil\"<emil@example.org>");
  EXPECT_EQ(r->Body(), (Lines{"Sie schrieben mir eine Mail mit dem Betreff Gefiltert",
                              "Diese wurde ausgefiltert. Bitte senden Sie mir diese Nachricht erneut zu."}));
}

TEST(ComposeServices, PickingTheRecipientAndTheCopyListFromTheAddressBook) {
  ComposeFixture f;
  Activeuser().Adressbuch = "adr.bok";
  WriteFileAtomic(f.dir + "adr.bok", "\"Bert\" <bert@example.org>\r\n\"Cora\" <cora@example.org>\r\n");
  Tmailformular* c = f.w->Newmessage();
  // Double-clicking the To field opens the address book modally; this callback runs inside that
  // modal loop and picks the second entry.
  QTimer::singleShot(0, [&f]() {
    auto* book = qobject_cast<Tadressbuch*>(QApplication::activeModalWidget());
    ASSERT_NE(book, nullptr);
    QListWidget* l = book->Frame()->liste;
    emit l->itemDoubleClicked(l->item(1));
  });
  QTest::mouseDClick(c->Tofield(), Qt::LeftButton);
  EXPECT_EQ(c->To(), "\"Cora\" <cora@example.org>");

  // Copylist_bearbeiten opens the copy-list window modally; the callback moves the first book
  // entry onto the list and accepts it.
  QTimer::singleShot(0, []() {
    auto* lists = qobject_cast<Tbcclistenform*>(QApplication::activeModalWidget());
    ASSERT_NE(lists, nullptr);
    lists->Source()->setCurrentRow(0);
    lists->Drop(lists->Liste(), lists->Source());
    lists->accept();
  });
  c->Copylist_bearbeiten(false);
  EXPECT_EQ(c->Cc, (Lines{"\"Bert\" <bert@example.org>"}));
  // The list's hint for one entry shows that entry.
  EXPECT_EQ(c->Listhint(1), Utf8("\"Bert\" <bert@example.org>"));
  EXPECT_TRUE(f.w->Mailboxwindow() != nullptr);
}

TEST(ComposeServices, AllOpenWindowsAndClosingTheProgramAsksForEveryMail) {
  ComposeFixture f;
  f.w->Sendallopen();
  // With no compose window open, Sendallopen only shows a message.
  EXPECT_EQ(f.boxes.back(), "Keine offene Mail im Editor zum Versenden !");
  Tmailformular* c = f.w->Newmessageto("bert@example.org");
  c->SetSubject("Offen");
  f.answer = kAnswerCancel;
  // Cancel on the question about the open mail refuses the close and keeps the window.
  EXPECT_FALSE(f.w->close());
  EXPECT_EQ(f.w->Composewindows().size(), 1u);
  // Ending the program by signal keeps the mail without asking.
  f.questions.clear();
  // Terminating marks an end by signal: the close asks nothing and files the open mail in the
  // unsent queue.
  f.w->Terminating = true;
  EXPECT_TRUE(f.w->close());
  EXPECT_TRUE(f.questions.empty());
  EXPECT_EQ(f.Read("unsent", 1).Record.Subject, "Offen");
}
