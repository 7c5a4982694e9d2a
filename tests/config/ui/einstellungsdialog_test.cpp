/*
 * Drives the settings dialog Teinstellungsdialog the way a user would, with key events and row
 * clicks, and checks its user list, the active user, the recorded message boxes and the files
 * written on closing. Each test first builds a SettingsFixture, which points Paths() at a fresh
 * data directory, collects box texts in f.boxes and replies with f.answer. Static hooks on the
 * dialog take the place of the modal card editor and the file chooser; tests that set them clear
 * them before ending, because they outlive the dialog.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "config/ui/einstellungsdialog.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "qtmain.h"
#include "settingsfixture.h"
#include "store/nmailbox.h"
#include "widgets/texteditor.h"
#include "widgets/textwindows.h"

using namespace quill;
using quill::test::SettingsFixture;

namespace {

TUser User(const std::string& address) {
  TUser u;
  u.Mailadresse = address;
  u.Name = "Name von " + address;
  u.Popserver = "pop." + address.substr(address.find('@') + 1);
  u.Adressbuch = "adr.buch";
  return u;
}

unsigned Mode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Focus and select-all come first, so the typed text replaces the field through real key events
// and fires the same edit signals as typing.
void Type(QLineEdit* e, const char* utf8) {
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, QString::fromUtf8(utf8));
}

// Clicking the centre of the row in the viewport runs the dialog's own selection handling, not a
// direct setCurrentRow.
void Click(QListWidget* list, int row) {
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualItemRect(list->item(row)).center());
}

std::string T(const QLineEdit* e) { return FromQ(e->text()); }

}  // namespace

TEST(Einstellungsdialog, DefaultsWithoutSettingsFile) {
  SettingsFixture f;
  Teinstellungsdialog d;
  d.show();
  EXPECT_EQ(T(d.Adressbuch), "adr.bok");
  EXPECT_EQ(T(d.Visitenkarte), "visit.crd");
  EXPECT_EQ(T(d.Attachmentdir), f.dir + "Attachments/");
  EXPECT_TRUE(DirectoryExists(f.dir + "Attachments"));
  EXPECT_EQ(d.Userliste->count(), 0);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Einstellungen, aktiv : "));
  EXPECT_EQ(d.Passwort->echoMode(), QLineEdit::Password);
  quill::test::Screenshot(&d, "einstellungsdialog");
  d.reject();
}

// Typing a new address and clicking another user keeps the typed user:
// it is appended before the clicked one becomes active. Closing writes the
// user file and the settings, both readable by the owner only.
TEST(Einstellungsdialog, TypedUserIsAppendedWhenAnotherIsClicked) {
  SettingsFixture f;
  ASSERT_TRUE(Saveusers(f.dir, {User("anna@example.com"), User("bert@example.com")}));
  QWidget main;
  // Named as the main window; its title is expected to follow the active account.
  main.setObjectName(QStringLiteral("Mailprogramm"));
  Teinstellungsdialog d;
  d.show();
  ASSERT_EQ(d.Userliste->count(), 2);
  Type(d.Mailadresse, "neu@example.com");
  Type(d.Name, "Neu Nutzer");
  // The typed address matches no listed user, so the click appends it as record 2 before bert, at
  // row 1, becomes active.
  Click(d.Userliste, 1);
  ASSERT_EQ(d.Users().size(), 3u);
  EXPECT_EQ(d.Users()[2].Mailadresse, "neu@example.com");
  EXPECT_EQ(d.Users()[2].Name, "Neu Nutzer");
  EXPECT_EQ(Activeuser().Mailadresse, "bert@example.com");
  EXPECT_EQ(T(d.Mailadresse), "bert@example.com");
  EXPECT_EQ(T(d.Name), "Name von bert@example.com");
  EXPECT_EQ(d.Userliste->count(), 3);
  EXPECT_EQ(d.Userliste->currentRow(), 1);
  EXPECT_EQ(main.windowTitle(), QStringLiteral("Account: bert@example.com"));

  // Editing the active user and clicking it again overwrites its record.
  Type(d.Popserver, "pop.example.com:995");
  // Row 1 is bert, the active user; moving the selection away to row 0 stores the edited POP
  // server in bert's record.
  Click(d.Userliste, 0);
  EXPECT_EQ(d.Users()[1].Popserver, "pop.example.com:995");
  EXPECT_EQ(d.Users().size(), 3u);

  // reject still saves: three records, and a settings file that names anna, the user selected
  // last, without the Secure key.
  d.reject();
  const auto saved = Loadusers(f.dir);
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[2].Mailadresse, "neu@example.com");
  EXPECT_EQ(Mode(f.dir + "e-mail.usr"), 0600u);
  EXPECT_EQ(Mode(f.dir + "quillpost.ini"), 0600u);
  TIniFile ini(f.dir + "quillpost.ini");
  EXPECT_EQ(ini.ReadString(keys::kEinstellungen, keys::kMailadresse, ""), "anna@example.com");
  EXPECT_FALSE(ini.ValueExists(keys::kEinstellungen, keys::kSecure));
  EXPECT_TRUE(f.boxes.empty());
}

// The dialog opens with the active user selected, so editing the shown
// fields and pressing OK keeps the edit.
TEST(Einstellungsdialog, OkTakesTheEditOfTheShownActiveUser) {
  SettingsFixture f;
  ASSERT_TRUE(Saveusers(f.dir, {User("anna@example.com"), User("bert@example.com")}));
  Teinstellungsdialog d;
  // Set before show, so the row is chosen when the dialog is shown.
  Activeuser() = User("bert@example.com");  // as the settings file named it
  d.show();
  EXPECT_EQ(d.Userliste->currentRow(), 1);
  EXPECT_EQ(T(d.Mailadresse), "bert@example.com");
  Type(d.Popserver, "pop.neu.example.com");
  // Ok stores the shown fields in the active user's record only; anna's record at index 0 keeps
  // its POP server.
  d.Ok();
  EXPECT_EQ(Activeuser().Popserver, "pop.neu.example.com");
  const auto saved = Loadusers(f.dir);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1].Popserver, "pop.neu.example.com");
  EXPECT_EQ(saved[0].Popserver, "pop.example.com");
}

TEST(Einstellungsdialog, EntryCommands) {
  SettingsFixture f;
  ASSERT_TRUE(Saveusers(f.dir, {User("a@example.com"), User("b@example.com"), User("c@example.com")}));
  Teinstellungsdialog d;
  d.show();
  // Joins the first letter of each address, so a, b, c in that order reads "abc".
  auto addresses = [&d]() {
    std::string s;
    for (const auto& u : d.Users()) s += u.Mailadresse.substr(0, 1);
    return s;
  };
  Click(d.Userliste, 0);
  // Row 0 cannot move up: one box is recorded and the order stays abc.
  d.Nachoben();
  EXPECT_EQ(f.boxes, std::vector<std::string>{"Sie sind schon am Anfang der Liste !"});
  // The selected a moves down one place and stays selected: bac with row 1, then bca with row 2.
  d.Nachunten();
  EXPECT_EQ(addresses(), "bac");
  EXPECT_EQ(d.Userliste->currentRow(), 1);
  d.Nachunten();
  EXPECT_EQ(addresses(), "bca");
  d.Nachunten();
  EXPECT_EQ(f.boxes.back(), "Sie sind schon am Ende der Liste !");

  // "Ändern" overwrites the selected user with the fields.
  Type(d.Name, "Neuer Name");
  // Row 2 still holds a, whose name is replaced.
  d.Aendern();
  EXPECT_EQ(d.Users()[2].Name, "Neuer Name");
  EXPECT_EQ(d.Userliste->currentRow(), 2);

  // "Hinzufügen" appends a copy of the fields and selects it.
  Type(d.Mailadresse, "d@example.com");
  d.Hinzufuegen();
  EXPECT_EQ(addresses(), "bcad");
  EXPECT_EQ(d.Userliste->currentRow(), 3);

  // Removing the last entry makes the new last one active.
  d.Entfernen();
  EXPECT_EQ(addresses(), "bca");
  EXPECT_EQ(d.Userliste->currentRow(), 2);
  EXPECT_EQ(T(d.Mailadresse), "a@example.com");
  // Removing from the middle: the user now at that place becomes active.
  Click(d.Userliste, 0);
  d.Entfernen();
  EXPECT_EQ(addresses(), "ca");
  // Row 0 held b; after it is removed, c moves to row 0 and its fields are shown.
  EXPECT_EQ(T(d.Mailadresse), "c@example.com");
  d.reject();
}

TEST(Einstellungsdialog, RemovingTheOnlyUserKeepsTheFields) {
  SettingsFixture f;
  ASSERT_TRUE(Saveusers(f.dir, {User("solo@example.com")}));
  Teinstellungsdialog d;
  d.show();
  Click(d.Userliste, 0);
  d.Entfernen();
  EXPECT_TRUE(d.Users().empty());
  EXPECT_EQ(d.Userliste->count(), 0);
  // With no user left to show, the fields keep the removed user's values.
  EXPECT_EQ(T(d.Mailadresse), "solo@example.com");
  d.Entfernen();  // nothing selected: nothing happens
  d.reject();
  // Closing still writes the user file, now with no records.
  EXPECT_EQ(FileSize(f.dir + "e-mail.usr"), 0);
}

TEST(Einstellungsdialog, TheHundredAndFirstUserIsRefused) {
  SettingsFixture f;
  std::vector<TUser> users;
  for (int i = 0; i < 100; ++i) users.push_back(User("u" + std::to_string(i) + "@example.com"));
  ASSERT_TRUE(Saveusers(f.dir, users));
  Teinstellungsdialog d;
  d.show();
  Type(d.Mailadresse, "extra@example.com");
  // With 100 records the list is full: adding records one kTooManyUsers box and leaves the count
  // at 100.
  d.Hinzufuegen();
  EXPECT_EQ(d.Users().size(), 100u);
  ASSERT_EQ(f.boxes.size(), 1u);
  EXPECT_EQ(f.boxes[0], kTooManyUsers);
  Type(d.Mailadresse, "extra2@example.com");
  Click(d.Userliste, 5);  // would append the typed user
  EXPECT_EQ(d.Users().size(), 100u);
  EXPECT_EQ(f.boxes.size(), 2u);
  d.reject();
}

TEST(Einstellungsdialog, LeavingFields) {
  SettingsFixture f;
  Teinstellungsdialog d;
  d.show();
  // Each case sets a field directly, leaves it through Leavefield and expects a normalised text
  // and a box count: file fields get their extension, which replaces any other, and a refused
  // reply address is cleared with one box.
  struct Case { QLineEdit* field; const char* typed; const char* after; size_t boxes; } cases[] = {
      {d.Adressbuch, "privat", "privat.buch", 0},
      {d.Adressbuch, "privat.txt", "privat.buch", 0},
      {d.Visitenkarte, "karte", "karte.crd", 0},
      {d.Standardantwort, "urlaub", "urlaub.eml", 0},
      {d.Bestaetigung, "quittung.txt", "quittung.eml", 0},
      {d.Rueckantwort, "reply@example.com", "reply@example.com", 0},
      {d.Rueckantwort, "ohne-at.example.com", "", 1},
      {d.Rueckantwort, "a@b", "", 1},
      {d.Adressbuch, "", "", 0},
  };
  for (const auto& c : cases) {
    f.boxes.clear();
    c.field->setText(QString::fromUtf8(c.typed));
    d.Leavefield(c.field);
    EXPECT_EQ(T(c.field), c.after) << c.typed;
    ASSERT_EQ(f.boxes.size(), c.boxes) << c.typed;
    if (c.boxes) {
      EXPECT_EQ(f.boxes[0], "Eine Mailadresse hat die Form \"user@example.com\" !");
    }
  }
  // Leaving by focus does the same.
  d.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
  Type(d.Kopie, "x");
  Type(d.Adressbuch, "familie");
  // Moving focus away from Adressbuch and processing events applies the same normalisation as
  // Leavefield.
  d.Kopie->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(T(d.Adressbuch), "familie.buch");
  d.reject();
}

TEST(Einstellungsdialog, LongAddressIsCutToForty) {
  SettingsFixture f;
  Teinstellungsdialog d;
  d.show();
  // Raised so that all 45 characters reach the field; the cut to 40 is then left to the user
  // record.
  d.Mailadresse->setMaxLength(100);  // whatever reaches the field
  d.Mailadresse->setText(QString(45, QLatin1Char('m')));
  d.Hinzufuegen();
  d.reject();
  const auto saved = Loadusers(f.dir);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].Mailadresse, std::string(40, 'm'));
}

TEST(Einstellungsdialog, PasswordShownAndMasked) {
  SettingsFixture f;
  Teinstellungsdialog d;
  d.show();
  // A double-click shows the password in plain text and ticks Zeigepasswort; triggering the action
  // masks it again.
  QTest::mouseDClick(d.Passwort, Qt::LeftButton);
  EXPECT_EQ(d.Passwort->echoMode(), QLineEdit::Normal);
  EXPECT_TRUE(d.Zeigepasswort->isChecked());
  d.Zeigepasswort->trigger();
  EXPECT_EQ(d.Passwort->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(d.Zeigepasswort->isChecked());
  d.reject();
}

TEST(Einstellungsdialog, BusinessCardIsEditedAndChosen) {
  SettingsFixture f;
  Teinstellungsdialog d;
  d.show();
  std::vector<std::string> titles;
  // Modalhook receives the editor form instead of the form running modally; this one fills two
  // lines, marks them modified and closes, which saves the card.
  Teinstellungsdialog::Modalhook() = [&titles](Tmaileditform* form) {
    titles.push_back(FromQ(form->windowTitle()));
    form->nachricht->SetLines({"Anna M\xFCller", "Musterweg 1"});
    form->nachricht->SetModified(true);
    form->close();  // saves the modified card
  };
  d.Visitenkarteaendern();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(titles[0], "Visitenkarte visit.crd bearbeiten");
  std::string card;
  ASSERT_TRUE(ReadWholeFile(f.dir + "visit.crd", card));
  EXPECT_EQ(card, "Anna M\xFCller\r\nMusterweg 1\r\n");

  // Choosing a card that does not exist yet opens the editor to create it.
  std::vector<std::string> asked;
  // Choosehook gets the extension and the current name and returns the chosen name instead of
  // showing a file dialog.
  Teinstellungsdialog::Choosehook() = [&asked](QWidget*, const std::string& ext, const std::string& cur) {
    asked.push_back(ext + " " + cur);
    return std::string("neu.crd");
  };
  // neu.crd does not exist yet, so choosing it also opens the editor, counted in titles, and the
  // file is created.
  d.Visitenkarteauswaehlen();
  EXPECT_EQ(asked, std::vector<std::string>{".crd visit.crd"});
  EXPECT_EQ(T(d.Visitenkarte), "neu.crd");
  EXPECT_EQ(titles.size(), 2u);
  EXPECT_TRUE(FileExists(f.dir + "neu.crd"));
  d.Visitenkarteauswaehlen();  // exists now: no editor
  EXPECT_EQ(titles.size(), 2u);

  // The address book and standard reply fields open the same chooser on a double-click with their
  // own extensions; the standard reply has no current name.
  QTest::mouseDClick(d.Adressbuch, Qt::LeftButton);
  EXPECT_EQ(asked.back(), ".buch adr.bok");
  QTest::mouseDClick(d.Standardantwort, Qt::LeftButton);
  EXPECT_EQ(asked.back(), ".eml ");
  Teinstellungsdialog::Modalhook() = nullptr;
  Teinstellungsdialog::Choosehook() = nullptr;
  d.reject();
}

// Cleaning keeps every file named by a stored message's "Y-Attachment="
// lines and deletes the others.
TEST(Einstellungsdialog, CleaningTheAttachmentDirectory) {
  SettingsFixture f;
  Tnmailbox store;
  store.LoadMailboxlist(f.dir);
  store.SetMailboxdirectory(f.dir);
  const std::string att = f.dir + "Attachments/";
  ASSERT_TRUE(ForceDirectories(att));
  for (const char* n : {"brief.pdf", "bild.png", "alt.zip", "rest.txt"}) ASSERT_TRUE(WriteFileAtomic(att + n, "x"));
  // Appends one message with fixed header fields to the given mailbox, which becomes the store's
  // current mailbox.
  auto append = [&store](int mailbox, std::vector<std::string> text) {
    store.SetCurrentmailboxnumber(mailbox);
    store.Msg_Text = std::move(text);
    store.Msg_Subject = "s";
    store.Msg_From = "f";
    store.Msg_To = "t";
    store.Msg_Date = "01.02.2026 10:00";
    store.Msg_UIDL = "u";
    store.Msg_Flag = 'U';
    store.Appendmessage();
  };
  append(1, {"Y-Attachment=" + att + "brief.pdf", "From: a", "", "Text"});
  // In mailbox 3, BILD.PNG matches bild.png despite the case, weg.doc names no file, and rest.txt
  // comes after the Body line, so it does not count as a reference.
  append(3, {"Y-Attachment=" + att + "BILD.PNG", "Y-Attachment=" + att + "weg.doc", "Body",
             "Y-Attachment=" + att + "rest.txt"});
  // Chosen here so the last check can show that cleaning leaves the selection alone.
  store.SetCurrentmailboxnumber(2);

  // The files go to the desktop's trash, here one of the test's own.
  const std::string home = quill::test::TempDir();
  // HOME and XDG_DATA_HOME are redirected so the trash lies in the test's home; Restore puts them
  // back in its destructor, which also runs when an ASSERT returns early.
  const QByteArray oldhome = qgetenv("HOME"), olddata = qgetenv("XDG_DATA_HOME");
  qputenv("HOME", QByteArray::fromStdString(home));
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(home + ".local/share"));
  struct Restore {
    QByteArray h, d;
    ~Restore() { qputenv("HOME", h); qputenv("XDG_DATA_HOME", d); }
  } restore{oldhome, olddata};

  Teinstellungsdialog d;
  // The dialog reaches the message store through this function.
  d.Store = [&store]() { return &store; };
  d.show();
  // Asked first, naming the directory and the count; "Nein" leaves everything.
  f.answer = false;
  d.Attachmentdirleeren();
  ASSERT_EQ(f.boxes.size(), 1u);
  // Two because alt.zip and rest.txt are named by no stored message.
  EXPECT_EQ(f.boxes[0], "2 Dateien in " + att +
                            " werden von keiner gespeicherten Mail genannt.\r\n"
                            "Diese Dateien in den Papierkorb verschieben ?");
  for (const char* n : {"brief.pdf", "bild.png", "alt.zip", "rest.txt"}) EXPECT_TRUE(FileExists(att + n)) << n;

  f.answer = true;
  f.boxes.clear();
  d.Attachmentdirleeren();
  ASSERT_EQ(f.boxes.size(), 2u);
  // Three references were found and two files were moved.
  EXPECT_EQ(f.boxes[1], "3 Suche, 2 L\xF6schen");
  EXPECT_TRUE(FileExists(att + "brief.pdf"));
  EXPECT_TRUE(FileExists(att + "bild.png"));
  EXPECT_FALSE(FileExists(att + "alt.zip"));
  EXPECT_FALSE(FileExists(att + "rest.txt"));  // named only after the leading lines
  // Taken back from the trash, not deleted.
  const std::string trash = home + ".local/share/Trash/files/";
  const std::string toptrash = "/tmp/.Trash-" + std::to_string(::getuid()) + "/files/";
  // Either trash is accepted: the one in the home folder or the top-level one on /tmp.
  EXPECT_TRUE(FileExists(trash + "alt.zip") || FileExists(toptrash + "alt.zip"));
  EXPECT_EQ(store.Currentmailboxnumber(), 2);  // the store's selection is kept

  // The home directory itself is refused like the data directory.
  f.boxes.clear();
  ASSERT_TRUE(WriteFileAtomic(home + "eigene.txt", "x"));
  d.Attachmentdir->setText(QString::fromUtf8(home.c_str()));
  d.Attachmentdirleeren();
  ASSERT_EQ(f.boxes.size(), 1u);
  EXPECT_NE(f.boxes[0].find("wird nicht geleert"), std::string::npos);
  EXPECT_TRUE(FileExists(home + "eigene.txt"));

  // An attachment directory that is the data directory is never emptied.
  f.boxes.clear();
  d.Attachmentdir->setText(QString::fromUtf8(f.dir.c_str()));
  d.Attachmentdirleeren();
  ASSERT_EQ(f.boxes.size(), 1u);
  EXPECT_NE(f.boxes[0].find("wird nicht geleert"), std::string::npos);
  EXPECT_TRUE(FileExists(f.dir + "in.idx"));
  d.reject();
}
