/*
 * Exercises the file helpers on real temporary directories: atomic replacement, deferred writes
 * flushed in one Sync, the permission rules for new, rewritten and copied files, wildcard matching
 * and path splitting. It also checks that a failed write leaves no partial file behind. Each test
 * creates its own directory under /tmp through TempDir. Two RAII helpers set the process umask or
 * a file size limit for the length of one test.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>

#include "platform/files.h"

using namespace quill;

namespace {
std::string TempDir() {
  char tmpl[] = "/tmp/quill-files-XXXXXX";
  // mkdtemp replaces the X's in place, so the template must be a writable array; the trailing
  // slash lets callers append names directly.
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
  // The name was given in Windows-1252 but stored as UTF-8, and ListFiles converts it back, so the
  // listing shows the original bytes while stat needs the UTF-8 spelling. A single entry also
  // shows that the two writes left no temporary file.
  EXPECT_EQ(ListFiles(dir, "*"), std::vector<std::string>{"a\xFC.ini"});
  struct stat st{};
  EXPECT_EQ(::stat((dir + "a\xC3\xBC.ini").c_str(), &st), 0);
}

// Files written for a later flush are whole and private at once; the flush
// takes every one of them and skips those deleted meanwhile.
TEST(Files, DeferredWritesAreWholeAtOnceAndFlushedTogether) {
  const std::string dir = TempDir();
  ::umask(022);
  TDeferredSync later;
  EXPECT_TRUE(later.Empty());
  ASSERT_TRUE(later.Write(dir + "eins.bin", std::string(100000, '\x01')));
  ASSERT_TRUE(later.Write(dir + "zwei\xFC.bin", "2"));
  ASSERT_TRUE(later.Write(dir + "drei.bin", "3"));
  // Write fails when the parent directory does not exist.
  EXPECT_FALSE(later.Write(dir + "fehlt/vier.bin", "4"));
  // The three files are already listed under their final names before any Sync.
  EXPECT_EQ(ListFiles(dir, "*"), (std::vector<std::string>{"drei.bin", "eins.bin", "zwei\xFC.bin"}));
  std::string data;
  ASSERT_TRUE(ReadWholeFile(dir + "eins.bin", data));
  EXPECT_EQ(data, std::string(100000, '\x01'));
  struct stat st{};
  ASSERT_EQ(::stat((dir + "eins.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(DeleteFile(dir + "drei.bin"));
  EXPECT_FALSE(later.Empty());
  EXPECT_TRUE(later.Sync());
  EXPECT_TRUE(later.Empty());
  EXPECT_TRUE(later.Sync());  // nothing left to flush
}

TEST(Files, OwnerOnlyModeIsKeptAcrossRewrites) {
  std::string f = TempDir() + "secret";
  ASSERT_TRUE(WriteFileAtomic(f, "x", 0600));
  // This rewrite passes no mode, yet the 0600 set by the first write survives.
  ASSERT_TRUE(WriteFileAtomic(f, "y"));
  struct stat st{};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Files, WildcardsAndNameParts) {
  // Matching ignores case, as the upper-case pattern against a lower-case name shows.
  EXPECT_TRUE(WildcardMatch("*.IDX", "in.idx"));
  EXPECT_TRUE(WildcardMatch("viewer.", "viewer."));
  EXPECT_FALSE(WildcardMatch("*.idx", "in.mbx"));
  EXPECT_TRUE(WildcardMatch("a?c*", "abcdef"));
  EXPECT_EQ(ExtractFileName("/a/b/c.txt"), "c.txt");
  EXPECT_EQ(ExtractFileDir("/a/b/c.txt"), "/a/b/");
  // The dot belongs to a directory name, so the file part has no extension.
  EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
  EXPECT_EQ(ChangeFileExt("/a/quillpost.ini", ".suchen"), "/a/quillpost.suchen");
  // All three missing levels are created in one call.
  EXPECT_TRUE(ForceDirectories(TempDir() + "x/y/z"));
}

namespace {

// Returns the permission and special bits, or 0 when the path cannot be stat'ed, so a missing file
// shows up as mode 0 in a failure message.
unsigned Mode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The usual desktop umask, which would leave new files readable for all.
class UsualUmask {
 public:
  // umask returns the previous mask, which the destructor puts back so later tests run with the
  // original one.
  UsualUmask() : old_(::umask(022)) {}
  ~UsualUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Lets writes fail once a file would grow past `bytes`, as on a full disk.
class FileSizeLimit {
 public:
  // Only the soft limit is lowered. SIGXFSZ is ignored, so a write past the limit fails with an
  // error instead of killing the test process.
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

}  // namespace

TEST(Files, NewFilesAndDirectoriesAreTheOwnersAloneAndExistingModesStay) {
  UsualUmask umask;
  const std::string dir = TempDir();
  ASSERT_TRUE(ForceDirectories(dir + "a/b"));
  ASSERT_TRUE(WriteFileAtomic(dir + "new", "x"));
  ASSERT_TRUE(WriteFileAtomic(dir + "readonly", "x", 0400));
  ASSERT_TRUE(WriteFileAtomic(dir + "readonly", "y"));  // a stricter mode is kept
  ASSERT_TRUE(WriteFileAtomic(dir + "script", "x", 0755, true));
  ASSERT_TRUE(WriteFileAtomic(dir + "wide", "x", 0644));
  ASSERT_TRUE(CopyFile(dir + "wide", dir + "wide-copy", false));
  ASSERT_TRUE(CopyFile(dir + "readonly", dir + "readonly-copy", false));
  ASSERT_TRUE(WriteNewFile(dir + "fresh", "x"));
  // Directories and files given no mode come out as 0700 and 0600 despite umask 022, and requested
  // modes stay as given. A copy of the 0644 file narrows to 0600, while a copy of the read-only
  // file keeps 0400.
  struct Case { const char* name; unsigned mode; } cases[] = {
      {"a", 0700}, {"a/b", 0700}, {"new", 0600}, {"readonly", 0400}, {"script", 0755},
      {"wide", 0644}, {"wide-copy", 0600}, {"readonly-copy", 0400}, {"fresh", 0600},
  };
  for (const auto& c : cases) EXPECT_EQ(Mode(dir + c.name), c.mode) << c.name;

  // Group and others lose their access; the owner's and special bits stay.
  ASSERT_EQ(::chmod((dir + "a").c_str(), 0755), 0);
  EXPECT_TRUE(RestrictToOwner(dir + "a"));
  EXPECT_TRUE(RestrictToOwner(dir + "readonly"));
  // A missing path makes RestrictToOwner fail.
  EXPECT_FALSE(RestrictToOwner(dir + "missing"));
  EXPECT_EQ(Mode(dir + "a"), 0700u);
  EXPECT_EQ(Mode(dir + "readonly"), 0400u);
}

TEST(Files, NewFilesNeverReplaceAndFailedWritesLeaveNothingTorn) {
  const std::string dir = TempDir();
  const std::string big(4000, 'm');
  ASSERT_TRUE(WriteFileAtomic(dir + "mail", big));
  ASSERT_TRUE(WriteFileAtomic(dir + "old", "old"));
  // WriteNewFile, and CopyFile with false, refuse an existing target; copying a missing source
  // fails without creating the target.
  EXPECT_FALSE(WriteNewFile(dir + "old", "new"));
  EXPECT_FALSE(CopyFile(dir + "mail", dir + "old", false));
  EXPECT_FALSE(CopyFile(dir + "missing", dir + "copy", false));
  std::string s;
  EXPECT_TRUE(ReadWholeFile(dir + "old", s) && s == "old");
  EXPECT_FALSE(FileExists(dir + "copy"));
  {
    // With a 1000-byte limit, each 4000-byte write fails partway: a new copy, an overwriting copy,
    // an atomic rewrite and a new file.
    FileSizeLimit full(1000);
    EXPECT_FALSE(CopyFile(dir + "mail", dir + "copy", false));
    EXPECT_FALSE(CopyFile(dir + "mail", dir + "old", true));
    EXPECT_FALSE(WriteFileAtomic(dir + "old", big));
    EXPECT_FALSE(WriteNewFile(dir + "new", big));
  }
  // A half copy would be taken for the whole file by whoever finds it.
  EXPECT_FALSE(FileExists(dir + "copy"));
  EXPECT_FALSE(FileExists(dir + "new"));
  EXPECT_TRUE(ReadWholeFile(dir + "old", s) && s == "old");
  // Only the two original files remain, so the failed writes left no temporaries behind.
  EXPECT_EQ(ListFiles(dir, "*"), (std::vector<std::string>{"mail", "old"}));
  // Once the limit is lifted, the final true lets CopyFile overwrite the existing target.
  ASSERT_TRUE(CopyFile(dir + "mail", dir + "old", true));
  EXPECT_TRUE(ReadWholeFile(dir + "old", s) && s == big);
}
