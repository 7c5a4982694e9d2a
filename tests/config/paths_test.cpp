#include <gtest/gtest.h>

#include <cstdlib>

#include "config/inifile.h"
#include "config/paths.h"
#include "platform/files.h"

using namespace quill;

namespace {
std::string TempDir() {
  char tmpl[] = "/tmp/quill-paths-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}
}  // namespace

TEST(Paths, WithoutUsethisTheDataDirectoryIsAppdataNordluxQuillpost) {
  std::string appdata = TempDir(), prog = TempDir();
  EXPECT_EQ(Locatedatadirectory(appdata, prog), appdata + "Nordlux/");
  EXPECT_TRUE(DirectoryExists(appdata + "Nordlux"));
  Movedatafiles("Quillpost");
  EXPECT_EQ(Paths().Datadirectory, appdata + "Nordlux/Quillpost/");
  EXPECT_EQ(Paths().Settingsfile, appdata + "Nordlux/Quillpost/quillpost.ini");
}

TEST(Paths, UsethisRelocatesAndAnEmptyValueMeansTheCurrentDirectory) {
  std::string appdata = TempDir(), prog = TempDir(), mail = TempDir() + "mail";
  TIniFile(prog + "usethis.ini").WriteString("Settingsdir", "Dir", mail);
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
  Movedatafiles("Quillpost");
  std::string s;
  EXPECT_FALSE(FileExists(dir + "mailbox.ini"));
  EXPECT_TRUE(ReadWholeFile(dir + "Quillpost/mailbox.ini", s) && s == "old");
  EXPECT_TRUE(FileExists(dir + "Quillpost/in.idx"));
  EXPECT_TRUE(ReadWholeFile(dir + "e-mail.usr", s) && s == "parent");
  EXPECT_TRUE(ReadWholeFile(dir + "Quillpost/e-mail.usr", s) && s == "child");
}

TEST(Paths, PlacementIsClampedToTheScreen) {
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
  Registerprogrampath(docs, "/usr/bin/quillpost");
  TIniFile ini(docs + "Nordlux.ini");
  EXPECT_EQ(ini.ReadString("Nordlux", "quillpost", ""), "/usr/bin/quillpost");
  EXPECT_EQ(ini.ReadString("Nordlux", "other", ""), "keep");
}
