// A process that dies in the middle of a delete or a compaction must leave a
// mailbox in which every message that was stored can still be read: either
// the mailbox before the operation or the one after it, never a mix.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "store/nmailbox.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

namespace {

constexpr int kMessages = 40;

std::string TextOf(int i) { return "message " + std::to_string(i) + std::string(i * 7, 'x'); }

void Fill(const std::string& dir) {
  Tnmailbox box;
  OpenStore(box, dir);
  box.SetCurrentmailboxnumber(1);
  for (int i = 1; i <= kMessages; ++i) Append(box, {TextOf(i), "end"}, std::to_string(i));
}

// Opens the mailbox as the program would after a restart and returns the
// subjects in order; fails the test when any text does not match its subject.
std::vector<int> Survivors(const std::string& dir) {
  Tnmailbox box;
  OpenStore(box, dir);
  box.SetCurrentmailboxnumber(1);
  std::vector<int> out;
  for (int n = 1; n <= box.Currentmailboxmessages(); ++n) {
    box.SetMsg_Number(n);
    box.Readmessage();
    int id = std::stoi(box.Msg_Subject);
    EXPECT_EQ(box.Msg_Text, (std::vector<std::string>{TextOf(id), "end"})) << "message " << n;
    out.push_back(id);
  }
  return out;
}

// Leaves a file behind, so the parent knows the child got as far as a step.
void Mark(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd >= 0) ::close(fd);
}

// Runs `op` in a child process that ends itself at the named step; fails
// the test when the child never got there (a step misspelt or gone).
void RunChild(const std::string& dir, const char* die_at, void (*op)(Tnmailbox&)) {
  const std::string marker = dir + "reached";
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string step = die_at;
    Tnmailbox::FaultPoint() = [step, marker](const char* s) {
      if (step != s) return;
      Mark(marker);
      ::_exit(0);
    };
    {
      Tnmailbox box;
      OpenStore(box, dir);
      box.SetCurrentmailboxnumber(1);
      op(box);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(FileSize(marker), 0) << die_at << " was never reached";
  DeleteFile(marker);
}

void DeleteEveryThird(Tnmailbox& box) {
  std::vector<int> n;
  for (int i = 3; i <= kMessages; i += 3) n.push_back(i);
  box.Deletemessages(n);
}

void DeleteThenCompact(Tnmailbox& box) {
  box.Compactmailbox();
}

std::vector<int> All() {
  std::vector<int> v;
  for (int i = 1; i <= kMessages; ++i) v.push_back(i);
  return v;
}

std::vector<int> WithoutEveryThird() {
  std::vector<int> v;
  for (int i = 1; i <= kMessages; ++i)
    if (i % 3 != 0) v.push_back(i);
  return v;
}

}  // namespace

TEST(CrashSafety, DeleteInterruptedAtEveryStep) {
  for (const char* step : {"delete:before-write", "delete:after-rename"}) {
    std::string dir = TempDir();
    Fill(dir);
    RunChild(dir, step, DeleteEveryThird);
    std::vector<int> got = Survivors(dir);
    EXPECT_TRUE(got == All() || got == WithoutEveryThird()) << step;
  }
}

TEST(CrashSafety, CompactionInterruptedAtEveryStep) {
  for (const char* step : {"compact:texts-written", "compact:pair-written", "compact:committed",
                           "compact:texts-replaced", "compact:done"}) {
    std::string dir = TempDir();
    Fill(dir);
    {
      Tnmailbox box;
      OpenStore(box, dir);
      box.SetCurrentmailboxnumber(1);
      DeleteEveryThird(box);
    }
    RunChild(dir, step, DeleteThenCompact);
    EXPECT_EQ(Survivors(dir), WithoutEveryThird()) << step;
    // Whatever the step, the next open leaves only the mailbox pair behind.
    EXPECT_EQ(ListFiles(dir, "in.*"), (std::vector<std::string>{"in.idx", "in.lock", "in.mbx"})) << step;
  }
}

TEST(CrashSafety, KilledAtRandomMomentsDuringDeleteAndCompact) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 12; ++round) {
    std::string dir = TempDir();
    Fill(dir);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Tnmailbox box;
      OpenStore(box, dir);
      box.SetCurrentmailboxnumber(1);
      for (;;) {
        // Delete a message and put it back, compacting in between, forever.
        box.SetMsg_Number(1);
        box.Copymessage("in", true);
        box.Compactmailbox();
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::vector<int> got = Survivors(dir);
    // A copy interrupted before its delete can leave one duplicate; nothing is lost.
    std::set<int> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kMessages)) << "round " << round;
    EXPECT_LE(got.size(), static_cast<size_t>(kMessages + 1));
  }
}

