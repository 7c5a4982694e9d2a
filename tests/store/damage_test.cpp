// A damaged mailbox is kept as it is and only read: every command that would
// write it refuses, tells the user in German and leaves its bytes alone, with
// numbered copies of both files beside them. "repair" then gives a mailbox
// that works again and holds every message whose text the file still has.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/nmailbox.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun Tool(const std::string& dir, const std::string& args) {
  const std::string errfile = dir + "stderr.txt";
  std::string cmd = std::string(QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool --data '") + dir + "' " + args +
                    " 2>'" + errfile + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  ToolRun r{-1, {}, {}};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  ReadWholeFile(errfile, r.err);
  DeleteFile(errfile);
  return r;
}

int32_t GetInt(const std::string& s, size_t at) {
  uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return static_cast<int32_t>(u);
}

void PutInt(const std::string& path, size_t at, int32_t v) {
  std::string s = Bytes(path);
  for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  ASSERT_TRUE(WriteFileAtomic(path, s));
}

void Truncate(const std::string& path, size_t size) {
  std::string s = Bytes(path);
  ASSERT_LT(size, s.size());
  ASSERT_TRUE(WriteFileAtomic(path, s.substr(0, size)));
}

// "in" with four messages of which the second is deleted, so the message
// file holds deleted bytes (the exit compaction would run on it): listed are
// "Eins", "Drei" and "Vier".
void Fill(const std::string& dir) {
  Tnmailbox box;
  OpenStore(box, dir);
  for (const char* word : {"Eins", "Zwei", "Drei", "Vier"}) {
    TIndexRecord r;
    r.Subject = word;
    r.From = "absender@example.org";
    r.UIDL = std::string("uidl-") + word;
    r.Flag = kFlagRead;
    ASSERT_TRUE(box.Append("in", r, {std::string("Text ") + word, "zweite Zeile"}).Ok());
  }
  ASSERT_TRUE(box.Delete("in", {2}).Ok());
}

size_t RecordAt(int n) { return static_cast<size_t>(n) * kIndexRecordSize; }

struct Damage {
  const char* name;
  std::function<void(const std::string& dir)> apply;
  std::vector<std::string> texts_after_repair;  // first lines of the messages "repair" gives
};

const std::vector<Damage>& Damages() {
  static const std::vector<Damage> table = {
      {"count too big", [](const std::string& d) { PutInt(d + "in.idx", recordfield::Part, 3 + 5); },
       {"Text Eins", "Text Drei", "Text Vier"}},
      {"count negative", [](const std::string& d) { PutInt(d + "in.idx", recordfield::Part, -5); },
       {"Text Eins", "Text Drei", "Text Vier"}},
      // The last record is cut: its text comes back as a message of its own.
      {"index cut inside a record", [](const std::string& d) { Truncate(d + "in.idx", RecordAt(3) + 100); },
       {"Text Eins", "Text Drei", "Text Vier"}},
      {"message file missing", [](const std::string& d) { ASSERT_TRUE(DeleteFile(d + "in.mbx")); }, {}},
      // The last text is cut: it has no end, so it is not a message any more.
      {"message file short",
       [](const std::string& d) {
         Truncate(d + "in.mbx", static_cast<size_t>(GetInt(Bytes(d + "in.idx"), RecordAt(3) + recordfield::Offset)) + 3);
       },
       {"Text Eins", "Text Drei"}},
      // One size no file could hold, in the middle of the index.
      {"absurd size", [](const std::string& d) { PutInt(d + "in.idx", RecordAt(2) + recordfield::Size, 0x7fff0000); },
       {"Text Eins", "Text Drei", "Text Vier"}},
      // Not even the header is whole: every text comes back, the deleted one too.
      {"index shorter than its header", [](const std::string& d) { Truncate(d + "in.idx", 300); },
       {"Text Eins", "Text Zwei", "Text Drei", "Text Vier"}},
  };
  return table;
}

struct Snapshot {
  std::string idx, mbx;
  bool mbx_missing;
};

Snapshot Take(const std::string& dir) {
  return {Bytes(dir + "in.idx"), Bytes(dir + "in.mbx"), FileSize(dir + "in.mbx") < 0};
}

// The newest numbered copy of a file, empty when there is none.
std::string NewestCopy(const std::string& path) {
  std::string last;
  for (int i = 1; i < 20; ++i) {
    const std::string name = path + ".bak" + (i == 1 ? std::string() : std::to_string(i));
    if (FileSize(name) < 0) break;
    last = name;
  }
  return last;
}

const char kDamagedWord[] = "besch\xC3\xA4" "digt";  // UTF-8 on the terminal

}  // namespace

