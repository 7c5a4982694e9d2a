// Mailbox store at growing sizes: append N small messages, list them, delete
// every second one, compact; the survivors are then checked record by record
// and the message file byte for byte. Each step's time is printed per size with the
// time per message, so linear growth shows as a flat per-message column.
// A wrong result ends the run with exit status 1; every mailbox directory is
// removed, also after a failed check.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "benchharness.h"
#include "platform/files.h"
#include "store/nmailbox.h"

using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

TStoredMessage Message(int i) {
  TStoredMessage m;
  m.Text = {"Y-Attachment=", "From: bench@example.org", "Subject: Nachricht " + std::to_string(i), "",
            "Ein kurzer Text.", "Zweite Zeile."};
  m.Record.From = "bench@example.org";
  m.Record.To = "me@example.org";
  m.Record.Subject = "Nachricht " + std::to_string(i);
  m.Record.Date = "12.12.2026 10:00";
  m.Record.UIDL = "uidl" + std::to_string(i);
  m.Record.Flag = 'U';
  return m;
}

void Fail(const char* what, int n) {
  throw std::runtime_error(std::string("wrong result (") + what + ") with " + std::to_string(n) + " messages");
}

// An empty store in a directory of its own, removed with the object.
struct FreshStore {
  quill::bench::TempDir temp{"quill-bench-store"};
  const std::string& dir = temp.Path();
  explicit FreshStore(Tnmailbox& box) {
    if (dir.empty()) Fail("no temporary directory", 0);
    box.LoadMailboxlist(dir);
    box.SetMailboxdirectory(dir);
  }
};

// The mailbox holds exactly the given messages, in this order: every record
// (subject, UIDL) and the message file byte for byte.
bool HoldsExactly(Tnmailbox& box, const std::string& dir, const std::vector<int>& numbers) {
  const std::vector<TIndexRecord> records = box.Readsummaries("in");
  if (records.size() != numbers.size()) return false;
  std::string texts;
  for (size_t k = 0; k < numbers.size(); ++k) {
    const TStoredMessage m = Message(numbers[k]);
    if (records[k].Subject != m.Record.Subject || records[k].UIDL != m.Record.UIDL) return false;
    texts += JoinStoredText(m.Text);
  }
  std::string file;
  return ReadWholeFile(dir + "in.mbx", file) && file == texts;
}

// Append (in bundles of 10,000, as an import stores them), list, delete
// every second message, compact.
void Run(int n) {
  Tnmailbox box;
  const FreshStore store(box);
  const std::string& dir = store.dir;
  auto t0 = Clock::now();
  for (int from = 1; from <= n; from += 10000) {
    std::vector<TStoredMessage> bundle;
    for (int i = from; i < from + 10000 && i <= n; ++i) bundle.push_back(Message(i));
    if (!box.Append("in", bundle).Ok()) Fail("append", n);
  }
  auto t1 = Clock::now();
  std::vector<TIndexRecord> list = box.Readsummaries("in");
  auto t2 = Clock::now();
  std::vector<int> odd;
  for (int i = 2; i <= n; i += 2) odd.push_back(i);
  if (!box.Delete("in", odd).Ok()) Fail("delete", n);
  auto t3 = Clock::now();
  if (!box.Compact("in").Ok()) Fail("compact", n);
  auto t4 = Clock::now();
  const TIndexHeader h = box.ReadHeader("in");
  std::vector<int> survivors;
  for (int i = 1; i <= n; i += 2) survivors.push_back(i);
  if (!HoldsExactly(box, dir, survivors)) Fail("after compacting", n);
  TStoredMessage last;
  if (static_cast<int>(list.size()) != n || h.Count != (n + 1) / 2 || h.Trash != 0 ||
      !box.Read("in", h.Count, last).Ok() || last.Record.Subject != "Nachricht " + std::to_string(n - (n % 2 == 0)))
    Fail("reading", n);
  auto per = [n](double ms) { return ms * 1000.0 / n; };
  std::printf("%7d | append %8.1f ms (%5.2f us/msg) | list %6.1f ms (%5.3f us/msg) | delete half %6.1f ms "
              "(%5.3f us/msg) | compact %7.1f ms (%5.2f us/msg)\n",
              n, Ms(t0, t1), per(Ms(t0, t1)), Ms(t1, t2), per(Ms(t1, t2)), Ms(t2, t3), per(Ms(t2, t3)),
              Ms(t3, t4), per(Ms(t3, t4)));
}

