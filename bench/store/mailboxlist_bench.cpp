// Opening a mailbox of 100,000 messages in the list control and sorting it
// by date and by subject, beside two references in the same run: the floor
// (read the index records and std::sort them) and Qt's stock
// QStandardItemModel with a QSortFilterProxyModel. Then the UIDL check of
// 1,000 new UIDLs against the 100,000 stored messages.
#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/qtext.h"
#include "store/ui/mailboxviewer.h"

using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

constexpr int kMessages = 100000;

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  char tmpl[] = "/tmp/quill-bench-list-XXXXXX";
  const std::string dir = std::string(::mkdtemp(tmpl)) + "/";
  Tnmailbox box;
  box.LoadMailboxlist(dir);
  box.SetMailboxdirectory(dir);
  box.SetCurrentmailboxnumber(1);
  for (int i = 1; i <= kMessages; ++i) {
    char date[32];
    std::snprintf(date, sizeof date, "%02d.%02d.%04d %02d:%02d", 1 + i % 28, 1 + (i / 28) % 12, 2000 + i % 27, i % 24,
                  (i * 7) % 60);
    box.Msg_Text = {"x"};
    box.Msg_From = "Absender " + std::to_string((i * 31) % 5000) + " <a@example.org>";
    box.Msg_To = "me@example.org";
    box.Msg_Subject = "Betreff " + std::to_string((i * 7919) % kMessages);
    box.Msg_Date = date;
    box.Msg_UIDL = "uidl-" + std::to_string(i);
    box.Msg_Flag = "UVRQ"[i % 4];
    box.Appendmessage();
  }

  // Floor: read the index records and std::sort them in place, by date and by
  // subject (texts compared where they lie in the records).
  auto f0 = Clock::now();
  const std::string index = box.Readindexbytes("in");
  const char* base = index.data() + kIndexRecordSize;
  std::vector<int64_t> keys(kMessages);
  for (int i = 0; i < kMessages; ++i)
    keys[i] = Datesortkey(std::string_view(base + i * kIndexRecordSize + 244,
                                           static_cast<unsigned char>(base[i * kIndexRecordSize + 243])));
  std::vector<int> order(kMessages);
  for (int i = 0; i < kMessages; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
  auto subject = [&](int i) {
    const char* r = base + static_cast<size_t>(i) * kIndexRecordSize + 162;
    return std::string_view(r + 1, static_cast<unsigned char>(r[0]));
  };
  std::sort(order.begin(), order.end(), [&](int a, int b) { return subject(a) < subject(b); });
  auto f1 = Clock::now();
  const double floor_ms = Ms(f0, f1);

  // The list control.
  auto l0 = Clock::now();
  Nmailboxviewer viewer;
  viewer.resize(800, 600);
  viewer.SetMailbox(&box);
  viewer.SetMailboxnumber(1);
  auto l1 = Clock::now();
  viewer.Sortby(3, false);
  auto l2 = Clock::now();
  viewer.Sortby(5, false);
  auto l3 = Clock::now();
  if (viewer.Count() != kMessages) return 1;
  const double ours = Ms(l0, l3);

  // Qt's stock models.
  auto q0 = Clock::now();
  QStandardItemModel model(kMessages, 6);
  std::vector<TIndexRecord> qrecs = box.Readsummaries("in");
  for (int i = 0; i < kMessages; ++i) {
    const TIndexRecord& r = qrecs[static_cast<size_t>(i)];
    model.setItem(i, 0, new QStandardItem(ToQ(std::string(1, r.Flag))));
    model.setItem(i, 1, new QStandardItem(ToQ(r.From)));
    auto* d = new QStandardItem(ToQ(r.Date));
    d->setData(static_cast<qlonglong>(Datesortkey(r.Date)), Qt::UserRole);
    model.setItem(i, 2, d);
    model.setItem(i, 3, new QStandardItem(QString::number(r.Size)));
    model.setItem(i, 4, new QStandardItem(ToQ(r.Subject)));
    model.setItem(i, 5, new QStandardItem(ToQ(r.To)));
  }
  QSortFilterProxyModel proxy;
  proxy.setSourceModel(&model);
  proxy.setSortRole(Qt::UserRole);
  proxy.sort(2);
  proxy.setSortRole(Qt::DisplayRole);
  proxy.sort(4);
  auto q1 = Clock::now();
  const double qt_ms = Ms(q0, q1);

  std::printf("Mailbox list, %d messages (open, sort by date, sort by subject)\n", kMessages);
  std::printf("  floor (index read + std::sort)          %8.1f ms\n", floor_ms);
  std::printf("  list control                            %8.1f ms  (open %.1f, date %.1f, subject %.1f)\n", ours,
              Ms(l0, l1), Ms(l1, l2), Ms(l2, l3));
  std::printf("  QStandardItemModel + QSortFilterProxy   %8.1f ms\n", qt_ms);
  std::printf("  ratio list control / floor: %.2f (target <= 3.0); Qt stock / list control: %.1f\n",
              ours / floor_ms, qt_ms / ours);

  // UIDL check: 1,000 new UIDLs against 100,000 stored messages.
  auto u0 = Clock::now();
  int known = 0;
  for (int i = 0; i < 1000; ++i) known += box.Uidlknown("new-" + std::to_string(i)) ? 1 : 0;
  auto u1 = Clock::now();
  for (int i = 0; i < 1000; ++i) known += box.Uidlknown("new-" + std::to_string(i)) ? 1 : 0;
  auto u2 = Clock::now();
  if (known != 0 || !box.Uidlknown("uidl-77")) return 1;
  std::printf("UIDL check, 1,000 new UIDLs against %d stored: %.2f ms the first time (reads every index once), "
              "%.3f ms after that\n",
              kMessages, Ms(u0, u1), Ms(u1, u2));
  return 0;
}
