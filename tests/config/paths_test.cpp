/*
 * Tests how the program finds and creates its data directory, either under a given
 * application-data folder or in the folder that usethis.ini beside the program names, and how
 * Movedatafiles then moves files into its named subfolder. Each test calls Locatedatadirectory
 * first, then Movedatafiles, and reads the result back through the shared Paths() record. Every
 * test works in fresh temporary folders, and file modes are checked to show that the data
 * directory and what is written there are closed to other users.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "config/inifile.h"
#include "config/paths.h"
#include "config/users.h"
#include "platform/files.h"

using namespace quill;

namespace {
// mkdtemp creates the folder with mode 0700, and the trailing slash lets callers append names
// directly.
std::string TempDir() {
  char tmpl[] = "/tmp/quill-paths-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

// Only the permission bits are returned; a path that stat cannot reach yields 0, which matches no
// expected mode, so a missing file fails the check.
unsigned Mode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The usual desktop umask, which would leave new files readable for all.
class UsualUmask {
 public:
  // The previous mask comes back on destruction, so any 0600 or 0700 seen in between comes from
  // modes the program passes, not from the process mask.
  UsualUmask() : old_(::umask(022)) {}
  ~UsualUmask() { ::umask(old_); }

 private:
  mode_t old_;
};
}  // namespace

TEST(Paths, WithoutUsethisTheDataDirectoryIsAppdataNordluxQuillpost) {
  std::string appdata = TempDir(), prog = TempDir();
  // Locatedatadirectory alone stops at the Nordlux folder and creates it; only Movedatafiles
  // descends into the Quillpost subfolder that Paths() then reports.
  EXPECT_EQ(Locatedatadirectory(appdata, prog), appdata + "Nordlux/");
  EXPECT_TRUE(DirectoryExists(appdata + "Nordlux"));
  Movedatafiles("Quillpost");
  EXPECT_EQ(Paths().Datadirectory, appdata + "Nordlux/Quillpost/");
  EXPECT_EQ(Paths().Settingsfile, appdata + "Nordlux/Quillpost/quillpost.ini");
}

TEST(Paths, UsethisRelocatesAndAnEmptyValueMeansTheCurrentDirectory) {
  std::string appdata = TempDir(), prog = TempDir(), mail = TempDir() + "mail";
  TIniFile(prog + "usethis.ini").WriteString("Settingsdir", "Dir", mail);
  // With Dir set, the result is that folder plus a slash; once the Dir key is deleted while its
  // section stays, the result is empty and the settings file is the bare name.
  EXPECT_EQ(Locatedatadirectory(appdata, prog), mail + "/");
  TIniFile(prog + "usethis.ini").WriteString("Settingsdir", "Other", "x");
  TIniFile(prog + "usethis.ini").DeleteKey("Settingsdir", "Dir");
  EXPECT_EQ(Locatedatadirectory(appdata, prog), "");
  EXPECT_EQ(Paths().Settingsfile, "quillpost.ini");
}

TEST(Paths, MoveLeavesFilesPresentInBothPlacesAlone) {
  std::string appdata = TempDir(), prog = TempDir();
  std::string dir = Locatedatadirectory(appdata, prog);
  WriteFileAtomic(dir + "mailbox.ini", "old");
  WriteFileAtomic(dir + "in.idx", "idx");
  WriteFileAtomic(dir + "e-mail.usr", "parent");
  ForceDirectories(dir + "Quillpost");
  WriteFileAtomic(dir + "Quillpost/e-mail.usr", "child");
  // mailbox.ini and in.idx exist only in the parent, so they move; e-mail.usr exists in both
  // places, so each copy keeps its own content.
  Movedatafiles("Quillpost");
  std::string s;
  EXPECT_FALSE(FileExists(dir + "mailbox.ini"));
  EXPECT_TRUE(ReadWholeFile(dir + "Quillpost/mailbox.ini", s) && s == "old");
  EXPECT_TRUE(FileExists(dir + "Quillpost/in.idx"));
  EXPECT_TRUE(ReadWholeFile(dir + "e-mail.usr", s) && s == "parent");
  EXPECT_TRUE(ReadWholeFile(dir + "Quillpost/e-mail.usr", s) && s == "child");
}

TEST(Paths, PlacementIsClampedToTheScreen) {
  // Against a 1024 by 768 screen, sizes stay between 32 and the screen size less 32, and positions
  // between 0 and the screen size less 32: width 5000 becomes 992, left -50 becomes 0 and height
  // 10 becomes 32.
  struct Case { TPlacement in, out; } cases[] = {
      {{0, 0, 5000, 400}, {0, 0, 992, 400}},
      {{-50, 10, 300, 10}, {0, 10, 300, 32}},
      {{2000, 2000, 10, 900}, {992, 736, 32, 736}},
  };
  for (const auto& c : cases) {
    TPlacement r = ClampPlacement(c.in, 1024, 768);
    EXPECT_EQ(r.Left, c.out.Left);
    EXPECT_EQ(r.Top, c.out.Top);
    EXPECT_EQ(r.Width, c.out.Width);
    EXPECT_EQ(r.Height, c.out.Height);
  }
}

TEST(Paths, RegisterProgramPathWritesOneKey) {
  std::string docs = TempDir();
  TIniFile(docs + "Nordlux.ini").WriteString("Nordlux", "other", "keep");
  // Only the quillpost key is written; the other key in the same section survives.
  Registerprogrampath(docs, "/usr/bin/quillpost");
  TIniFile ini(docs + "Nordlux.ini");
  EXPECT_EQ(ini.ReadString("Nordlux", "quillpost", ""), "/usr/bin/quillpost");
  EXPECT_EQ(ini.ReadString("Nordlux", "other", ""), "keep");
}

// Mail is private: what the program creates in and for its data directory
// is closed to other local users.
TEST(Paths, TheDataDirectoryAndWhatIsWrittenThereAreTheOwnersAlone) {
  UsualUmask umask;
  const std::string home = TempDir();
  const std::string appdata = home + ".local/share/";  // missing, as on a fresh account
  // Every missing folder down to Nordlux is created here, each at 0700 as the cases below expect.
  Locatedatadirectory(appdata, TempDir());
  WriteFileAtomic(appdata + "Nordlux/pop3.log", "old log", 0644);  // moved below
  // The log was written at 0644 in the parent and must arrive in the subfolder at 0600.
  Movedatafiles("Quillpost");
  const std::string data = Paths().Datadirectory;
  ASSERT_EQ(data, appdata + "Nordlux/Quillpost/");
  TIniFile ini(data + "quillpost.ini", 0600);
  const TUser user = Readactiveuser(ini, data);  // creates the attachment folder
  ASSERT_TRUE(Saveusers(data, {user}));
  ASSERT_TRUE(ini.WriteString("Einstellungen", "Passwort", "geheim"));
  // Written without a mode argument, yet the cases expect 0600 under the 022 mask.
  ASSERT_TRUE(WriteFileAtomic(data + "in.mbx", "From: a\r\n"));
  ASSERT_TRUE(WriteFileAtomic(user.Attachmentdir + "/rechnung.pdf", "%PDF"));
  struct Case { std::string path; unsigned mode; } cases[] = {
      {home + ".local", 0700},  // parents the program created itself
      {appdata, 0700},
      {appdata + "Nordlux", 0700},
      {data, 0700},
      {user.Attachmentdir, 0700},
      {data + "in.mbx", 0600},
      {user.Attachmentdir + "/rechnung.pdf", 0600},
      {data + "e-mail.usr", 0600},
      {data + "quillpost.ini", 0600},
      {data + "pop3.log", 0600},
  };
  for (const auto& c : cases) EXPECT_EQ(Mode(c.path), c.mode) << c.path;
}

TEST(Paths, AnOpenDataDirectoryIsClosedButTheFoldersAboveItAreNot) {
  const std::string home = TempDir(), prog = TempDir();
  ASSERT_TRUE(ForceDirectories(home + "Nordlux/Quillpost"));
  ASSERT_TRUE(ForceDirectories(home + "mail/Quillpost"));
  // The empty entry applies the chmod to the home folder itself, so every level starts readable by
  // all.
  for (const char* d : {"", "Nordlux", "Nordlux/Quillpost", "mail", "mail/Quillpost"})
    ASSERT_EQ(::chmod((home + d).c_str(), 0755), 0) << d;

  Locatedatadirectory(home, prog);
  Movedatafiles("Quillpost");
  // Only the folders the program owns, Nordlux and its subfolder, are tightened; the home folder
  // above keeps 0755.
  EXPECT_EQ(Mode(home), 0755u);
  EXPECT_EQ(Mode(home + "Nordlux"), 0700u);
  EXPECT_EQ(Mode(home + "Nordlux/Quillpost"), 0700u);

  // A folder the user named in "usethis.ini" keeps its permissions.
  TIniFile(prog + "usethis.ini").WriteString("Settingsdir", "Dir", home + "mail");
  Locatedatadirectory(home, prog);
  Movedatafiles("Quillpost");
  EXPECT_EQ(Paths().Datadirectory, home + "mail/Quillpost/");
  EXPECT_EQ(Mode(home + "mail"), 0755u);
  // The Quillpost folder inside the chosen folder is still closed.
  EXPECT_EQ(Mode(home + "mail/Quillpost"), 0700u);
}
