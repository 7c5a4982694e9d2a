// quillpost-tool mailbox, run as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "storetestutil.h"

namespace {

struct Result {
  int status;
  std::string out;
};

Result Tool(const std::string& dir, const std::string& args) {
  std::string cmd = std::string(QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool --data '") + dir + "' " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  Result r{-1, {}};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

}  // namespace

TEST(MailboxTool, AppendListFlagCopyDeleteCompact) {
  std::string dir = quill::test::TempDir();
  quill::WriteFileAtomic(dir + "m.eml",
                         "From: =?utf-8?Q?J=C3=BCrgen?= <j@example.org>\r\nTo: a@example.org\r\n"
                         "Subject: Hallo\r\nDate: Tue, 01 Dec 2026 10:00:00 +0100\r\n\r\nText\r\n");
  EXPECT_EQ(Tool(dir, "mailbox in append '" + dir + "m.eml'").out, "1\n");
  Result list = Tool(dir, "mailbox IN list");
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out.rfind("1\tU\t", 0), 0u);
  // Stored as the fetch run stores mail: the sender as displayed, UTF-8 out.
  EXPECT_NE(list.out.find("\t\"J\xC3\xBCrgen\"<j@example.org>\tHallo\n"), std::string::npos) << list.out;
  EXPECT_EQ(Tool(dir, "mailbox in flag 1 V").status, 0);
  EXPECT_EQ(Tool(dir, "mailbox in copy 1 trash").status, 0);
  Result json = Tool(dir, "mailbox trash list --json");
  EXPECT_NE(json.out.find("\"flag\":\"V\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"subject\":\"Hallo\""), std::string::npos);
  EXPECT_EQ(Tool(dir, "mailbox in delete 1").status, 0);
  EXPECT_EQ(Tool(dir, "mailbox in list").out, "");
  EXPECT_EQ(Tool(dir, "mailbox in compact").status, 0);
  EXPECT_EQ(quill::FileSize(dir + "in.mbx"), 0);
  EXPECT_EQ(Tool(dir, "mailbox trash export-mbox '" + dir + "x.mbox'").out, "1\n");
  EXPECT_EQ(Tool(dir, "mailbox out import-mbox '" + dir + "x.mbox'").out, "1\n");
  EXPECT_NE(Tool(dir, "mailbox out list").out.find("Hallo"), std::string::npos);
  Result bad = Tool(dir, "mailbox in delete 7");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("Die Nachricht 7 gibt es im Postfach \"in\" nicht."), std::string::npos) << bad.out;
  EXPECT_EQ(Tool(dir, "mailbox nirgends list").status, 1);
}
