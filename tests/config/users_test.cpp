/*
 * Tests the user records in e-mail.usr, where each account is a fixed 656-byte record of
 * length-prefixed text fields. It also tests the functions around them: loading and saving the
 * file owner-only, mirroring the active user in the settings file, finding the reply-to and
 * address book for a sender, and cleaning unreferenced files from the attachment directory. It
 * runs the command-line tool from the build folder and reads its accounts back through Loadusers.
 * It checks that a cut user file is kept as a numbered copy before a rewrite drops its torn tail.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "config/users.h"
#include "platform/files.h"

using namespace quill;

namespace {

std::string TempDir() {
  char tmpl[] = "/tmp/quill-users-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

unsigned Mode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Lets writes fail once a file would grow past `bytes`, as on a full disk.
class FileSizeLimit {
 public:
  // The file-size limit is lowered and SIGXFSZ ignored, so a write past the limit fails with an
  // error instead of ending the test process; the destructor restores both.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  void (*old_signal_)(int);
};

TUser Sample() {
  TUser u;
  u.Mailadresse = "anna@example.com";
  u.Kopie = "kopie@example.com";
  u.Name = "Anna M\xFCller";
  u.Benutzername = "anna";
  u.Adressbuch = "anna.buch";
  u.Passwort = "geheim";
  u.Visitenkarte = "anna.crd";
  u.Popserver = "pop.example.com:995";
  u.Standardantwort = "std.eml";
  u.Smtpserver = "smtp.example.com";
  u.Bestaetigung = "ok.eml";
  // Four different bytes, so the layout test can see the order in which they are stored.
  u.Zeitinterval = 0x01020304;
  u.Rueckantwort = "antwort@example.com";
  u.Secure = true;
  u.Antwortloeschen = true;
  u.Attachmentdir = "/home/anna/Anh\xE4nge/";
  return u;
}

}  // namespace

// The record layout other copies of the program read: every field at its
// offset with its length byte, the interval little-endian.
TEST(UserRecord, LayoutIsByteExact) {
  const std::string r = EncodeUser(Sample());
  // Each text field runs up to the next offset and begins with its length byte: the address spans
  // 0 to 40 and holds 40 characters, the copy field 41 to 80 holds 39, and the reply address 492
  // to 570 holds 78.
  ASSERT_EQ(r.size(), 656u);
  struct Field { size_t offset; const char* text; } fields[] = {
      {0, "anna@example.com"}, {41, "kopie@example.com"}, {81, "Anna M\xFCller"},
      {162, "anna"}, {203, "anna.buch"}, {243, "geheim"}, {284, "anna.crd"},
      {324, "pop.example.com:995"}, {365, "std.eml"}, {405, "smtp.example.com"},
      {446, "ok.eml"}, {492, "antwort@example.com"}, {573, "/home/anna/Anh\xE4nge/"},
  };
  for (const auto& f : fields) {
    const std::string t = f.text;
    EXPECT_EQ(static_cast<unsigned char>(r[f.offset]), t.size()) << f.text;
    EXPECT_EQ(r.substr(f.offset + 1, t.size()), t) << f.text;
  }
  // Zeitinterval 0x01020304 sits at 488 with its lowest byte first; 487 is a zero byte after the
  // receipt field.
  EXPECT_EQ(r.substr(488, 4), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(r[487], '\0');
  // 571 and 572 hold the two flags, both true in Sample; the last two bytes are zero.
  EXPECT_EQ(r[571], 1);
  EXPECT_EQ(r[572], 1);
  EXPECT_EQ(r.substr(654, 2), std::string(2, '\0'));

  const TUser back = DecodeUser(r);
  EXPECT_EQ(EncodeUser(back), r);
  EXPECT_EQ(back.Zeitinterval, 0x01020304);
  EXPECT_TRUE(back.Secure);
  EXPECT_EQ(back.Attachmentdir, Sample().Attachmentdir);
}

TEST(UserRecord, LongTextsAreCutToTheirField) {
  TUser u;
  u.Mailadresse = std::string(45, 'a');
  u.Kopie = std::string(45, 'k');
  u.Name = std::string(90, 'n');
  u.Rueckantwort = std::string(100, 'r');
  u.Attachmentdir = std::string(100, 'd');
  const TUser back = DecodeUser(EncodeUser(u));
  EXPECT_EQ(back.Mailadresse, std::string(40, 'a'));
  EXPECT_EQ(back.Kopie, std::string(39, 'k'));
  EXPECT_EQ(back.Name, std::string(80, 'n'));
  EXPECT_EQ(back.Rueckantwort, std::string(78, 'r'));
  EXPECT_EQ(back.Attachmentdir, std::string(80, 'd'));
  // A corrupt length byte never reads into the next field.
  std::string r = EncodeUser(u);
  // A length of 250 is clamped to the copy field's 39 characters instead of reading into the name
  // field at 81.
  r[41] = static_cast<char>(250);
  EXPECT_EQ(DecodeUser(r).Kopie.size(), 39u);
}

TEST(UserFile, SavesOwnerOnlyAndReadsAtMostAHundredRecords) {
  const std::string dir = TempDir();
  EXPECT_TRUE(Loadusers(dir).empty());  // no file: no users, no error

  // An existing file with wide permissions is tightened when rewritten.
  ASSERT_TRUE(WriteFileAtomic(dir + "e-mail.usr", "", 0644));
  ASSERT_EQ(Mode(dir + "e-mail.usr"), 0644u);
  std::vector<TUser> users(3, Sample());
  users[1].Mailadresse = "b@example.com";
  ASSERT_TRUE(Saveusers(dir, users));
  EXPECT_EQ(Mode(dir + "e-mail.usr"), 0600u);
  // Three records of 656 bytes each, with nothing else in the file.
  EXPECT_EQ(FileSize(dir + "e-mail.usr"), 3 * 656);
  const auto back = Loadusers(dir);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].Mailadresse, "b@example.com");

  // More records than the list holds, and a torn last record.
  std::string data;
  for (int i = 0; i < 105; ++i) data += EncodeUser(Sample());
  data += "partial";
  ASSERT_TRUE(WriteFileAtomic(dir + "e-mail.usr", data, 0600));
  // 105 whole records and a torn tail: only the first 100 are returned.
  EXPECT_EQ(Loadusers(dir).size(), 100u);
  // Rewriting the listed hundred keeps the records the list cannot show.
  auto listed = Loadusers(dir);
  // With one record removed, 99 listed records are saved, the five records beyond 100 follow them,
  // and the torn tail is dropped: 104 records, whose tail equals records 100 to 104 of the
  // original.
  listed.erase(listed.begin());
  listed[0].Name = "changed";
  ASSERT_TRUE(Saveusers(dir, listed));
  std::string after;
  ASSERT_TRUE(ReadWholeFile(dir + "e-mail.usr", after));
  EXPECT_EQ(after.size(), 104u * 656);
  EXPECT_EQ(DecodeUser(after.substr(0, 656)).Name, "changed");
  EXPECT_EQ(after.substr(99 * 656), data.substr(100 * 656, 5 * 656));
  ASSERT_TRUE(WriteFileAtomic(dir + "e-mail.usr", EncodeUser(Sample()) + "partial", 0600));
  // A single record followed by a torn tail loads as one user.
  EXPECT_EQ(Loadusers(dir).size(), 1u);
}

TEST(UserFile, ReplyToAndAddressBookByAddress) {
  std::vector<TUser> users(2);
  users[0].Mailadresse = "anna@example.com";
  users[0].Rueckantwort = "reply@example.com";
  users[0].Adressbuch = "anna.buch";
  users[1].Mailadresse = "bert@example.com";
  users[1].Adressbuch = "bert.buch";
  // Matching ignores case and takes the address out of a display name or angle brackets; an
  // unknown or empty sender gets no reply-to and the book Adressen.buch.
  struct Case { const char* text; const char* replyto; const char* book; } cases[] = {
      {"anna@example.com", "reply@example.com", "anna.buch"},
      {"ANNA@Example.COM", "reply@example.com", "anna.buch"},
      {"\"Anna\" <anna@example.com>", "reply@example.com", "anna.buch"},
      {"Bert Beispiel <BERT@example.com>", "", "bert.buch"},
      {"carl@example.com", "", "Adressen.buch"},
      {"", "", "Adressen.buch"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Replytoforaddress(users, c.text), c.replyto) << c.text;
    EXPECT_EQ(Addressbookforaddress(users, c.text), c.book) << c.text;
  }
}

TEST(ActiveUser, DefaultsWithoutSettingsFile) {
  const std::string dir = TempDir();
  TIniFile ini(dir + "quillpost.ini");
  const TUser u = Readactiveuser(ini, dir);
  EXPECT_EQ(u.Mailadresse, "");
  EXPECT_EQ(u.Adressbuch, "adr.bok");
  EXPECT_EQ(u.Visitenkarte, "visit.crd");
  EXPECT_EQ(u.Zeitinterval, 10);
  EXPECT_FALSE(u.Antwortloeschen);
  // Here the folder carries no trailing slash.
  EXPECT_EQ(u.Attachmentdir, dir + "Attachments");
  EXPECT_TRUE(DirectoryExists(dir + "Attachments"));
}

TEST(ActiveUser, MirroredInTheSettingsFileWithoutSecure) {
  const std::string dir = TempDir();
  TIniFile ini(dir + "quillpost.ini", 0600);
  TUser u = Sample();
  u.Attachmentdir = dir;
  ASSERT_TRUE(Writeactiveuser(ini, u));
  EXPECT_FALSE(ini.ValueExists(keys::kEinstellungen, keys::kSecure));
  EXPECT_EQ(ini.ReadString(keys::kEinstellungen, keys::kRueckantwort, ""), "antwort@example.com");
  EXPECT_EQ(ini.ReadString(keys::kEinstellungen, keys::kAntwortloeschen, ""), "1");
  ini.WriteBool(keys::kEinstellungen, keys::kSecure, true);  // read, never written
  const TUser back = Readactiveuser(ini, dir);
  EXPECT_TRUE(back.Secure);
  u.Bestaetigung.clear();  // the receipt file is not mirrored
  // Comparing encodings checks every other field at once.
  EXPECT_EQ(EncodeUser(back), EncodeUser(u));

  // A 45-character address in the settings file is cut to the field.
  ini.WriteString(keys::kEinstellungen, keys::kMailadresse, std::string(45, 'x'));
  EXPECT_EQ(Readactiveuser(ini, dir).Mailadresse, std::string(40, 'x'));
}

TEST(AttachmentDirectory, CleaningKeepsReferencedFilesAndDeletesOthers) {
  const std::string data = TempDir();
  const std::string att = data + "Attachments/";
  ASSERT_TRUE(ForceDirectories(att + "sub"));
  for (const char* n : {"keep.pdf", "Keep2.TXT", "old.zip", "stray.bin"})
    ASSERT_TRUE(WriteFileAtomic(att + n, "x"));
  // The second reference differs from Keep2.TXT only in case; the third lies outside the
  // directory.
  const std::vector<std::string> refs = {att + "keep.pdf", att + "keep2.txt", "/elsewhere/x.pdf"};
  const TCleanresult r = Cleanattachmentdirectory(att, refs, data);
  EXPECT_FALSE(r.Refused);
  // Searched is 3, matching the three references passed; of the four files, two are unreferenced
  // and both are deleted.
  EXPECT_EQ(r.Searched, 3);
  EXPECT_EQ(r.Unreferenced, 2);
  EXPECT_EQ(r.Deleted, 2);
  EXPECT_TRUE(FileExists(att + "keep.pdf"));
  EXPECT_TRUE(FileExists(att + "Keep2.TXT"));  // compared ignoring case
  EXPECT_FALSE(FileExists(att + "old.zip"));
  EXPECT_FALSE(FileExists(att + "stray.bin"));
  EXPECT_TRUE(DirectoryExists(att + "sub"));  // directories stay
}

TEST(AttachmentDirectory, CleaningNeverEmptiesTheDataDirectory) {
  const std::string data = TempDir() + "Quillpost/";
  ASSERT_TRUE(ForceDirectories(data));
  ASSERT_TRUE(WriteFileAtomic(data + "e-mail.usr", "x"));
  ASSERT_TRUE(WriteFileAtomic(data + "in.idx", "x"));
  // The data directory with and without its slash, its parent and an empty path are all refused.
  for (const std::string& dir : {data, data.substr(0, data.size() - 1), ExtractFileDir(data.substr(0, data.size() - 1)), std::string()}) {
    const TCleanresult r = Cleanattachmentdirectory(dir, {}, data);
    EXPECT_TRUE(r.Refused) << dir;
    EXPECT_EQ(r.Deleted, 0) << dir;
  }
  EXPECT_TRUE(FileExists(data + "e-mail.usr"));
  EXPECT_TRUE(FileExists(data + "in.idx"));

  // Nor the home directory itself, however it is written; a folder in it is fine.
  const std::string home = TempDir();
  ASSERT_TRUE(WriteFileAtomic(home + "brief.odt", "x"));
  ASSERT_TRUE(ForceDirectories(home + "Anhang"));
  ASSERT_TRUE(WriteFileAtomic(home + "Anhang/alt.zip", "x"));
  // The fifth argument is the home folder; it is refused whichever side has a trailing slash, and
  // a subfolder is cleaned, which removes only its own alt.zip.
  EXPECT_TRUE(Cleanattachmentdirectory(home, {}, data, {}, home.substr(0, home.size() - 1)).Refused);
  EXPECT_TRUE(Cleanattachmentdirectory(home.substr(0, home.size() - 1), {}, data, {}, home).Refused);
  EXPECT_TRUE(FileExists(home + "brief.odt"));
  const TCleanresult sub = Cleanattachmentdirectory(home + "Anhang", {}, data, {}, home);
  EXPECT_FALSE(sub.Refused);
  EXPECT_EQ(sub.Deleted, 1);
}

// Planning touches nothing and names the candidates; removal goes through
// the given function and counts only what it managed.
TEST(AttachmentDirectory, PlanListsCandidatesAndRemoveCountsSuccesses) {
  const std::string data = TempDir();
  const std::string att = data + "Attachments/";
  ASSERT_TRUE(ForceDirectories(att));
  for (const char* n : {"a.pdf", "b.zip", "c.txt"}) ASSERT_TRUE(WriteFileAtomic(att + n, "x"));
  // A.PDF matches a.pdf ignoring case, so the other two files become candidates and nothing is
  // removed.
  const TCleanresult plan = Planattachmentclean(att, {att + "A.PDF"}, data);
  EXPECT_EQ(plan.Candidates, (std::vector<std::string>{att + "b.zip", att + "c.txt"}));
  EXPECT_EQ(plan.Deleted, 0);
  EXPECT_TRUE(FileExists(att + "b.zip"));
  std::vector<std::string> asked;
  // The remover is called once for each planned candidate, in the same order; only its true
  // results count as Deleted, here b.zip, the only path ending in p.
  const TCleanresult r = Cleanattachmentdirectory(att, {att + "a.pdf"}, data, [&](const std::string& p) {
    asked.push_back(p);
    return p.back() == 'p';  // only the zip "moves"
  });
  EXPECT_EQ(asked, plan.Candidates);
  EXPECT_EQ(r.Unreferenced, 2);
  EXPECT_EQ(r.Deleted, 1);
  EXPECT_TRUE(FileExists(att + "b.zip") && FileExists(att + "c.txt"));  // the function decides
}

// The command-line companion sets up accounts that the program reads.
TEST(UsersTool, AddListRemove) {
  const std::string dir = TempDir();
  const std::string tool = QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool --data " + dir + " users ";
  // WEXITSTATUS takes the tool's exit code out of the status that std::system returns.
  auto run = [&](const std::string& args) { return WEXITSTATUS(std::system((tool + args + " >/dev/null 2>&1").c_str())); };
  EXPECT_EQ(run("add --address anna@example.com --name Anna --pop3 localhost:1995 --smtp localhost:2525 "
                "--user anna --pass pw --secure --delete-after-fetch"), 0);
  // Exit code 1 for an address already present, compared ignoring case; 2 for an invalid address
  // or missing options.
  EXPECT_EQ(run("add --address ANNA@example.com --pop3 p --smtp s --user u --pass p"), 1);  // exists
  EXPECT_EQ(run("add --address nobody --pop3 p --smtp s --user u --pass p"), 2);
  EXPECT_EQ(run("add --address b@example.com --pop3 p"), 2);  // options missing
  EXPECT_EQ(run("add --address b@example.com --pop3 p --smtp s --user u --pass p"), 0);
  auto users = Loadusers(dir);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].Popserver, "localhost:1995");
  EXPECT_EQ(users[0].Passwort, "pw");
  EXPECT_TRUE(users[0].Secure);
  EXPECT_TRUE(users[0].Antwortloeschen);
  EXPECT_FALSE(users[1].Secure);
  EXPECT_EQ(Mode(dir + "e-mail.usr"), 0600u);
  // The first account became the active user.
  TIniFile ini(dir + "quillpost.ini");
  EXPECT_EQ(ini.ReadString(keys::kEinstellungen, keys::kMailadresse, ""), "anna@example.com");
  EXPECT_EQ(Mode(dir + "quillpost.ini"), 0600u);

  // Removal ignores case too; removing the same account again exits with 1.
  EXPECT_EQ(run("remove Anna@Example.com"), 0);
  EXPECT_EQ(run("remove anna@example.com"), 1);
  users = Loadusers(dir);
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].Mailadresse, "b@example.com");
  EXPECT_EQ(run("list"), 0);
}

// A cut user file has lost part of its last account; the rewrite that drops
// those bytes first keeps them in a copy that no later rewrite overwrites.
TEST(UserFile, ACutFileIsKeptAsACopyBeforeItIsRewritten) {
  const std::string dir = TempDir();
  const std::string file = dir + "e-mail.usr";
  // Starts stale to show that Saveusers overwrites it with an empty path when it takes no copy.
  std::string kept = "stale";
  ASSERT_TRUE(Saveusers(dir, {Sample()}, &kept));
  EXPECT_EQ(kept, "");  // whole records: no copy

  TUser second = Sample();
  second.Mailadresse = "bert@example.com";
  // Each cut file loads only its whole records, one, none and none; the copies are numbered so
  // that each rewrite keeps its own.
  struct Case { std::string bytes, copy; } cases[] = {
      {EncodeUser(Sample()) + EncodeUser(second).substr(0, 300), file + ".bak"},
      {EncodeUser(second).substr(0, 655), file + ".bak2"},
      {std::string("x"), file + ".bak3"},
  };
  std::vector<std::string> copies;
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileAtomic(file, c.bytes, 0600));
    const auto users = Loadusers(dir);
    ASSERT_TRUE(Saveusers(dir, users, &kept));
    EXPECT_EQ(kept, c.copy);
    EXPECT_EQ(Mode(kept), 0600u);  // it holds passwords
    // The rewritten file holds whole records only; the torn bytes survive only in the copy.
    EXPECT_EQ(FileSize(file), static_cast<int64_t>(users.size() * 656));
    copies.push_back(c.bytes);
  }
  for (size_t i = 0; i < copies.size(); ++i) {
    std::string back;
    ASSERT_TRUE(ReadWholeFile(cases[i].copy, back));
    EXPECT_EQ(back, copies[i]) << cases[i].copy;
  }
  // Rewriting the now whole file takes no further copy.
  ASSERT_TRUE(Saveusers(dir, Loadusers(dir), &kept));
  EXPECT_EQ(kept, "");
  EXPECT_FALSE(FileExists(file + ".bak4"));
  EXPECT_EQ(Damageduserfilewarning(dir, file + ".bak"),
            "Die Benutzerdatei " + file + " ist besch\xE4" "digt; eine Kopie liegt unter " + file + ".bak.");

  // Without a copy the cut file is not rewritten at all: here the disk has
  // room for the new single record but not for the longer copy.
  const std::string cut = EncodeUser(Sample()) + std::string(300, 'x');
  ASSERT_TRUE(WriteFileAtomic(file, cut, 0600));
  {
    // 700 bytes admit the new 656-byte record but not the 956-byte copy of the cut file, so the
    // save fails and the file stays as it was.
    FileSizeLimit full(700);
    EXPECT_FALSE(Saveusers(dir, {Sample()}, &kept));
  }
  std::string s;
  EXPECT_TRUE(ReadWholeFile(file, s) && s == cut);
}
