#include "compose/shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/files.h"

namespace quill::compose {
namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/quill-shell-XXXXXX";
    dir_ = std::string(mkdtemp(tmpl)) + "/";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Waits for a file a started program writes.
  std::string Waitfor(const std::string& path) {
    std::string data;
    for (int i = 0; i < 200; ++i) {
      if (ReadWholeFile(path, data) && !data.empty() && data.back() == '\n') return data;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return data;
  }

  std::string dir_;
};

TEST_F(ShellTest, ProgramGetsParametersAsOneArgumentInTheDirectory) {
  // The script records its working directory, its argument count and its
  // first argument; blanks, quotes and "$" in the parameters must arrive as
  // they are, not reinterpreted by a shell.
  const std::string script = dir_ + "viewer.sh";
  ASSERT_TRUE(WriteFileAtomic(script,
                              "#!/bin/sh\n"
                              "printf '%s|%s|%s\\n' \"$(pwd)\" \"$#\" \"$1\" > \"$(pwd)/out.txt\"\n",
                              0755, true));
  ASSERT_TRUE(ForceDirectories(dir_ + "work dir"));
  const std::string param = dir_ + "Anhang \"neu\" $HOME; rm x.txt";
  EXPECT_GE(Openwithshell(script, param, dir_ + "work dir", kShowNormal), 32);
  EXPECT_EQ(Waitfor(dir_ + "work dir/out.txt"), dir_ + "work dir|1|" + param + "\n");
}

TEST_F(ShellTest, MissingFilesAndProgramsFail) {
  EXPECT_LT(Openwithshell(dir_ + "fehlt.pdf", "", "", kShowNormal), 32);
  EXPECT_LT(Openwithshell(dir_ + "fehlt.sh", "datei.txt", dir_, kShowNormal), 32);
  EXPECT_LT(Openwithshell("quillpost-no-such-program", "datei.txt", "", kShowNormal), 32);
  EXPECT_LT(Openwithshell("", "", "", kShowNormal), 32);
}

}  // namespace
}  // namespace quill::compose
