// Reading through the real main window: opening a fetched message from the
// mailbox window shows it, opens its saved attachments by their viewers and
// marks it read; a file the sender's own text names is never opened.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTimer>

#include "app/mainwindow.h"
#include "addresses/ui/adressbuch.h"
#include "compose/ui/mailformular.h"
#include <algorithm>
#include "config/paths.h"
#include "config/users.h"
#include "exchange/storing.h"
#include "exchange/ui/mailboxwindow.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "reader/ui/htmlview.h"
#include "reader/ui/linkauswahl.h"
#include "reader/ui/nachrichtenfenster.h"
#include "store/nmailbox.h"
#include "store/storedtext.h"
#include "widgets/dialogs.h"
#include "widgets/textwindows.h"

using namespace quill;

namespace {

// Creates a new unique directory and returns it with a trailing slash; each call gives a different
// directory.
std::string Tempdir() {
  char tmpl[] = "/tmp/quill-reading-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// Collects the widgets of all MDI children whose widget is a T, in subwindow-list order. Children
// of other types, and subwindows without a widget, are skipped because qobject_cast returns null
// for them.
template <class T>
std::vector<T*> Children(QMdiArea* mdi) {
  std::vector<T*> out;
  for (QMdiSubWindow* sw : mdi->subWindowList())
    if (auto* w = qobject_cast<T*>(sw->widget())) out.push_back(w);
  return out;
}

}  // namespace

TEST(Reading, OpeningAFetchedMessageShowsItAndItsAttachmentsSafely) {
  // The data location is set before the window exists, and boxes are recorded so that none blocks
  // the test.
  Locatedatadirectory(Tempdir(), Tempdir());
  std::vector<std::string> boxes;
  DialogHooks().Box = [&](QWidget*, TBoxKind, const std::string& t) {
    boxes.push_back(t);
    return true;
  };
  auto w = std::make_unique<Tmailprogramm>();
  const std::string dir = Paths().Datadirectory;
  // Attachments are saved below the data directory, and the store account built below names the
  // same folder.
  Activeuser().Attachmentdir = dir + "Attachments/";
  w->Createmailboxwindow();
  w->resize(1000, 700);
  w->show();
  Tmailboxformular* box = w->Mailboxwindow();
  // Both commands are already enabled once the mailbox window exists.
  for (const char* c : {"Mail ansehen", "Drucken"}) EXPECT_TRUE(box->Command(Utf8(c))->isEnabled()) << c;

  TMailMessage m;
  m.SetFrom("Anna", "anna@example.org");
  m.ToList.Add("Ich", "me@example.org");
  m.SetSubject("Unterlagen");
  m.SetDate(EncodeDateTime(2026, 12, 13, 9, 45, 0));
  // Plain text with CRLF breaks and a link; the HTML part adds one remote image, which the viewer
  // later counts as blocked.
  m.SetPlainText("Hallo,\r\nanbei die Unterlagen.\r\nhttps://www.example.org/info");
  m.SetTextPart("<html><head><title>Unterlagen</title></head><body><p>Hallo</p>"
                "<img src=\"https://tracker.example/p.gif\"></body></html>",
                m.HtmlPart, "text/html");
  m.AttachStream("Liste\r\n", "liste.txt", false, "text/plain");
  m.AttachStream("MZ", "setup.exe", false, "application/octet-stream");
  // MakeConsistent followed by a round trip through SourceText and ParseText gives the message in
  // the form it would have when fetched.
  m.MakeConsistent();
  TMailMessage parsed;
  parsed.ParseText(m.SourceText(), true);
  const TStoreAccount acc{"Ich", "me@example.org", Activeuser().Attachmentdir, "", ""};
  // Mail_Ablegen saves the attachments to disk and returns a record whose text names them; the
  // record is then filed into the store.
  TStoredRecord r = Mail_Ablegen(parsed, acc, "u1", "13.12.2026 10:00:00");
  ASSERT_TRUE(Mail_Einsortieren(w->Store(), 1, r).Ok());
  for (const auto& f : Attachmentfiles(r.Text)) {
    struct stat st{};
    // ASSERT stops at the first attachment that was not written to disk.
    ASSERT_EQ(::stat(OsPath(f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0111, 0u) << f;  // saved without executable bits
  }
  // A second message whose own text begins with an attachment line.
  WriteFileAtomic(dir + "geheim.txt", "geheim");
  TStoredRecord forged;
  forged.Subject = "Boese";
  forged.From = "x@example.org";
  forged.To = "me@example.org";
  forged.UIDL = "u2";
  // This record is filed directly, without being parsed, so its attachment line comes from the
  // message text itself rather than from saving attachments.
  forged.Text = {"Y-Attachment=" + dir + "geheim.txt", "Hallo"};
  ASSERT_TRUE(Mail_Einsortieren(w->Store(), 1, forged).Ok());
  // Shows the box so the two messages can be opened by their positions, 1 and 2.
  box->Mailbox_Anzeigen(1);

  // Opening message 1 creates a message window, an HTML view of its HTML part and an editor for
  // the text attachment, and it refuses the executable one in the status bar.
  box->Mailboxviewermessagedblclick(1);
  QApplication::processEvents();
  auto messages = Children<reader::Tnachrichtenfenster>(w->Mdi());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->windowTitle(), Utf8("Unterlagen"));
  auto html = Children<reader::Thtmlviewform>(w->Mdi());
  ASSERT_EQ(html.size(), 1u);
  EXPECT_EQ(html[0]->windowTitle(), Utf8("Unterlagen"));
  // The single remote image is counted as blocked rather than loaded.
  EXPECT_EQ(html[0]->Browser()->Remoteblocked(), 1);
  EXPECT_EQ(html[0]->Message().Subject, "Unterlagen");
  ASSERT_EQ(Children<Tmaileditform>(w->Mdi()).size(), 1u);  // liste.txt
  EXPECT_NE(w->Statustext(0).find("setup.exe: Sicherheitsgef\xE4rdende Daten werden nicht ausgef\xFChrt."),
            std::string::npos)
      << w->Statustext(0);
  TIndexRecord rec;
  ASSERT_TRUE(w->Store().ReadRecord("in", 1, rec).Ok());
  // Opening the message marks its stored record as read.
  EXPECT_EQ(rec.Flag, kFlagRead);

  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  messages[0]->parentWidget()->resize(720, 420);
  messages[0]->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/nachrichtenfenster.png"));
  html[0]->parentWidget()->resize(720, 420);
  html[0]->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/htmlview.png"));

  // Answering twice quotes the message twice, each reply once; the second
  // reply is not a reply to the first.
  messages[0]->Command(Utf8("Beantworten"))->trigger();
  // Triggered twice on the same message: the second reply quotes the original, not the first
  // reply, so both bodies match and the subject has a single Re: prefix.
  messages[0]->Command(Utf8("Beantworten"))->trigger();
  auto composed = w->Composewindows();
  ASSERT_EQ(composed.size(), 2u);
  EXPECT_EQ(composed[0]->Body(), composed[1]->Body());
  EXPECT_EQ(composed[1]->Subject(), "Re:Unterlagen");
  ASSERT_TRUE(w->Store().ReadRecord("in", 1, rec).Ok());
  // Replying changes the read flag to the replied flag.
  EXPECT_EQ(rec.Flag, kFlagReplied);
  // A forward goes out under the user's own address, with the saved files.
  Activeuser().Mailadresse = "me@example.org";
  Activeuser().Name = "Ich";
  // The address book of the account opens for the recipient.
  QTimer::singleShot(0, []() {
    auto* book = qobject_cast<Tadressbuch*>(QApplication::activeModalWidget());
    ASSERT_NE(book, nullptr);
    book->SetInputtext("\"Bert\" <bert@example.org>");
    book->accept();
  });
  messages[0]->Command(Utf8("Weiterleiten"))->trigger();
  composed = w->Composewindows();
  ASSERT_EQ(composed.size(), 3u);
  EXPECT_EQ(composed[2]->Subject(), "Unterlagen");
  EXPECT_NE(composed[2]->To().find("bert@example.org"), std::string::npos) << composed[2]->To();
  // The original sender does not appear as the sender; the user's own address does.
  EXPECT_EQ(composed[2]->Sender().find("anna@example.org"), std::string::npos) << composed[2]->Sender();
  EXPECT_NE(composed[2]->Sender().find("me@example.org"), std::string::npos) << composed[2]->Sender();
  EXPECT_EQ(composed[2]->Attachments.size(), 3u);  // liste.txt, setup.exe and the HTML body, as saved
  // Counts body lines that start with the attachment marker (rfind at position 0 tests for a
  // prefix); there must be none.
  const auto body = composed[2]->Body();
  EXPECT_EQ(std::count_if(body.begin(), body.end(),
                          [](const std::string& l) { return l.rfind("Y-Attachment=", 0) == 0; }),
            0);
  // Each compose window is passed to Keepforlater before the output windows are closed below.
  for (auto* c : composed) c->Keepforlater();

  // "Schliessen" closes every output window.
  messages[0]->Schliessen();
  QApplication::processEvents();
  EXPECT_TRUE(Children<reader::Tnachrichtenfenster>(w->Mdi()).empty());
  EXPECT_TRUE(Children<reader::Thtmlviewform>(w->Mdi()).empty());
  EXPECT_TRUE(Children<Tmaileditform>(w->Mdi()).empty());

  // The sender's own line opens nothing.
  box->Mailboxviewermessagedblclick(2);
  QApplication::processEvents();
  // The forged message still opens in a message window, but its attachment line opens no editor.
  EXPECT_EQ(Children<reader::Tnachrichtenfenster>(w->Mdi()).size(), 1u);
  EXPECT_TRUE(Children<Tmaileditform>(w->Mdi()).empty());
  // The window is destroyed before the hooks are reset.
  w.reset();
  DialogHooks() = {};
}

TEST(Reading, ExternalViewersAndLinksAreReachableFromTheMenus) {
  Locatedatadirectory(Tempdir(), Tempdir());
  auto w = std::make_unique<Tmailprogramm>();
  int seen = 0;
  // Both entries are searched for across every menu; when several match, the last one found is
  // used.
  for (const char* entry : {"E&xterne Viewer", "&Links"}) {
    QAction* a = nullptr;
    for (QAction* m : w->menuBar()->actions())
      if (m->menu())
        for (QAction* e : m->menu()->actions())
          if (e->text() == Utf8(entry)) a = e;
    ASSERT_NE(a, nullptr) << entry;
    EXPECT_TRUE(a->isEnabled()) << entry;
    // Queued before the trigger so that it runs inside the modal dialog's event loop, where it
    // accepts whichever dialog is modal and counts it.
    QTimer::singleShot(0, [&seen]() {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ++seen;
        d->accept();
      }
    });
    a->trigger();
  }
  // Each of the two entries opened one modal dialog.
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(FileExists(Paths().Datadirectory + "viewer."));
  EXPECT_TRUE(FileExists(Paths().Datadirectory + "bookmark.link"));
}
