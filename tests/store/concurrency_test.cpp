// The program and quillpost-tool may write one mailbox at the same time:
// whatever one process was told is stored stays stored, once, whatever the
// others append, delete and compact meanwhile; and nobody tidies away the
// work files of a process that still holds the mailbox's lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <chrono>
#include <map>
#include <thread>

#include "platform/text.h"
#include "store/nmailbox.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

namespace {

constexpr int kPerAppender = 100;

std::string Id(char who, int i) { return std::string(1, who) + std::to_string(i); }
std::vector<std::string> TextOf(const std::string& id) {
  return {"Nachricht " + id, std::string(static_cast<size_t>(id.size() * 37 % 300), 'x'), "Ende " + id};
}

// Appends kPerAppender messages one by one and writes the ids whose append
// reported Stored into "<who>.stored".
[[noreturn]] void Appender(const std::string& dir, char who) {
  Tnmailbox box;
  OpenStore(box, dir);
  std::string stored;
  for (int i = 1; i <= kPerAppender; ++i) {
    TIndexRecord r;
    r.Subject = Id(who, i);
    r.UIDL = "uidl-" + Id(who, i);
    r.Flag = kFlagUnread;
    if (box.Append("in", r, TextOf(Id(who, i))).Ok()) stored += Id(who, i) + "\n";
  }
  WriteFileAtomic(dir + std::string(1, who) + ".stored", stored);
  ::_exit(0);
}

// Until "stop" appears: appends a message of its own, deletes it again and
// compacts, so that every compaction has deleted bytes to drop. Writes how
// many compactions succeeded into "compactions".
[[noreturn]] void Compactor(const std::string& dir) {
  Tnmailbox box;
  OpenStore(box, dir);
  int compactions = 0, failures = 0;
  while (FileSize(dir + "stop") < 0) {
    TIndexRecord r;
    r.Subject = "weg";
    const TStoreResult a = box.Append("in", r, {"wird gel\xF6scht"});
    if (!a.Ok()) {
      ++failures;
      continue;
    }
    TIndexRecord check;
    // Only this process deletes, and compaction keeps the numbers.
    if (box.ReadRecord("in", a.Number, check).Ok() && check.Subject == "weg") {
      if (!box.Delete("in", {a.Number}).Ok()) ++failures;
    } else {
      ++failures;
    }
    if (box.Compact("in").Ok()) ++compactions;
    else ++failures;
  }
  WriteFileAtomic(dir + "compactions", std::to_string(compactions) + " " + std::to_string(failures));
  ::_exit(0);
}

pid_t Start(const std::function<void()>& f) {
  pid_t pid = ::fork();
  if (pid == 0) f();
  return pid;
}

bool Exited(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(Concurrency, TwoAppendersAndACompactorLoseNothing) {
  const std::string dir = TempDir();
  {
    Tnmailbox box;
    OpenStore(box, dir);
  }
  const pid_t compactor = Start([&] { Compactor(dir); });
  const pid_t a = Start([&] { Appender(dir, 'A'); });
  const pid_t b = Start([&] { Appender(dir, 'B'); });
  ASSERT_GT(compactor, 0);
  EXPECT_TRUE(Exited(a));
  EXPECT_TRUE(Exited(b));
  WriteFileAtomic(dir + "stop", "");
  EXPECT_TRUE(Exited(compactor));

  std::vector<std::string> stored;
  for (const char* who : {"A", "B"})
    for (auto& line : SplitFileLines(Bytes(dir + who + ".stored")))
      if (!line.empty()) stored.push_back(line);
  EXPECT_EQ(stored.size(), 2u * kPerAppender) << "an append under a running compaction waits for it";
  int compactions = 0, failures = 0;
  ASSERT_EQ(std::sscanf(Bytes(dir + "compactions").c_str(), "%d %d", &compactions, &failures), 2);
  EXPECT_GT(compactions, 0);
  EXPECT_EQ(failures, 0);

  Tnmailbox box;
  OpenStore(box, dir);
  EXPECT_FALSE(box.Check("in").Damaged) << box.Check("in").Reason;
  const std::vector<TIndexRecord> records = box.Readsummaries("in");
  std::map<std::string, int> seen;
  for (int n = 1; n <= static_cast<int>(records.size()); ++n) {
    TStoredMessage m;
    ASSERT_TRUE(box.Read("in", n, m).Ok());
    if (m.Record.Subject == "weg") continue;  // the compactor's own, stopped between append and delete
    ++seen[m.Record.Subject];
    EXPECT_EQ(m.Text, TextOf(m.Record.Subject)) << m.Record.Subject;
  }
  for (const auto& id : stored) EXPECT_EQ(seen[id], 1) << id;
  EXPECT_EQ(seen.size(), stored.size());
  EXPECT_TRUE(box.Compact("in").Ok());
  EXPECT_EQ(box.ReadHeader("in").Count, static_cast<int>(records.size()));
}

TEST(Concurrency, WorkFilesOfTheLockHolderAreLeftAlone) {
  const std::string dir = TempDir();
  {
    Tnmailbox box;
    OpenStore(box, dir);
    ASSERT_TRUE(box.Append("in", TIndexRecord{}, {"gespeichert"}).Ok());
  }
  // Another process is in the middle of a compaction: it holds the lock and
  // its new pair is being written.
  const int held = ::open((dir + "in.lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const std::vector<std::string> work = {"in.mbx.new", "in.idx.new"};
  for (const auto& f : work) ASSERT_TRUE(WriteFileAtomic(dir + f, "halb fertig"));

  Tnmailbox box;
  const auto t0 = std::chrono::steady_clock::now();
  OpenStore(box, dir);  // the program starting meanwhile
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5)) << "start waits for nobody's lock";
  for (const auto& f : work) EXPECT_GE(FileSize(dir + f), 0) << f;

  // A reader waits for the holder; until it lets go the files stay.
  std::atomic<bool> present_while_held{false};
  std::thread holder([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    present_while_held = FileSize(dir + work[0]) >= 0 && FileSize(dir + work[1]) >= 0;
    ::flock(held, LOCK_UN);
    ::close(held);
  });
  TStoredMessage m;
  const TStoreResult r = box.Read("in", 1, m);
  holder.join();
  EXPECT_TRUE(present_while_held);
  EXPECT_TRUE(r.Ok()) << r.Reason;
  EXPECT_EQ(m.Text, std::vector<std::string>{"gespeichert"});

  // Left by a process that died: nobody holds the lock, so the next write
  // takes them away.
  for (const auto& f : work) ASSERT_TRUE(WriteFileAtomic(dir + f, "verwaist"));
  EXPECT_TRUE(box.Append("in", TIndexRecord{}, {"noch eine"}).Ok());
  for (const auto& f : work) EXPECT_EQ(FileSize(dir + f), -1) << f;
  EXPECT_EQ(box.ReadHeader("in").Count, 2);
  EXPECT_FALSE(box.Check("in").Damaged);
}
