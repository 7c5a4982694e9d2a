/*
 * Drives the mailbox window against a real store kept in a fresh temporary directory, with
 * ScriptedAsk answering the window's questions from fields the test sets, and collecting every
 * text shown to the user. Fixture points the program paths at that directory and loads the store
 * before building the window, so nothing the window reads or writes lands elsewhere. Add writes
 * messages, and their attachment files, straight into the store, and Count reads totals back. Each
 * test then calls window commands and checks the store, the files on disk and the viewer. Some
 * tests swap in other hooks (status line, dialog boxes, progress) and reset them before returning.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <cstdlib>

#include "config/paths.h"
#include "exchange/filter.h"
#include "exchange/ui/mailboxwindow.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "qtmain.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

namespace {

// Answers the window's questions from the test.
struct ScriptedAsk : TMailboxAsk {
  // `file` answers both the open and the save dialog, and `text` answers every text prompt; a test
  // sets them before the command that asks.
  std::string file, text;
  // Returned by Choosemailbox, so it is the target mailbox number of the next copy or move.
  int mailbox = 0;
  // Inform and Error both append here in order, so a test can count messages, read the last one,
  // or check that none came.
  std::vector<QString> told;
  std::string Openfile(QWidget*, const QString&, const std::string&, const QString&) override { return file; }
  std::string Savefile(QWidget*, const QString&, const std::string&, const QString&, const QString&) override {
    return file;
  }
  // Always reports the prompt as accepted, after copying `text` into the caller's value.
  bool Text(QWidget*, const QString&, const QString&, std::string& v) override {
    v = text;
    return true;
  }
  int Choosemailbox(QWidget*, const std::vector<std::string>&) override { return mailbox; }
  void Inform(QWidget*, const QString& t) override { told.push_back(t); }
  void Error(QWidget*, const QString& t) override { told.push_back(t); }
};

// Members initialise in declaration order, so `dir` exists before `filter` is built from it; the
// window is made last, in the constructor body, once paths and store are set.
struct Fixture {
  std::string dir = TempDir();
  Tnmailbox store;
  TFilter filter{dir};
  ScriptedAsk ask;
  std::unique_ptr<Tmailboxformular> w;
  Fixture() {
    // Set before the window is constructed, so any data or settings file it touches sits in the
    // temporary directory.
    Paths().Datadirectory = dir;
    Paths().Settingsfile = dir + "quillpost.ini";
    store.LoadMailboxlist(dir);
    store.SetMailboxdirectory(dir);
    w = std::make_unique<Tmailboxformular>(store, &filter, nullptr);
    // Installed right after construction, so every later command asks ScriptedAsk rather than a
    // real dialog.
    w->SetAsk(&ask);
    w->resize(800, 400);
  }
  // Appends to mailbox `number` a message whose text names attachment files.
  void Add(int number, const std::string& subject, std::vector<std::string> files = {}) {
    // The mailbox is selected first, so that the Msg_ fields and Appendmessage below put the
    // message into `number`.
    store.SetCurrentmailboxnumber(number);
    std::vector<std::string> text;
    for (const auto& f : files) {
      WriteFileAtomic(f, "attachment of " + subject);
      text.push_back("Y-Attachment=" + f);
    }
    text.push_back("Text von " + subject);
    store.Msg_Text = text;
    store.Msg_Subject = subject;
    store.Msg_From = "\"Absender\"<from-" + subject + "@example.org>";
    store.Msg_To = "me@example.org";
    store.Msg_Date = "12.12.2026 10:00";
    store.Msg_UIDL = "uidl-" + subject;
    store.Msg_Flag = 'U';
    store.Msg_Attachstart = files.empty() ? 0 : 10;
    store.Appendmessage();
  }
  // Switches the store's current mailbox as a side effect, so callers must not rely on the
  // previous selection afterwards.
  int Count(int number) {
    store.SetCurrentmailboxnumber(number);
    return store.Currentmailboxmessages();
  }
  // Window commands act on the viewer's selection, so tests call this before copy, move or trash.
  void SelectAll() { w->mailboxviewer()->Selectall(); }
};

}  // namespace

// Two messages give the title "2 Nachrichten". The choice box holds four entries with "Papierkorb"
// third, which is mailbox 3.
TEST(MailboxWindow, ShowsMailboxOneWithTitlesAndCaption) {
  Fixture f;
  f.Add(1, "eins");
  f.Add(1, "zwei");
  f.w->Mailbox_Anzeigen(1);
  EXPECT_EQ(f.w->windowTitle(), QStringLiteral("2 Nachrichten"));
  EXPECT_EQ(f.w->auswahlbox()->count(), 4);
  EXPECT_EQ(f.w->auswahlbox()->itemText(2), QStringLiteral("Papierkorb"));
  // A lower-case name still reaches mailbox 3, so the name lookup ignores case.
  f.w->Mailbox_wahl(QStringLiteral("papierkorb"));
  EXPECT_EQ(f.w->mailboxviewer()->Mailboxnumber(), 3);
  EXPECT_FALSE(f.w->Command(QStringLiteral("Abholen"))->isEnabled());  // no fetch run yet
  EXPECT_TRUE(f.w->Command(QStringLiteral("In den Papierkorb"))->isEnabled());
  f.w->Mailbox_Anzeigen(1);
  // Shown and grabbed only to leave a picture in the build directory; nothing is asserted about
  // it.
  f.w->show();
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  f.w->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/mailboxwindow.png"));
}

// a1 is named only by "trashed" and a2 only by "deleted", while `shared` is named by "deleted" and
// by "copy" in mailbox 2. This decides which files delete may remove.
TEST(MailboxWindow, TrashAndDeleteRules) {
  Fixture f;
  const std::string a1 = f.dir + "a1.bin", a2 = f.dir + "a2.bin", shared = f.dir + "shared.bin";
  f.Add(1, "trashed", {a1});
  f.Add(1, "deleted", {a2, shared});
  f.Add(2, "copy", {shared});  // another message naming the same file
  f.w->Mailbox_Anzeigen(1);
  // Oldest first, so row 0 is "trashed", the first message appended.
  f.w->mailboxviewer()->SetNewmessagetop(false);
  f.w->mailboxviewer()->SetItemIndex(0);
  f.w->Mail_Papierkorb();  // trashing keeps the attachment
  EXPECT_EQ(f.Count(3), 1);
  EXPECT_TRUE(FileExists(a1));
  f.w->Mailbox_Anzeigen(1);
  // After trashing, mailbox 1 holds only "deleted", so row 0 is that message.
  f.w->mailboxviewer()->SetItemIndex(0);
  // Deleting removes the message and each of its files that no other message names. Here a2 goes
  // and `shared` stays.
  f.w->Mail_Delete();
  EXPECT_EQ(f.Count(1), 0);
  EXPECT_FALSE(FileExists(a2));
  EXPECT_TRUE(FileExists(shared));  // still named by the message in mailbox 2
  f.w->Mailbox_Anzeigen(3);
  // The viewer count drops to zero as well, so the view is refilled after the store changes.
  f.w->Mail_Papierkorb();  // trash inside the trash empties it
  EXPECT_EQ(f.Count(3), 0);
  EXPECT_EQ(f.w->mailboxviewer()->Count(), 0);
}

// Each round copies the source message, flagged 'U' by Add, and reads back the newest message of
// the target. The copy must carry the flag letter tied to the target, here 4 gives 'Q', 2 gives
// 'O' and 3 gives 'U', plus the source's fields.
TEST(MailboxWindow, CopyingKeepsTheMessageAndGivesTheTargetsLetter) {
  Fixture f;
  f.Add(1, "m");
  f.Add(2, "schon da");  // a target that is not empty: its first message must not leak into the copy
  f.w->Mailbox_Anzeigen(1);
  for (auto [target, letter] : {std::pair{4, 'Q'}, std::pair{2, 'O'}, std::pair{3, 'U'}}) {
    f.SelectAll();
    f.ask.mailbox = target;
    f.w->Mailkopieren1Click();
    TStoredMessage copy;
    // ReadHeader's Count is the number of the last message, so in mailbox 2 this reads message 2,
    // the copy, and not "schon da".
    ASSERT_TRUE(f.store.Read(f.store.Mailboxname(target), f.store.ReadHeader(f.store.Mailboxname(target)).Count, copy).Ok());
    EXPECT_EQ(copy.Record.Flag, letter) << target;
    EXPECT_EQ(copy.Record.Subject, "m") << target;
    EXPECT_EQ(copy.Record.From, "\"Absender\"<from-m@example.org>") << target;
    EXPECT_EQ(copy.Record.UIDL, "uidl-m") << target;
    EXPECT_EQ(copy.Text, std::vector<std::string>{"Text von m"}) << target;
    // Shown again each round so SelectAll picks the source message once more.
    f.w->Mailbox_Anzeigen(1);
  }
  f.SelectAll();
  f.ask.mailbox = 3;
  // Mailbox 1 still holds only "m", since copies left it in place. Moving it to 3 empties 1 and
  // gives 3 its earlier copy plus this one, two in all.
  f.w->Mail_VerschiebenClick();
  EXPECT_EQ(f.Count(1), 0);
  EXPECT_EQ(f.Count(3), 2);
  EXPECT_TRUE(f.ask.told.empty());
}

TEST(MailboxWindow, ExportAndImport) {
  Fixture f;
  f.ask.file = f.dir + "leer.txt";
  f.w->Mailbox_Anzeigen(2);
  // Mailbox 2 is still empty here, and its export must write a zero-byte file.
  f.w->Mailboxesportieren1Click();
  EXPECT_EQ(FileSize(f.ask.file), 0);  // an empty mailbox writes an empty file

  f.Add(1, "eins", {f.dir + "x.bin"});
  f.Add(1, "zwei");
  f.w->Mailbox_Anzeigen(1);
  f.ask.file = f.dir + "export.txt";
  f.w->Mailboxesportieren1Click();
  // 5 - 2 is mailbox 3, the import target.
  f.w->Mailbox_Anzeigen(5 - 2);
  f.ask.file = f.dir + "export.txt";
  f.w->Mailboximportieren1Click();
  ASSERT_EQ(f.Count(3), 2);
  f.store.SetMsg_Number(2);
  // Reads message 2 back; its last text line is ".", not the body line, so the text export format
  // leaves that line in the stored text.
  f.store.Readmessage();
  EXPECT_EQ(f.store.Msg_Subject, "zwei");
  EXPECT_EQ(f.store.Msg_Text.back(), ".");

  f.ask.file = f.dir + "alles.mbox";
  f.w->Mailbox_Anzeigen(1);
  // The mbox round trip from mailbox 1 into 2 keeps the body's last line and the leading
  // "Y-Attachment=" line of the first message.
  f.w->MboxexportierenClick();
  f.w->Mailbox_Anzeigen(2);
  f.w->MboximportierenClick();
  ASSERT_EQ(f.Count(2), 2);
  f.store.SetMsg_Number(1);
  f.store.Readmessage();
  EXPECT_EQ(f.store.Msg_Subject, "eins");
  EXPECT_EQ(f.store.Msg_Text.back(), "Text von eins");
  EXPECT_EQ(f.store.Msg_Text.front().rfind("Y-Attachment=", 0), 0u);

  // An unwritable path makes the export fall back to "mailbox.txt" under HOME, remember that path
  // in Lastexportfile and tell the user where it went.
  f.ask.file = "/nonexistent-folder/x.txt";  // the write fails: the export goes home and says so
  const std::string home = TempDir();
  // HOME is set before the click so the fallback writes into a fresh, empty directory. TempDir
  // ends in a separator, as the plain concatenation below shows.
  setenv("HOME", home.c_str(), 1);
  f.w->Mailboxesportieren1Click();
  EXPECT_EQ(f.w->Lastexportfile, home + "mailbox.txt");
  EXPECT_GT(FileSize(home + "mailbox.txt"), 0);
  ASSERT_FALSE(f.ask.told.empty());
  EXPECT_TRUE(f.ask.told.back().contains(QString::fromStdString(home + "mailbox.txt")));
}

TEST(MailboxWindow, FilterCollectsMatchesAndExtendedMoveMoves) {
  Fixture f;
  f.Add(1, "Rechnung Mai");
  f.Add(1, "Urlaub");
  f.Add(2, "rechnung Juni");
  // The search matches across mailboxes 1 and 2 regardless of case, gathers the two hits into a
  // mailbox named "Suche" numbered above the four standard ones, and shows it.
  EXPECT_EQ(f.w->Collectmatches("RECHNUNG", false, false, true, false), 2);
  const int search = f.store.Mailboxnumberof("Suche");
  ASSERT_GT(search, 4);
  EXPECT_EQ(f.w->mailboxviewer()->Mailboxnumber(), search);
  EXPECT_EQ(f.Count(search), 2);
  // A second search refills "Suche" rather than adding to it, so it now holds one message.
  EXPECT_EQ(f.w->Collectmatches("Urlaub", false, false, false, true), 1);  // found in the text; "Suche" anew
  EXPECT_EQ(f.Count(search), 1);

  f.w->Mailbox_Anzeigen(1);
  // Matching "urlaub" moves the one hit from mailbox 1 to 3, leaving one message in each.
  EXPECT_EQ(f.w->Movematching("urlaub", 2, true, 3), 1);
  EXPECT_EQ(f.Count(1), 1);
  EXPECT_EQ(f.Count(3), 1);
  // The date text matches both messages of mailbox 1, yet only one is left there after the earlier
  // move. It is copied, so mailbox 1 keeps it and 4 gains it.
  EXPECT_EQ(f.w->Movematching("12.12.2026", 3, false, 4), 1);  // by date, copied
  EXPECT_EQ(f.Count(1), 1);
  EXPECT_EQ(f.Count(4), 1);
}

TEST(MailboxWindow, SendersGoToTheBlockListAndSearchSelects) {
  Fixture f;
  f.Add(1, "eins");
  f.Add(1, "zwei");
  f.w->Mailbox_Anzeigen(1);
  f.SelectAll();
  // Both selected senders differ, so the sender list gains two entries, and its file exists at
  // once without any separate save.
  f.w->Filter_anhaengenClick();
  EXPECT_EQ(f.filter.List(TFilterListKind::Absender).Count(), 2u);
  EXPECT_TRUE(FileExists(f.dir + "absender_filter.lst"));  // saved at once
  f.ask.text = "Text von eins";
  // The search text comes from `ask.text`. The row it selects maps back to a message through
  // Messagenumberat, and that message must be "eins".
  f.w->Suchen1Click();
  int row = f.w->mailboxviewer()->ItemIndex();
  ASSERT_GE(row, 0);
  EXPECT_EQ(f.w->mailboxviewer()->Summary(f.w->mailboxviewer()->Messagenumberat(row)).Subject(), "eins");
  // Clicking message 2 fills the quick view with header lines led by the date line, followed by
  // the body text.
  f.w->Mailboxviewermessageclick(2);
  ASSERT_NE(f.w->Quickview(), nullptr);
  EXPECT_TRUE(f.w->Quickview()->toPlainText().startsWith(QStringLiteral("Datum   : 12.12.2026 10:00")));
  EXPECT_TRUE(f.w->Quickview()->toPlainText().contains(QStringLiteral("\nText von zwei")));
}

TEST(MailboxWindow, ClosingTheProgramCompactsMailboxesWithTrash) {
  Fixture f;
  f.Add(1, "a");
  f.Add(1, "b");
  f.store.SetCurrentmailboxnumber(1);
  f.store.SetMsg_Number(1);
  // Deleting only marks the message, so the mailbox's trash count rises.
  f.store.Deletemessage();
  EXPECT_GT(f.store.Currentnmailboxtrash(), 0);
  // Destroying the window compacts mailboxes that have trash. Afterwards the trash count is 0 and
  // one message remains.
  f.w.reset();
  f.store.SetCurrentmailboxnumber(1);
  EXPECT_EQ(f.store.Currentnmailboxtrash(), 0);
  EXPECT_EQ(f.store.Currentmailboxmessages(), 1);
}

TEST(MailboxWindow, SendersGoToTheAddressBookOnce) {
  Fixture f;
  f.Add(1, "eins");
  // Both messages come from the same sender, so the second addition must be refused.
  f.Add(1, "eins");  // the same sender twice
  f.w->Mailbox_Anzeigen(1);
  f.SelectAll();
  f.w->Adressbuchaufnehmen();
  std::string book;
  // With no account for the To address, the entry goes to "Adressen.buch" in the data directory.
  // It has a blank between display name and angle address and ends in CR LF.
  ASSERT_TRUE(ReadWholeFile(f.dir + "Adressen.buch", book));  // no account for the To address
  EXPECT_NE(book.find("\"Absender\" <from-eins@example.org>\r\n"), std::string::npos);
  ASSERT_EQ(f.ask.told.size(), 2u);
  EXPECT_TRUE(f.ask.told[0].endsWith(QString::fromUtf8("wurde zum Adressbuch hinzugefügt")));
  EXPECT_TRUE(f.ask.told[1].endsWith(QStringLiteral("ist schon im Adressbuch eingetragen")));
  // The selection is cleared after the command.
  EXPECT_TRUE(f.w->mailboxviewer()->Selectedmessages().empty());
}

TEST(MailboxWindow, AStoreErrorEndsTheCommandWithAMessage) {
  Fixture f;
  f.Add(1, "bleibt");
  f.w->Mailbox_Anzeigen(1);
  f.SelectAll();
  // Mailbox 3 loses its index file, so the move below fails inside the store.
  DeleteFile(f.dir + "trash.idx");  // the target mailbox has lost its index
  f.ask.mailbox = 3;
  // Triggered through the window's action, so the test runs what a menu choice runs. The failure
  // must end in exactly one message naming the mailbox, with the source untouched.
  f.w->Command(QStringLiteral("Verschieben"))->trigger();
  ASSERT_EQ(f.ask.told.size(), 1u);
  EXPECT_TRUE(f.ask.told[0].contains(QStringLiteral("trash")));
  EXPECT_EQ(f.Count(1), 1);  // nothing lost
  EXPECT_EQ(f.w->mailboxviewer()->Count(), 1);
}

// A message file saved on another system imports whole: sender, subject and
// body, whether its lines end in CR LF, LF or both, and a header folded with
// a bare LF leaves no line break in the subject.
TEST(MailboxWindow, ImportingAMessageAcceptsAnyLineEnds) {
  const struct {
    const char* name;
    const char* source;
  } cases[] = {
      {"crlf", "From: Anna <anna@example.org>\r\nSubject: Hallo Welt\r\n\r\nErste Zeile\r\nZweite Zeile\r\n"},
      {"lf", "From: Anna <anna@example.org>\nSubject: Hallo Welt\n\nErste Zeile\nZweite Zeile\n"},
      {"mixed", "From: Anna <anna@example.org>\r\nSubject: Hallo Welt\n\r\nErste Zeile\nZweite Zeile\r\n"},
      {"folded", "From: Anna <anna@example.org>\nSubject: Hallo\n Welt\n\nErste Zeile\nZweite Zeile"},
  };
  Fixture f;
  f.w->Mailbox_Anzeigen(1);
  int n = 0;
  for (const auto& c : cases) {
    f.ask.file = f.dir + c.name + ".eml";
    ASSERT_TRUE(WriteFileAtomic(f.ask.file, c.source));
    f.w->ImportmailClick();
    // Each import appends one message to mailbox 1, so after the nth case it holds n.
    ASSERT_EQ(f.Count(1), ++n) << c.name;
    TStoredMessage m;
    ASSERT_TRUE(f.store.Read("in", n, m).Ok());
    EXPECT_NE(m.Record.From.find("anna@example.org"), std::string::npos) << c.name << ": " << m.Record.From;
    // The sender must stop at its own line end, however that line ends, instead of running on into
    // the Subject line.
    EXPECT_EQ(m.Record.From.find("Subject"), std::string::npos) << c.name;
    // Unfolding the "folded" case may leave one or two blanks between the words, so both spellings
    // are accepted.
    EXPECT_TRUE(m.Record.Subject == "Hallo Welt" || m.Record.Subject == "Hallo  Welt") << c.name << ": " << m.Record.Subject;
    // Lines are joined with "|" so that line breaks show as separators in the check below.
    const std::string text = [&] {
      std::string t;
      for (const auto& l : m.Text) t += l + "|";
      return t;
    }();
    EXPECT_NE(text.find("Erste Zeile|Zweite Zeile"), std::string::npos) << c.name << ": " << text;
  }
  EXPECT_TRUE(f.ask.told.empty());
}

// Moving many messages shows its progress and can be cancelled; a cancelled
// move keeps every message, either moved or where it was.
TEST(MailboxWindow, LongMovesReportProgressAndCancelLosesNothing) {
  Fixture f;
  std::vector<TStoredMessage> many(3000);
  for (size_t i = 0; i < many.size(); ++i) {
    many[i].Record.Subject = "m" + std::to_string(i);
    many[i].Text = {"Text " + std::to_string(i)};
  }
  // 3000 messages go straight into mailbox "in", which is mailbox 1, in one store call.
  ASSERT_TRUE(f.store.Append("in", many).Ok());
  f.w->Mailbox_Anzeigen(1);
  f.SelectAll();
  int calls = 0, last_total = 0;
  // The hook gets the count done and the total; returning false cancels. It returns false once
  // done reaches 1000, so exactly 1000 messages are moved and the hook runs more than 1000 times.
  f.w->Progresshook = [&](int done, int total) {
    ++calls;
    last_total = total;
    return done < 1000;  // the user cancels after a thousand
  };
  f.w->Mail_Papierkorb();
  EXPECT_GT(calls, 1000);
  EXPECT_EQ(last_total, 3000);
  EXPECT_EQ(f.Count(3), 1000);
  EXPECT_EQ(f.Count(1), 2000);
  EXPECT_EQ(f.w->mailboxviewer()->Count(), 2000);
  // A cancel is silent: it shows no message, and the viewer already lists the 2000 left behind.
  EXPECT_TRUE(f.ask.told.empty());

  // Without a hook the move runs to the end, so the remaining 2000 join the 1000 already in
  // mailbox 3.
  f.w->Progresshook = nullptr;  // the rest without interruption
  f.SelectAll();
  f.w->Mail_Papierkorb();
  EXPECT_EQ(f.Count(3), 3000);
  EXPECT_EQ(f.Count(1), 0);
}

// A double click on a message says in the status line what will open.
TEST(MailboxWindow, DoubleClickSaysWhatWillOpen) {
  Fixture f;
  f.Add(1, "Angebot");
  f.w->Mailbox_Anzeigen(1);
  std::string status;
  // The hook captures the status text and is cleared right after, so later tests see no hook.
  Statusline() = [&](const std::string& t) { status = t; };
  emit f.w->mailboxviewer()->Onmessagedoubleclick(1);
  Statusline() = nullptr;
  EXPECT_NE(status.find("\"Angebot\""), std::string::npos) << status;
  EXPECT_NE(status.find("Nachrichtenfenster"), std::string::npos) << status;
}

// The quick view opens beside the main window's right edge, wholly on the
// screen, as a tool window of the main window (so it stays above it).
TEST(MailboxWindow, QuickViewOpensOnTheScreenAboveTheMainWindow) {
  Fixture f;
  f.Add(1, "eins");
  QWidget main;
  // The main window starts 300 pixels left of the screen's right edge and is 600 wide, so it runs
  // off the screen. A quick view placed plainly beside it would not fit and must be moved back
  // onto the screen.
  main.setGeometry(QGuiApplication::primaryScreen()->availableGeometry().right() - 300, 40, 600, 400);
  // The window gets `main` as parent, and the quick view must then hang from `main` itself as a
  // Qt::Tool window.
  Tmailboxformular w(f.store, &f.filter, &main);
  w.SetAsk(&f.ask);
  main.show();
  w.Mailboxviewermessageclick(1);
  Tshowmailsimple* quick = w.Quickview();
  ASSERT_NE(quick, nullptr);
  EXPECT_TRUE(quick->isVisible());
  EXPECT_EQ(quick->parentWidget(), &main);
  EXPECT_EQ(quick->windowType(), Qt::Tool);
  EXPECT_TRUE(QGuiApplication::primaryScreen()->availableGeometry().contains(quick->frameGeometry()));
  EXPECT_TRUE(quick->toPlainText().contains(QStringLiteral("Betreff : eins")));
}

// A mailbox list with a bad line still opens the others and says which line
// was left out.
TEST(MailboxWindow, BadMailboxListLinesAreNamed) {
  Fixture f;
  // The list is rewritten with one line whose name climbs out of the directory. The four standard
  // lines and "reise" must still load, giving five entries with "Reise" last.
  WriteFileAtomic(f.dir + "mailbox.ini",
                  "in=Eingegangene Mails\r\nout=Ausgegangene Mails\r\ntrash=Papierkorb\r\nunsent=Noch zu Senden\r\n"
                  "../../weg=Weg\r\nreise=Reise\r\n");
  std::vector<std::string> boxes;
  // Every dialog box text is collected, and each box reports acceptance.
  DialogHooks().Box = [&](QWidget*, TBoxKind, const std::string& t) {
    boxes.push_back(t);
    return true;
  };
  Tmailboxformular w(f.store, &f.filter, nullptr);
  EXPECT_TRUE(boxes.empty());  // not while the window is being made
  // The report of the bad line is delivered only through the event loop, after construction has
  // finished.
  QApplication::processEvents();
  // Hooks are reset so no later test collects boxes.
  DialogHooks() = {};
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("\"../../weg=Weg\""), std::string::npos) << boxes[0];
  EXPECT_EQ(w.auswahlbox()->count(), 5);
  EXPECT_EQ(w.auswahlbox()->itemText(4), QStringLiteral("Reise"));
}

// The small dialogs are wide enough for their titles.
TEST(MailboxWindow, SmallDialogsShowTheirTitlesWhole) {
  // Each title's width is measured in the application font made bold; a dialog must be at least
  // 100 pixels wider than that.
  QFont bold = QApplication::font();
  bold.setBold(true);
  Tfilterform filter;
  Tverschiebendialogform move({"Eingegangene Mails"});
  for (QDialog* d : {static_cast<QDialog*>(&filter), static_cast<QDialog*>(&move)}) {
    d->show();
    EXPECT_GE(d->width(), QFontMetrics(bold).horizontalAdvance(d->windowTitle()) + 100) << FromQ(d->windowTitle());
  }
}