TEST(CrashSafety, AppendKilledAtEveryStepStoresAllOrNothing) {
  const std::vector<std::string> old_texts = {TextOf(1), TextOf(2)};
  for (const char* step : {"append:text-written", "append:text-synced", "append:records-written",
                           "append:header-written", "append:done"}) {
    SCOPED_TRACE(step);
    const std::string dir = TempDir();
    {
      Tnmailbox box;
      OpenStore(box, dir);
      for (int i = 1; i <= 2; ++i) ASSERT_TRUE(box.Append("in", TIndexRecord{}, {TextOf(i)}).Ok());
    }
    const std::string marker = dir + "reached";
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string want = step;
      Tnmailbox::FaultPoint() = [want, marker](const char* s) {
        if (want != s) return;
        Mark(marker);
        ::kill(::getpid(), SIGKILL);
      };
      Tnmailbox box;
      OpenStore(box, dir);
      TIndexRecord r;
      r.Subject = "neu";
      r.UIDL = "neu-uidl";
      box.Append("in", r, {"neue Nachricht", std::string(5000, 'n')});
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ran past the step";
    ASSERT_EQ(FileSize(marker), 0) << "step never reached";

    Tnmailbox box;
    OpenStore(box, dir);
    EXPECT_FALSE(box.Check("in").Damaged) << box.Check("in").Reason;
    const int count = box.ReadHeader("in").Count;
    ASSERT_TRUE(count == 2 || count == 3) << count;
    for (int n = 1; n <= count; ++n) {
      TStoredMessage m;
      ASSERT_TRUE(box.Read("in", n, m).Ok()) << n;
      const std::vector<std::string> want =
          n <= 2 ? std::vector<std::string>{old_texts[n - 1]} : std::vector<std::string>{"neue Nachricht", std::string(5000, 'n')};
      EXPECT_EQ(m.Text, want) << n;
    }
    // Once the header is written the message is there.
    if (std::string(step) == "append:header-written" || std::string(step) == "append:done") {
      EXPECT_EQ(count, 3);
    }
    // The next append works and finds its text where its record says.
    const TStoreResult next = box.Append("in", TIndexRecord{}, {"danach"});
    ASSERT_TRUE(next.Ok()) << next.Reason;
    TStoredMessage m;
    ASSERT_TRUE(box.Read("in", next.Number, m).Ok());
    EXPECT_EQ(m.Text, std::vector<std::string>{"danach"});
    EXPECT_FALSE(box.Check("in").Damaged);
    EXPECT_TRUE(box.Compact("in").Ok());
  }
}

TEST(CrashSafety, AppendIsOnDiskBeforeItSaysStored) {
  std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  std::vector<std::string> steps;
  Tnmailbox::FaultPoint() = [&steps](const char* s) { steps.emplace_back(s); };
  const TStoreResult r = box.Append("in", TIndexRecord{}, {"x"});
  Tnmailbox::FaultPoint() = nullptr;
  ASSERT_TRUE(r.Ok());
  auto at = [&](const std::string& s) { return std::find(steps.begin(), steps.end(), s) - steps.begin(); };
  const auto flushes = std::count(steps.begin(), steps.end(), "fsync");
  EXPECT_GE(flushes, 2);
  // The text is flushed before any record points at it, the header after the
  // records, and everything before the append is done.
  const auto first_flush = at("fsync");
  EXPECT_LT(at("append:text-written"), first_flush);
  EXPECT_LT(first_flush, at("append:records-written"));
  const auto header = at("append:header-written");
  ASSERT_LT(header, static_cast<long>(steps.size()));
  EXPECT_NE(std::find(steps.begin() + header, steps.end(), "fsync"), steps.end());
  EXPECT_LT(std::find(steps.begin() + header, steps.end(), "fsync") - steps.begin(), at("append:done"));
}

TEST(CrashSafety, ARunningProgramFinishesAnotherProcesssInterruptedCompaction) {
  // The program keeps its store open while the tool compacts and dies half
  // way: what the program checks, reads and writes next is the whole new pair.
  for (const char* step : {"compact:committed", "compact:texts-replaced"}) {
    SCOPED_TRACE(step);
    std::string dir = TempDir();
    Fill(dir);
    Tnmailbox running;
    OpenStore(running, dir);
    ASSERT_TRUE(running.Delete("in", {1}).Ok());
    RunChild(dir, step, DeleteThenCompact);
    const TMailboxHealth health = running.Check("in");
    EXPECT_FALSE(health.Damaged) << health.Reason;
    EXPECT_TRUE(health.Copies.empty());
    EXPECT_EQ(running.ReadHeader("in").Count, kMessages - 1);
    EXPECT_EQ(running.ReadHeader("in").Trash, 0);
    EXPECT_EQ(FileSize(dir + "in.idx.bak"), -1);
  }
}
