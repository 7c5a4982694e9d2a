#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "platform/files.h"

using namespace quill;

namespace {
std::string TempDir() {
  char tmpl[] = "/tmp/quill-files-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}
}  // namespace

TEST(Files, AtomicWriteReplacesAndKeepsNoTemporaries) {
  std::string dir = TempDir();
  std::string f = dir + "a\xFC.ini";  // a Windows-1252 name ends up UTF-8 on disk
  ASSERT_TRUE(WriteFileAtomic(f, "one"));
  ASSERT_TRUE(WriteFileAtomic(f, "two"));
  std::string data;
  ASSERT_TRUE(ReadWholeFile(f, data));
  EXPECT_EQ(data, "two");
  EXPECT_EQ(ListFiles(dir, "*"), std::vector<std::string>{"a\xFC.ini"});
  struct stat st{};
  EXPECT_EQ(::stat((dir + "a\xC3\xBC.ini").c_str(), &st), 0);
}

TEST(Files, OwnerOnlyModeIsKeptAcrossRewrites) {
  std::string f = TempDir() + "secret";
  ASSERT_TRUE(WriteFileAtomic(f, "x", 0600));
  ASSERT_TRUE(WriteFileAtomic(f, "y"));
  struct stat st{};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Files, WildcardsAndNameParts) {
  EXPECT_TRUE(WildcardMatch("*.IDX", "in.idx"));
  EXPECT_TRUE(WildcardMatch("viewer.", "viewer."));
  EXPECT_FALSE(WildcardMatch("*.idx", "in.mbx"));
  EXPECT_TRUE(WildcardMatch("a?c*", "abcdef"));
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(ExtractFileDir("/a/b/c.txt"), "/a/b/");
  EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
  EXPECT_EQ(ChangeFileExt("/a/quillpost.ini", ".suchen"), "/a/quillpost.suchen");
  EXPECT_TRUE(ForceDirectories(TempDir() + "x/y/z"));
}
