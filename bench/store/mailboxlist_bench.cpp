// Opening a mailbox of 100,000 messages in the list control, sorting it by
// date and by subject and showing it (the first screen painted under the
// offscreen platform), beside the floor (read the index records and
// std::sort them, nothing shown), in rounds that alternate which side runs
// first. Qt's stock QStandardItemModel with a QSortFilterProxyModel is shown
// once for reference. Then the UIDL check of 1,000 new UIDLs against the
// 100,000 stored messages.
//
// The control's row order after each sort is compared with the floor's, the
// first screen must have been painted, and the mailbox lives in a temporary
// directory that is removed at the end; any wrong result gives exit status 1.
#include <QAbstractItemView>
#include <QApplication>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "benchharness.h"
#include "platform/qtext.h"
#include "store/ui/mailboxviewer.h"

using namespace quill;
using namespace quill::bench;

namespace {

constexpr int kMessages = 100000;

// Counts the paint events of the widgets it watches.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(o, e);
  }
};

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Verdict verdict;
  TempDir dir("quill-bench-list");
  if (!verdict.Check(!dir.Path().empty(), "no temporary directory")) return verdict.Status();
  Tnmailbox box;
  box.LoadMailboxlist(dir.Path());
  box.SetMailboxdirectory(dir.Path());
  box.SetCurrentmailboxnumber(1);
  // Written in bundles, as an import stores mail.
  for (int from = 1; from <= kMessages; from += 10000) {
    std::vector<TStoredMessage> bundle;
    for (int i = from; i < from + 10000 && i <= kMessages; ++i) {
      char date[32];
      std::snprintf(date, sizeof date, "%02d.%02d.%04d %02d:%02d", 1 + i % 28, 1 + (i / 28) % 12, 2000 + i % 27,
                    i % 24, (i * 7) % 60);
      TStoredMessage m;
      m.Text = {"x"};
      m.Record.From = "Absender " + std::to_string((i * 31) % 5000) + " <a@example.org>";
      m.Record.To = "me@example.org";
      m.Record.Subject = "Betreff " + std::to_string((i * 7919) % kMessages);
      m.Record.Date = date;
      m.Record.UIDL = "uidl-" + std::to_string(i);
      m.Record.Flag = "UVRQ"[i % 4];
      bundle.push_back(std::move(m));
    }
    if (!verdict.Check(box.Append("in", bundle).Ok(), "append")) return verdict.Status();
  }

  // Floor: read the index records and std::sort them in place, by date and by
  // subject (texts compared where they lie in the records).
  std::vector<int> floor_order;
  bool floor_dates_ok = true;
  auto floor = [&] {
    return Seconds([&] {
      const std::string index = box.Readindexbytes("in");
      const char* base = index.data() + kIndexRecordSize;
      std::vector<int64_t> keys(kMessages);
      for (int i = 0; i < kMessages; ++i)
        keys[i] = Datesortkey(std::string_view(base + i * kIndexRecordSize + 244,
                                               static_cast<unsigned char>(base[i * kIndexRecordSize + 243])));
      std::vector<int> order(kMessages);
      for (int i = 0; i < kMessages; ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
      floor_dates_ok = std::is_sorted(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
      auto subject = [&](int i) {
        const char* r = base + static_cast<size_t>(i) * kIndexRecordSize + 162;
        return std::string_view(r + 1, static_cast<unsigned char>(r[0]));
      };
      std::sort(order.begin(), order.end(), [&](int a, int b) { return subject(a) < subject(b); });
      floor_order = std::move(order);
    });
  };

  // The list control: open, sort by date, sort by subject, show and paint.
  std::vector<double> open_ms, date_ms, subject_ms, paint_ms;
  int wrong_order = 0, unpainted = 0;
  auto control = [&] {
    const double t0 = NowSeconds();
    Nmailboxviewer viewer;
    viewer.resize(800, 600);
    viewer.SetMailbox(&box);
    viewer.SetMailboxnumber(1);
    const double t1 = NowSeconds();
    viewer.Sortby(3, false);
    const double t2 = NowSeconds();
    bool dates_ok = true;
    for (int r = 1; r < viewer.Count() && dates_ok; ++r)
      dates_ok = viewer.Summary(viewer.Messagenumberat(r - 1)).Datekey <= viewer.Summary(viewer.Messagenumberat(r)).Datekey;
    const double t3 = NowSeconds();
    viewer.Sortby(5, false);
    const double t4 = NowSeconds();
    PaintCounter counter;
    for (QAbstractItemView* view : viewer.findChildren<QAbstractItemView*>()) view->viewport()->installEventFilter(&counter);
    viewer.show();
    QApplication::processEvents();
    const double t5 = NowSeconds();
    unpainted += counter.paints == 0;
    // Row by row against the floor's order (the subjects are all distinct).
    bool same = viewer.Count() == kMessages && static_cast<int>(floor_order.size()) == kMessages && dates_ok;
    for (int r = 0; same && r < kMessages; ++r) same = viewer.Messagenumberat(r) == floor_order[static_cast<size_t>(r)] + 1;
    wrong_order += !same;
    open_ms.push_back((t1 - t0) * 1e3);
    date_ms.push_back((t2 - t1) * 1e3);
    subject_ms.push_back((t4 - t3) * 1e3);
    paint_ms.push_back((t5 - t4) * 1e3);
    return (t2 - t0) + (t5 - t3);
  };
  floor();  // the order the first round of the control is checked against
  const Rounds rounds = Alternate(6, control, floor);
  verdict.Check(floor_dates_ok, "floor: dates out of order");
  verdict.Check(wrong_order == 0, "list control: row order differs from the floor's in " +
                                      std::to_string(wrong_order) + " rounds");
  verdict.Check(unpainted == 0, "list control: first screen not painted in " + std::to_string(unpainted) + " rounds");

  std::printf("Mailbox list, %d messages (open, sort by date, sort by subject, show and paint the first screen), "
              "6 rounds alternating, min / median / max:\n",
              kMessages);
  PrintTimes("floor (index read + sort)", rounds.peer);
  PrintTimes("list control, all steps", rounds.ours);
  auto step = [](const char* what, const std::vector<double>& ms) {
    const Spread s = SpreadOf(ms);
    std::printf("    %-26s %9.1f / %9.1f / %9.1f ms\n", what, s.min, s.median, s.max);
  };
  step("open", open_ms);
  step("sort by date", date_ms);
  step("sort by subject", subject_ms);
  step("show + first paint", paint_ms);
  PrintRatio("ratio list control / floor", rounds, "(target <= 3.0)");

  // Qt's stock models, once.
  const double qt_s = Seconds([&] {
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
  });
  std::printf("  QStandardItemModel + QSortFilterProxy (open and both sorts, nothing shown, once) %.1f ms\n",
              qt_s * 1e3);

  // UIDL check: 1,000 new UIDLs against 100,000 stored messages.
  int known = 0;
  const double first = Seconds([&] {
    for (int i = 0; i < 1000; ++i) known += box.Uidlknown("new-" + std::to_string(i)) ? 1 : 0;
  });
  const double again = Seconds([&] {
    for (int i = 0; i < 1000; ++i) known += box.Uidlknown("new-" + std::to_string(i)) ? 1 : 0;
  });
  verdict.Check(known == 0 && box.Uidlknown("uidl-77") && box.Uidlknown("uidl-100000"), "UIDL check");
  std::printf("UIDL check, 1,000 new UIDLs against %d stored: %.2f ms the first time (reads every index once), "
              "%.3f ms after that\n",
              kMessages, first * 1e3, again * 1e3);
  return verdict.Status();
}
