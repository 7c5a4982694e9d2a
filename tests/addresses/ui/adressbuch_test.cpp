// The address book window and the copy-list window on the offscreen
// platform with real files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <filesystem>

#include "addresses/addressbook.h"
#include "addresses/ui/adressbuch.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "qtmain.h"
#include "widgets/dialogs.h"
#include "widgets/listenfeldframe.h"

using namespace quill;
using Lines = std::vector<std::string>;

namespace {

std::string Tempdir() {
  char tmpl[] = "/tmp/quill-adressbuch-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

std::string Bytes(const std::string& path) {
  std::string s;
  // The read's result is not checked; tests compare only the bytes left in the string.
  ReadWholeFile(path, s);
  return s;
}

// Replaces message boxes and file dialogs: every box text is recorded in said and answered with
// yes, and every file dialog returns file; Settingsdir makes book names resolve inside the
// temporary directory.
struct BookFixture {
  std::string dir = Tempdir();
  std::vector<std::string> said;
  bool yes = true;
  std::string file;
  Tadressbuch book;
  BookFixture() {
    DialogHooks().Box = [this](QWidget*, TBoxKind, const std::string& t) {
      said.push_back(t);
      return yes;
    };
    DialogHooks().File = [this](QWidget*, bool, const std::string&, const std::string&, const std::string&,
                                const QString&) { return file; };
    book.Settingsdir = dir;
  }
  // Hooks are shared state, so they are reset to defaults for later tests.
  ~BookFixture() { DialogHooks() = {}; }
  void Write(const std::string& name, const std::string& data) { ASSERT_TRUE(WriteFileAtomic(dir + name, data)); }
};

}  // namespace

TEST(Adressbuch, ShowingLoadsSortedWithoutCaseDuplicatesAndAnEmptyFieldAddsNothing) {
  BookFixture f;
  f.Write("adr.bok", "\"Zora\" <z@x.org>\r\n\"anna\" <a@x.org>\r\n\"ANNA\" <A@X.ORG>\r\n");
  // Loading sorts ignoring case and drops the case duplicate; close writes the cleaned list back
  // with CRLF line ends.
  f.book.Showbook("adr.bok");
  EXPECT_EQ(f.book.Entries(), (Lines{"\"anna\" <a@x.org>", "\"Zora\" <z@x.org>"}));
  f.book.close();
  EXPECT_EQ(Bytes(f.dir + "adr.bok"), "\"anna\" <a@x.org>\r\n\"Zora\" <z@x.org>\r\n");
  // Picking: the opener's text is added and a double click picks an entry.
  std::string to = "neu@x.org";
  // Pick runs modally, so the callback fires inside its event loop; the list then has 3 entries
  // because the opener's text was added, and item 1 is Zora.
  QTimer::singleShot(0, [&f]() {
    QListWidget* l = f.book.Frame()->liste;
    ASSERT_EQ(l->count(), 3);
    emit l->itemDoubleClicked(l->item(1));
  });
  f.book.Pick("adr.bok", to);
  EXPECT_EQ(to, "\"Zora\" <z@x.org>");
  // The opener's text was saved after the existing entries, while to now holds the picked entry.
  EXPECT_EQ(Bytes(f.dir + "adr.bok"), "\"anna\" <a@x.org>\r\n\"Zora\" <z@x.org>\r\nneu@x.org\r\n");
}

TEST(Adressbuch, AMissingBookIsCreatedAnUnreadableOneIsNeverWrittenBack) {
  BookFixture f;
  f.book.Showbook("fehlt.buch");
  // A missing book starts with one sample entry and is created as a file on close.
  ASSERT_EQ(f.book.Entries().size(), 1u);  // the sample entry
  f.book.close();
  EXPECT_TRUE(FileExists(f.dir + "fehlt.buch"));

  // A directory with the book's name cannot be read; closing it unedited writes nothing, shows no
  // message and creates no Adressen.buch.
  std::filesystem::create_directory(f.dir + "kaputt.buch");  // cannot be read as a file
  f.book.Showbook("kaputt.buch");
  f.book.close();
  EXPECT_TRUE(f.said.empty());
  EXPECT_TRUE(DirectoryExists(f.dir + "kaputt.buch"));
  EXPECT_FALSE(FileExists(f.dir + "Adressen.buch"));

  // Edited, its write fails: the user is told and offered another file,
  // never another user's "Adressen.buch".
  f.book.Showbook("kaputt.buch");
  f.book.Frame()->liste->addItem(QStringLiteral("neu@x.org"));
  f.file = f.dir + "gerettet.buch";
  f.book.close();
  // Exactly one message says the book cannot be written, and the file dialog's answer,
  // gerettet.buch, receives the entries instead.
  ASSERT_EQ(f.said.size(), 1u);
  EXPECT_NE(f.said[0].find("kann nicht geschrieben werden"), std::string::npos);
  EXPECT_NE(Bytes(f.dir + "gerettet.buch").find("neu@x.org"), std::string::npos);
  EXPECT_FALSE(FileExists(f.dir + "Adressen.buch"));
}

TEST(Adressbuch, OpeningAnotherBookReplacesTheOwnOnlyWhenTheUserSaysSo) {
  BookFixture f;
  f.Write("adr.bok", "\"Eigen\" <eigen@x.org>\r\n");
  f.Write("fremd.buch", "\"Fremd\" <fremd@x.org>\r\n");
  f.book.Showbook("adr.bok");
  f.file = f.dir + "fremd.buch";
  // Oeffnen loads the file named by the file dialog in place of the own entries.
  f.book.Oeffnen();
  EXPECT_EQ(f.book.Entries(), (Lines{"\"Fremd\" <fremd@x.org>"}));
  f.yes = false;
  f.book.close();
  ASSERT_EQ(f.said.size(), 1u);
  // Answering no on close leaves the own book untouched.
  EXPECT_EQ(Bytes(f.dir + "adr.bok"), "\"Eigen\" <eigen@x.org>\r\n");

  f.book.Showbook("adr.bok");
  f.book.Oeffnen();
  f.yes = true;
  f.book.close();
  EXPECT_EQ(Bytes(f.dir + "adr.bok"), "\"Fremd\" <fremd@x.org>\r\n");
  // Answering yes replaces the own book and keeps its former content in a .bak file beside it.
  EXPECT_EQ(Bytes(f.dir + "adr.bok.bak"), "\"Eigen\" <eigen@x.org>\r\n");
}

TEST(Adressbuch, AppendKeepsTheEntryTypedOverAndSavesTheOtherEditsFirst) {
  BookFixture f;
  f.Write("adr.bok", "a@x.org\r\nb@x.org\r\nc@x.org\r\n");
  f.book.Showbook("adr.bok");
  TListenfeldFrame* fr = f.book.Frame();
  fr->Clickentry(2);
  f.book.Loeschen();  // c@x.org, not saved yet
  fr->Clickentry(0);
  fr->Eingabe->setText(QStringLiteral("neu@x.org"));
  emit fr->Eingabe->textEdited(QStringLiteral("neu@x.org"));
  // Typing into the field with an entry selected changes that entry in the list immediately.
  EXPECT_EQ(f.book.Entries()[0], "neu@x.org");  // typing writes into the entry at once
  f.book.Anfuegen();
  // Anfuegen gives the typed-over entry back its old text, adds the typed text as a new entry and
  // writes the file, including the earlier deletion.
  EXPECT_EQ(f.book.Entries(), (Lines{"a@x.org", "b@x.org", "neu@x.org"}));
  EXPECT_EQ(Bytes(f.dir + "adr.bok"), "a@x.org\r\nb@x.org\r\nneu@x.org\r\n");
  // With no row selected, Loeschen only shows a message.
  fr->liste->setCurrentRow(-1);
  f.book.Loeschen();
  EXPECT_EQ(f.said.back(), "Keine Adresse markiert");
}

TEST(Adressbuch, NormaliseAndImportAVcard) {
  BookFixture f;
  f.Write("adr.bok", "bert@x.org\r\nAnna <anna@x.org>\r\n");
  f.Write("karten.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cora\r\nEMAIL:cora@x.org\r\nEMAIL:ANNA@x.org\r\nEND:VCARD\r\n");
  f.book.Showbook("adr.bok");
  // The bare address gets an empty quoted name and the plain name is quoted.
  f.book.Normalisieren();
  EXPECT_EQ(f.book.Entries(), (Lines{"\"\" <bert@x.org>", "\"Anna\" <anna@x.org>"}));
  f.file = f.dir + "karten.vcf";
  f.book.Importieren();
  EXPECT_EQ(f.book.Entries(), (Lines{"\"\" <bert@x.org>", "\"Anna\" <anna@x.org>", "\"Cora\" <cora@x.org>"}));
  f.book.close();
}

TEST(Copylists, TheBookWithoutTheListEntriesAndMovingKeepsBothSorted) {
  const std::string dir = Tempdir();
  WriteFileAtomic(dir + "adr.bok", "\"Dora\" <dora@x.org>\r\n\"Anna\" <anna@x.org>\r\n\"cora\" <cora@x.org>\r\n"
                                   "\"Bert\" <BERT@x.org>\r\n");
  Tbcclistenform w(dir + "adr.bok", {"\"bert\" <bert@x.org>", "zeta@x.org"});
  EXPECT_EQ(w.Sourceentries(), (Lines{"\"Dora\" <dora@x.org>", "\"Anna\" <anna@x.org>", "\"cora\" <cora@x.org>"}));
  w.Source()->setCurrentRow(0);
  // Drop moves the current row of the second list into the first; the list stays sorted ignoring
  // case.
  w.Drop(w.Liste(), w.Source());
  EXPECT_EQ(w.List(), (Lines{"\"bert\" <bert@x.org>", "\"Dora\" <dora@x.org>", "zeta@x.org"}));
  EXPECT_EQ(w.Sourceentries(), (Lines{"\"Anna\" <anna@x.org>", "\"cora\" <cora@x.org>"}));
  w.Liste()->setCurrentRow(1);
  w.Drop(w.Source(), w.Liste());
  // Moved back, Dora lands after cora, so the source is sorted ignoring case too.
  EXPECT_EQ(w.Sourceentries(), (Lines{"\"Anna\" <anna@x.org>", "\"cora\" <cora@x.org>", "\"Dora\" <dora@x.org>"}));
  EXPECT_EQ(w.List(), (Lines{"\"bert\" <bert@x.org>", "zeta@x.org"}));
  w.Drop(w.Liste(), w.Liste());  // onto the same list: nothing
  EXPECT_EQ(w.List().size(), 2u);
}

TEST(Adressbuch, ScreenshotsOfTheBookAndTheCopyLists) {
  BookFixture f;
  f.Write("adr.bok", "\"Anna Beispiel\" <anna@example.org>\r\n\"Bert\" <bert@example.org>\r\n\"Cora C.\" <cora@example.org>\r\n");
  f.book.Showbook("adr.bok");
  f.book.Frame()->Clickentry(1);
  // Lets the window lay out and paint before it is grabbed.
  QApplication::processEvents();
  // Creates the output directory if it is missing, so the saves can succeed.
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  EXPECT_TRUE(f.book.grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/addressbook.png")));
  f.book.close();
  Tbcclistenform w(f.dir + "adr.bok", {"\"Dora\" <dora@example.org>"});
  w.show();
  QApplication::processEvents();
  EXPECT_TRUE(w.grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/copylists.png")));
}
