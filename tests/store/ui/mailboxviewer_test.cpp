/*
 * Tests the list control Nmailboxviewer on a Tnmailbox store in a temporary directory. Fixture
 * appends a given number of messages with rising sizes, different senders and cycled dates, then
 * attaches a viewer to mailbox 1. The tests change the store directly and check that the rows
 * follow, reading the rows back through Messagenumberat and Summary. They also cover sorting by
 * header clicks and by Sortby, status pictures, date keys, size text, and copying or moving to a
 * second viewer on the same store.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <climits>

#include "platform/qtext.h"
#include "qtmain.h"
#include "store/ui/mailboxviewer.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

namespace {

struct Fixture {
  std::string dir = TempDir();
  Tnmailbox box;
  std::unique_ptr<Nmailboxviewer> v;
  explicit Fixture(int messages) {
    OpenStore(box, dir);
    box.SetCurrentmailboxnumber(1);
    // Dates cycle with the message number: 1 is newest, 3 has no valid date, and 4 and 5 are one
    // minute apart. Ascending by date this gives 3, 2, 4, 5, 1.
    const char* dates[] = {"03.01.2026 10:00", "01.01.2026 10:00", "kein Datum", "02.01.2026 09:59",
                           "02.01.2026 10:00"};
    for (int i = 1; i <= messages; ++i) {
      // Message i has i lines, so sorting by size ascending gives 1 to 5.
      box.Msg_Text = std::vector<std::string>(static_cast<size_t>(i), "line");  // size grows with i
      box.Msg_Subject = "subject " + std::to_string(i);
      // Senders are 'a' + (i * 3) % 5: message 1 gets d, then b, e, c, and message 5 gets a.
      box.Msg_From = std::string(1, static_cast<char>('a' + (i * 3) % 5));
      box.Msg_To = "to";
      box.Msg_Date = dates[(i - 1) % 5];
      box.Msg_Flag = 'U';
      // Only message 2 has attachments, which shows in its status picture.
      box.Msg_Attachstart = i == 2 ? 10 : 0;
      box.Appendmessage();
    }
    v = std::make_unique<Nmailboxviewer>();
    v->resize(700, 300);
    v->SetMailbox(&box);
    v->SetMailboxnumber(1);
  }
  ~Fixture() { v.reset(); }  // the control leaves the store before the store goes
  std::vector<int> Numbers() const {
    std::vector<int> out;
    for (int r = 0; r < v->Count(); ++r) out.push_back(v->Messagenumberat(r));
    return out;
  }
  std::vector<std::string> Subjects() const {
    std::vector<std::string> out;
    for (int r = 0; r < v->Count(); ++r) out.emplace_back(v->Summary(v->Messagenumberat(r)).Subject());
    return out;
  }
  QImage Picture(int row) const {
    // Column 0's decoration holds the status picture; a null variant gives a null image.
    QVariant d = v->Listbox()->model()->index(row, 0).data(Qt::DecorationRole);
    return d.isNull() ? QImage() : d.value<QPixmap>().toImage();
  }
};

}  // namespace

TEST(MailboxViewer, NewestFirstAndFollowsAppends) {
  Fixture f(3);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{3, 2, 1}));
  QSignalSpy change(f.v.get(), &Nmailboxviewer::OnChange);
  Append(f.box, {"new"}, "subject 4");
  EXPECT_EQ(f.v->Count(), 4);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{3, 2, 1, 4}));  // at position n until the next reload
  // A single append in the store emits exactly one OnChange.
  EXPECT_EQ(change.count(), 1);
  f.v->Reload();
  EXPECT_EQ(f.Numbers(), (std::vector<int>{4, 3, 2, 1}));
}

TEST(MailboxViewer, DeletesRenumberTheRows) {
  Fixture f(5);
  // Without newest-on-top, rows run by ascending message number.
  f.v->SetNewmessagetop(false);
  f.box.SetCurrentmailboxnumber(1);
  f.box.SetMsg_Number(2);
  // Deleting message 2 in the store renumbers 3, 4 and 5 to 2, 3 and 4, and the viewer follows
  // without a reload.
  f.box.Deletemessage();
  EXPECT_EQ(f.Numbers(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(f.Subjects(), (std::vector<std::string>{"subject 1", "subject 3", "subject 4", "subject 5"}));
  f.v->SetSelected(0, true);
  // After the renumbering, rows 0 and 2 hold subjects 1 and 4, which are the ones deleted.
  f.v->SetSelected(2, true);
  f.v->Deleteselected();
  EXPECT_EQ(f.Subjects(), (std::vector<std::string>{"subject 3", "subject 5"}));
  EXPECT_EQ(f.box.ReadHeader("in").Count, 2);
}

TEST(MailboxViewer, FlagChangeRepaintsAndPicturesFollowTheLetter) {
  Fixture f(2);
  f.v->SetNewmessagetop(false);
  EXPECT_EQ(f.Picture(1), Statuspicture('U', true).toImage());  // message 2 has attachments
  f.box.SetMsg_Number(1);
  // A flag change made in the store repaints the row with the new picture.
  f.box.Setmessageflag('R');
  EXPECT_EQ(f.Picture(0), Statuspicture('R', false).toImage());
  EXPECT_EQ(Statuspicture('r', false).toImage(), Statuspicture('R', false).toImage());
  f.box.Setmessageflag('x');
  EXPECT_TRUE(f.Picture(0).isNull());  // an unknown letter shows no picture
  // Each of these seven letters has a picture.
  for (char c : std::string("UVRQOEA")) EXPECT_FALSE(Statuspicture(c, false).isNull()) << c;
}

TEST(MailboxViewer, EmptyingClearsTheList) {
  Fixture f(3);
  QSignalSpy change(f.v.get(), &Nmailboxviewer::OnChange);
  f.box.Emptymailbox(1);
  EXPECT_EQ(f.v->Count(), 0);
  EXPECT_EQ(change.count(), 1);
}

TEST(MailboxViewer, SortingByHeaderClicks) {
  Fixture f(5);
  f.v->show();
  // With six columns of 100 pixels, column c covers x from (c - 1) * 100 to c * 100 - 1, so x =
  // 350 lies in column 4 and x = 250 in column 3.
  for (int c = 1; c <= 6; ++c) f.v->SetColumnwidth(c, 100);
  QWidget* hv = f.v->Header()->viewport();
  const QPoint size_caption(350, 5);  // column 4
  QTest::mouseClick(hv, Qt::LeftButton, Qt::NoModifier, size_caption);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{1, 2, 3, 4, 5}));  // smallest first
  // A left click sorts ascending and a right click descending.
  QTest::mouseClick(hv, Qt::RightButton, Qt::NoModifier, size_caption);
  EXPECT_EQ(f.Numbers(), (std::vector<int>{5, 4, 3, 2, 1}));
  // Pressed in column 3 but released in column 5, so no sort happens.
  QTest::mousePress(hv, Qt::LeftButton, Qt::NoModifier, QPoint(250, 5));  // released elsewhere: no sort
  QTest::mouseRelease(hv, Qt::LeftButton, Qt::NoModifier, QPoint(450, 5));
  EXPECT_EQ(f.Numbers(), (std::vector<int>{5, 4, 3, 2, 1}));
  QTest::mouseClick(hv, Qt::MiddleButton, Qt::NoModifier, QPoint(250, 5));
  EXPECT_EQ(f.Numbers(), (std::vector<int>{5, 4, 3, 2, 1}));
  QTest::mouseClick(hv, Qt::LeftButton, Qt::NoModifier, QPoint(250, 5));  // date; no valid date comes first
  EXPECT_EQ(f.Numbers(), (std::vector<int>{3, 2, 4, 5, 1}));
  // x = 690 lies past every column, and the click reuses the column clicked last, the date:
  // right-clicking gives the date order in reverse.
  QTest::mouseClick(hv, Qt::RightButton, Qt::NoModifier, QPoint(690, 5));  // right of all: last column again
  EXPECT_EQ(f.Numbers(), (std::vector<int>{1, 5, 4, 2, 3}));
  // The senders d, b, e, c and a are all different here, so the sort gives 5, 2, 4, 1, 3.
  f.v->Sortby(2, false);  // sender, equal senders keep their order
  std::vector<std::string> from;
  for (int n : f.Numbers()) from.emplace_back(f.v->Summary(n).From());
  EXPECT_TRUE(std::is_sorted(from.begin(), from.end()));
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  f.v->grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/mailboxviewer.png"));
}

TEST(MailboxViewer, DateKeys) {
  // Keys order by date and time, and an added seconds field makes a later key. Empty, text-only,
  // out-of-range or single-digit-day strings give INT64_MIN, so they sort before every valid date.
  EXPECT_LT(Datesortkey("31.12.2025 23:59"), Datesortkey("01.01.2026 00:00"));
  EXPECT_LT(Datesortkey("01.01.2026 00:00"), Datesortkey("01.01.2026 00:00:01"));
  for (const char* bad : {"", "kein Datum", "32.01.2026 10:00", "01.13.2026 10:00", "1.1.2026 10:00"})
    EXPECT_EQ(Datesortkey(bad), INT64_MIN) << bad;
}

TEST(MailboxViewer, CopyAndMoveSelected) {
  Fixture f(4);
  f.v->SetNewmessagetop(false);
  Nmailboxviewer trash;
  trash.SetMailbox(&f.box);
  trash.SetMailboxnumber(3);
  f.v->SetSelected(1, true);
  f.v->SetSelected(3, true);
  // With true, rows 1 and 3 (subjects 2 and 4) move to mailbox 3, and the second viewer on that
  // mailbox picks them up as messages 1 and 2.
  f.v->Copyselected(3, true);
  EXPECT_EQ(f.Subjects(), (std::vector<std::string>{"subject 1", "subject 3"}));
  ASSERT_EQ(trash.Count(), 2);
  EXPECT_EQ(trash.Summary(1).Subject(), "subject 2");
  EXPECT_EQ(trash.Summary(2).Subject(), "subject 4");
  f.v->Selectall();
  // With false, the two remaining messages are copied and stay in the source.
  f.v->Copyselected(3, false);
  EXPECT_EQ(trash.Count(), 4);
  EXPECT_EQ(f.v->Count(), 2);
}

TEST(MailboxViewer, HundredThousandMessagesOpenAndSortByEveryColumn) {
  std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  std::vector<TStoredMessage> all(100000);
  for (int i = 1; i <= 100000; ++i) {
    TStoredMessage& m = all[static_cast<size_t>(i - 1)];
    m.Text = {"x"};
    // 7919 shares no factor with 100000, so i * 7919 % 100000 runs over every value once; i =
    // 100000 gives s0.
    m.Record.Subject = "s" + std::to_string((i * 7919) % 100000);
    m.Record.From = "f" + std::to_string(i % 977);
    m.Record.Date = "0" + std::to_string(1 + i % 9) + ".01.2026 10:00";
    m.Record.Flag = "UVRQ"[i % 4];
  }
  ASSERT_TRUE(box.Append("in", all).Ok());
  Nmailboxviewer v;
  v.SetMailbox(&box);
  v.SetMailboxnumber(1);
  ASSERT_EQ(v.Count(), 100000);
  for (int c = 1; c <= 6; ++c) {
    for (bool desc : {false, true}) {
      v.Sortby(c, desc);
      // Every number from 1 to the count must appear exactly once, which proves each sort is a
      // permutation of the messages.
      std::vector<int> seen(v.Count() + 1, 0);
      for (int r = 0; r < v.Count(); ++r) ++seen[static_cast<size_t>(v.Messagenumberat(r))];
      EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), 100000) << c;
    }
  }
  v.Sortby(5, false);
  // "s0" is the smallest subject string, since it is the shortest and uses the lowest digit.
  EXPECT_EQ(v.Summary(v.Messagenumberat(0)).Subject(), "s0");
}

// Sizes show in units that fit their column, whatever the font; the column
// still sorts by bytes.
TEST(MailboxViewer, SizesShowInUnitsAndFitTheirColumn) {
  // kB values round up in units of 1024 (1000 and 1024 give 1 kB, 1025 gives 2 kB). MB shows one
  // decimal with a comma, and whole numbers at 150 MB and above; 2147483647 bytes is 2047.99 MB,
  // shown as 2048.
  const struct {
    int64_t bytes;
    const char* shown;
  } cases[] = {{0, "0 B"},          {999, "999 B"},        {1000, "1 kB"},           {1024, "1 kB"},
               {1025, "2 kB"},      {1130000, "1,1 MB"},   {1048576, "1,0 MB"},      {99 * 1048576, "99,0 MB"},
               {150LL * 1048576, "150 MB"}, {2147483647LL, "2048 MB"}};
  for (const auto& c : cases) EXPECT_EQ(Sizetext(c.bytes), c.shown) << c.bytes;

  std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  for (int lines : {1, 40000, 400000}) {  // about 8 B, 240 kB, 2.4 MB
    TStoredMessage m;
    m.Text.assign(static_cast<size_t>(lines), "12345");
    m.Record.Subject = std::to_string(lines);
    ASSERT_TRUE(box.Append("in", m.Record, m.Text).Ok());
  }
  Nmailboxviewer v;
  v.resize(400, 200);
  v.SetMailbox(&box);
  v.SetMailboxnumber(1);
  // A 10-pixel width is asked for, yet the check below requires every shown size plus 4 pixels to
  // fit Columnwidth(4), so the viewer widens the column.
  v.SetColumnwidth(4, 10);  // as a narrow window asks for
  v.show();
  QAbstractItemModel* model = v.Listbox()->model();
  const QFontMetrics fm(v.Listbox()->font());
  for (int r = 0; r < v.Count(); ++r) {
    const QString shown = model->index(r, 3).data().toString();
    EXPECT_LE(fm.horizontalAdvance(shown) + 4, v.Columnwidth(4)) << FromQ(shown);
  }
  // Size descending puts the 400000-line message first, and its size shows in MB.
  v.Sortby(4, true);
  EXPECT_EQ(v.Summary(v.Messagenumberat(0)).Subject(), "400000");
  EXPECT_TRUE(model->index(0, 3).data().toString().endsWith(QStringLiteral(" MB")));
  QDir().mkpath(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots"));
  v.grab().save(QStringLiteral(QUILLPOST_BUILD_DIR "/screenshots/mailboxviewer-sizes.png"));
}