TEST(DamagedMailbox, EveryCommandRefusesTellsAndKeepsTheBytes) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    std::string dir;
    for (const std::string command : {"list", "export-mbox OUT", "append NEU", "move 1 trash", "compact"}) {
      SCOPED_TRACE(command);
      dir = TempDir();  // each command meets the damage first
      Fill(dir);
      damage.apply(dir);
      const Snapshot before = Take(dir);
      ASSERT_TRUE(WriteFileAtomic(dir + "neu.eml", "From: a@example.org\r\nSubject: Neu\r\n\r\nNeuer Text\r\n"));
      const std::string trash_before = Bytes(dir + "trash.idx");
      std::string args = command;
      if (args.find("OUT") != std::string::npos) args.replace(args.find("OUT"), 3, "'" + dir + "out.mbox'");
      if (args.find("NEU") != std::string::npos) args.replace(args.find("NEU"), 3, "'" + dir + "neu.eml'");
      const ToolRun r = Tool(dir, "mailbox in " + args);
      EXPECT_NE(r.status, 0);
      EXPECT_NE(r.err.find(kDamagedWord), std::string::npos) << r.err;
      const Snapshot now = Take(dir);
      EXPECT_TRUE(now.idx == before.idx) << "index changed";
      EXPECT_EQ(now.mbx_missing, before.mbx_missing);
      EXPECT_TRUE(now.mbx == before.mbx) << "message file changed";
      EXPECT_TRUE(Bytes(dir + "trash.idx") == trash_before) << "nothing is moved out of a damaged mailbox";
      // Both files are kept as they were found.
      EXPECT_TRUE(Bytes(NewestCopy(dir + "in.idx")) == before.idx) << "no copy of the index";
      if (!before.mbx_missing) {
        EXPECT_TRUE(Bytes(NewestCopy(dir + "in.mbx")) == before.mbx) << "no copy of the message file";
      }
      // The same damage found again makes no further copies.
      EXPECT_EQ(Tool(dir, "mailbox in list").status, 1);
      EXPECT_EQ(FileSize(dir + "in.idx.bak2"), -1);
    }

    const ToolRun repaired = Tool(dir, "mailbox in repair");
    ASSERT_EQ(repaired.status, 0) << repaired.err;
    const ToolRun list = Tool(dir, "mailbox in list");
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.err, "");
    size_t lines = 0;
    for (char c : list.out) lines += c == '\n';
    EXPECT_EQ(lines, damage.texts_after_repair.size()) << list.out;
    const ToolRun compact = Tool(dir, "mailbox in compact");
    EXPECT_EQ(compact.status, 0) << compact.err;
    const ToolRun exported = Tool(dir, "mailbox in export-mbox '" + dir + "repaired.mbox'");
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, std::to_string(damage.texts_after_repair.size()) + "\n");
    const std::string mbox = Bytes(dir + "repaired.mbox");
    for (const auto& text : damage.texts_after_repair) EXPECT_NE(mbox.find(text + "\n"), std::string::npos) << text;
    // And it takes new mail again.
    EXPECT_EQ(Tool(dir, "mailbox in append '" + dir + "neu.eml'").status, 0);
    Tnmailbox box;
    OpenStore(box, dir);
    EXPECT_FALSE(box.Check("in").Damaged) << box.Check("in").Reason;
    EXPECT_EQ(box.ReadHeader("in").Count, static_cast<int>(damage.texts_after_repair.size()) + 1);
  }
}

TEST(DamagedMailbox, ExitCompactionLeavesItsTextsAlone) {
  // The mailbox window compacts every mailbox with deleted bytes when the
  // program ends; a damaged one must come out of that unchanged.
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    const std::string dir = TempDir();
    Fill(dir);
    damage.apply(dir);
    const Snapshot before = Take(dir);
    Tnmailbox box;
    OpenStore(box, dir);
    try {
      EXPECT_GT(box.ReadHeader("in").Trash, 0);
    } catch (const EInOutError&) {
      // A header that cannot be read: the window skips the mailbox.
    }
    const TStoreResult r = box.Compact("in");
    EXPECT_EQ(r.Status, TStoreStatus::Damaged) << r.Reason;
    EXPECT_NE(r.Reason.find("besch\xE4" "digt"), std::string::npos);
    box.Compactmailbox();  // the old layer goes the same way, with an error
    const Snapshot now = Take(dir);
    EXPECT_TRUE(now.idx == before.idx) << "index changed";
    EXPECT_TRUE(now.mbx == before.mbx) << "message file changed";
    EXPECT_EQ(now.mbx_missing, before.mbx_missing);
  }
}

TEST(DamagedMailbox, TextsWithoutIndexAreRescuedAndTheFirstRescueIsNeverOverwritten) {
  const std::string dir = TempDir();
  std::vector<std::string> rescued;
  for (const char* text : {"erste Rettung", "zweite Rettung"}) {
    {
      Tnmailbox box;
      OpenStore(box, dir);
      ASSERT_TRUE(box.Append("in", TIndexRecord{}, {text}).Ok());
    }
    rescued.push_back(Bytes(dir + "in.mbx"));
    ASSERT_TRUE(DeleteFile(dir + "in.idx"));
    Tnmailbox box;
    OpenStore(box, dir);  // creates the pair anew, the texts kept beside it
    EXPECT_EQ(box.ReadHeader("in").Count, 0);
    EXPECT_EQ(FileSize(dir + "in.mbx"), 0);
  }
  EXPECT_EQ(Bytes(dir + "in.mbx.bak"), rescued[0]);
  EXPECT_EQ(Bytes(dir + "in.mbx.bak2"), rescued[1]);
  EXPECT_EQ(Tool(dir, "mailbox in list").status, 0);
}

TEST(DamagedMailbox, NothingIsMovedOrCopiedIntoIt) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.name);
    const std::string dir = TempDir();
    Fill(dir);
    damage.apply(dir);
    Tnmailbox box;
    OpenStore(box, dir);
    ASSERT_TRUE(box.Append("trash", TIndexRecord{}, {"im Papierkorb"}).Ok());
    const std::string trash = Bytes(dir + "trash.idx");
    const Snapshot before = Take(dir);
    const TStoreResult moved = box.Move("trash", {1}, "in");
    EXPECT_FALSE(moved.Ok());
    EXPECT_EQ(moved.Skipped, 1);
    EXPECT_FALSE(box.Copy("trash", 1, "in").Ok());
    EXPECT_TRUE(Bytes(dir + "trash.idx") == trash) << "the message stays where it was";
    const Snapshot now = Take(dir);
    EXPECT_TRUE(now.idx == before.idx) << "index changed";
    EXPECT_TRUE(now.mbx == before.mbx) << "message file changed";
  }
}