// The floor of one append: text, record and header written where the store
// writes them, without lock and without flushing to disk.
void UnflushedAppends(const std::string& dir, int n) {
  const std::string idx = dir + "in.idx", mbx = dir + "in.mbx";
  int fi = ::open(idx.c_str(), O_RDWR), fm = ::open(mbx.c_str(), O_RDWR);
  for (int i = 1; i <= n; ++i) {
    char raw[kIndexRecordSize];
    if (::pread(fi, raw, sizeof raw, 0) != kIndexRecordSize) Fail("floor", n);
    TIndexHeader h = DecodeHeader(raw);
    TStoredMessage m = Message(i);
    const std::string text = JoinStoredText(m.Text);
    m.Record.Offset = h.Endoffset;
    m.Record.Size = static_cast<int32_t>(text.size());
    m.Record.Lines = static_cast<int32_t>(m.Text.size());
    if (::pwrite(fm, text.data(), text.size(), h.Endoffset) != static_cast<ssize_t>(text.size())) Fail("floor", n);
    TRawRecord rec = EncodeRecord(m.Record);
    if (::pwrite(fi, rec.data(), rec.size(), static_cast<off_t>(h.Count + 1) * kIndexRecordSize) != kIndexRecordSize)
      Fail("floor", n);
    h.Count += 1;
    h.Endoffset += m.Record.Size;
    h.Totalsize = h.Endoffset;
    TRawRecord hdr = EncodeHeader(h);
    if (::pwrite(fi, hdr.data(), hdr.size(), 0) != kIndexRecordSize) Fail("floor", n);
  }
  ::close(fi);
  ::close(fm);
}

// One message per call, as the fetch run stores mail: each call is on disk
// before it returns. Beside it the same writes without flushing, and the
// bundled append of an import; every mailbox is read back and checked.
void Durability(int n) {
  double one = 0, floor = 0, bundled = 0;
  for (int round = 0; round < 2; ++round) {
    for (int order = 0; order < 3; ++order) {
      const int which = (order + round) % 3;  // each way first in one round
      Tnmailbox box;
      const FreshStore store(box);
      const std::string& dir = store.dir;
      auto t0 = Clock::now();
      if (which == 0) {
        for (int i = 1; i <= n; ++i) {
          const TStoredMessage m = Message(i);
          if (!box.Append("in", m.Record, m.Text).Ok()) Fail("append", n);
        }
      } else if (which == 1) {
        UnflushedAppends(dir, n);
      } else {
        std::vector<TStoredMessage> all;
        for (int i = 1; i <= n; ++i) all.push_back(Message(i));
        if (!box.Append("in", all).Ok()) Fail("append", n);
      }
      const double ms = Ms(t0, Clock::now());
      (which == 0 ? one : which == 1 ? floor : bundled) += ms / 2;
      TStoredMessage last;
      if (box.ReadHeader("in").Count != n || !box.Check("in").Reason.empty() || !box.Read("in", n, last).Ok() ||
          last.Text != Message(n).Text || last.Record.UIDL != "uidl" + std::to_string(n))
        Fail("read back", n);
      std::vector<int> all(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i + 1;
      if (!HoldsExactly(box, dir, all)) Fail("read back", n);
    }
  }
  std::printf("%7d | one append per call, flushed %8.1f ms (%6.3f ms/msg) | same writes unflushed (floor) %6.1f ms "
              "(%6.3f ms/msg) | ratio %6.1f | one bundled append %6.1f ms (%6.3f ms/msg)\n",
              n, one, one / n, floor, floor / n, one / floor, bundled, bundled / n);
}

}  // namespace

int main() {
  quill::bench::Verdict verdict;
  auto checked = [&](const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& e) {
      verdict.Check(false, e.what());
    }
  };
  std::printf("Mailbox store: time per step; a flat us/msg column means linear growth\n");
  for (int n : {10000, 50000, 100000}) checked([n] { Run(n); });
  std::printf("\nAppend on disk before it reports stored (fsync of text and index) beside the same writes unflushed\n");
  for (int n : {200, 1000}) checked([n] { Durability(n); });
  return verdict.Status();
}
