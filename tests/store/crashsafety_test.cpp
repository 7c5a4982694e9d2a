// A process that dies in the middle of a delete or a compaction must leave a
// mailbox in which every message that was stored can still be read: either
// the mailbox before the operation or the one after it, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs `op` in a child process that ends itself at the named step.
void RunChild(const std::string& dir, const char* die_at, void (*op)(Tnmailbox&)) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string step = die_at;
    Tnmailbox::FaultPoint() = [step](const char* s) {
      if (step == s) ::_exit(0);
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
