// Mailbox store at growing sizes: append N small messages, list them, delete
// every second one, compact. Each step's time is printed per size with the
// time per message, so linear growth shows as a flat per-message column.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/nmailbox.h"

using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

void Run(int n) {
  char tmpl[] = "/tmp/quill-bench-store-XXXXXX";
  std::string dir = std::string(::mkdtemp(tmpl)) + "/";
  Tnmailbox box;
  box.LoadMailboxlist(dir);
  box.SetMailboxdirectory(dir);
  box.SetCurrentmailboxnumber(1);

  auto t0 = Clock::now();
  for (int i = 1; i <= n; ++i) {
    box.Msg_Text = {"Y-Attachment=", "From: bench@example.org", "Subject: Nachricht " + std::to_string(i), "",
                    "Ein kurzer Text.", "Zweite Zeile."};
    box.Msg_From = "bench@example.org";
    box.Msg_To = "me@example.org";
    box.Msg_Subject = "Nachricht " + std::to_string(i);
    box.Msg_Date = "12.12.2026 10:00";
    box.Msg_UIDL = "uidl" + std::to_string(i);
    box.Msg_Flag = 'U';
    box.Appendmessage();
  }
  auto t1 = Clock::now();
  std::vector<TIndexRecord> list = box.Readsummaries("in");
  auto t2 = Clock::now();
  std::vector<int> odd;
  for (int i = 2; i <= n; i += 2) odd.push_back(i);
  box.Deletemessages(odd);
  auto t3 = Clock::now();
  box.Compactmailbox();
  auto t4 = Clock::now();
  if (static_cast<int>(list.size()) != n || box.Currentmailboxmessages() != (n + 1) / 2 ||
      box.Currentnmailboxtrash() != 0) {
    std::fprintf(stderr, "falsches Ergebnis bei %d Nachrichten\n", n);
    std::exit(1);
  }
  auto per = [n](double ms) { return ms * 1000.0 / n; };
  std::printf("%7d | append %8.1f ms (%5.2f us/msg) | list %6.1f ms (%5.3f us/msg) | delete half %6.1f ms "
              "(%5.3f us/msg) | compact %7.1f ms (%5.2f us/msg)\n",
              n, Ms(t0, t1), per(Ms(t0, t1)), Ms(t1, t2), per(Ms(t1, t2)), Ms(t2, t3), per(Ms(t2, t3)),
              Ms(t3, t4), per(Ms(t3, t4)));
  for (const char* f : {"in.idx", "in.mbx", "out.idx", "out.mbx", "trash.idx", "trash.mbx", "unsent.idx",
                        "unsent.mbx", "mailbox.ini"})
    DeleteFile(dir + f);
}

}  // namespace

int main() {
  std::printf("Mailbox store: time per step; a flat us/msg column means linear growth\n");
  for (int n : {10000, 50000, 100000}) Run(n);
  return 0;
}
