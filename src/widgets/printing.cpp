/*
 * Lays lines of text out on pages and draws them, either to a printer or to a preview image.
 * Paintpages does the work for both: it wraps each line to the area's width with Broken, cuts the
 * result into pages of a fixed line count, and draws the header, body and footer of each page.
 * Printlines and Printpreview only supply the device, the paint area and the pages to draw.
 */
#include "widgets/printing.h"

#include <QDateTime>
#include <QImage>
#include <functional>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>

#include "platform/qtext.h"

namespace quill {

namespace {

// Breaks one line into pieces no wider than `width`.
QStringList Broken(const QString& line, const QFontMetricsF& fm, qreal width) {
  QStringList out;
  QString rest = line;
  while (!rest.isEmpty() && fm.horizontalAdvance(rest) > width) {
    // At least one character is taken per piece, even when that character alone is wider than the
    // width, so rest always shrinks and the loop ends.
    int fit = 1;
    while (fit < rest.size() && fm.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
    const int blank = rest.left(fit).lastIndexOf(QLatin1Char(' '));
    // A blank at index 0 is not used, because cutting there would give an empty piece. A blank
    // that is used stays at the end of its piece. For example, "ab cd" with room for four
    // characters gives fit 4, blank 2 and cut 3, so the pieces are "ab " and "cd".
    const int cut = blank > 0 ? blank + 1 : fit;
    out << rest.left(cut);
    rest = rest.mid(cut);
  }
  // The remainder is always added, so an empty line still gives one printed line.
  out << rest;
  return out;
}

}  // namespace

namespace {

// Lays the lines out on pages of `area` (device pixels of `device`) and
// draws page `only` (every page when 0), calling `newpage` between pages.
int Paintpages(QPainter& p, QPaintDevice* device, const QRectF& area, const std::vector<std::string>& lines,
               const QFont& font, const std::string& title, int only, const std::function<void()>& newpage) {
  QFont body = font;
  QFont head = font;
  head.setBold(true);
  QFont small = font;
  small.setPointSizeF(6);
  const QFontMetricsF bm(body, device), hm(head, device), sm(small, device);
  const qreal headheight = hm.lineSpacing() + sm.lineSpacing() + bm.lineSpacing() / 2;
  const qreal footheight = bm.lineSpacing() * 1.5;
  const qreal textheight = area.height() - headheight - footheight;
  // A page holds at least one line even when the header and footer leave no room, so the page
  // count below never divides by zero.
  const int perpage = std::max(1, static_cast<int>(textheight / bm.lineSpacing()));

  QStringList all;
  for (const auto& l : lines) all << Broken(ToQ(l), bm, area.width());
  // The count is rounded up, and an empty text still gives one page with its header and footer.
  const int pages = std::max(1, static_cast<int>((all.size() + perpage - 1) / perpage));
  const QDateTime now = QDateTime::currentDateTime();
  const QString date = now.toString(QStringLiteral("dd.MM.yyyy")), time = now.toString(QStringLiteral("hh:mm:ss"));
  bool first = true;
  for (int n = 1; n <= pages; ++n) {
    if (only && n != only) continue;
    if (!first && newpage) newpage();
    first = false;
    p.setFont(head);
    qreal y = area.top() + hm.ascent();
    p.drawText(QPointF(area.left(), y), ToQ(title));
    const QString pagetext = QString::fromUtf8("Seite: %1 von %2").arg(n).arg(pages);
    p.drawText(QPointF(area.right() - hm.horizontalAdvance(pagetext), y), pagetext);
    p.setFont(small);
    y += hm.descent() + sm.ascent();
    p.drawText(QPointF(area.left(), y), QString::fromUtf8("Druckdatum: %1. Zeit: %2").arg(date, time));
    y += sm.descent();
    p.drawLine(QPointF(area.left(), y + 1), QPointF(area.right(), y + 1));
    p.setFont(body);
    // The body starts a fixed headheight below the top, wherever the header drawing ended.
    y = area.top() + headheight;
    for (int i = (n - 1) * perpage; i < std::min<int>(all.size(), n * perpage); ++i) {
      p.drawText(QPointF(area.left(), y + bm.ascent()), all[i]);
      y += bm.lineSpacing();
    }
    const QString foot = QStringLiteral("%1/%2").arg(n).arg(pages);
    p.drawText(QPointF(area.left() + (area.width() - bm.horizontalAdvance(foot)) / 2, area.bottom() - bm.descent()), foot);
  }
  return pages;
}

}  // namespace

int Printlines(QPrinter& printer, const std::vector<std::string>& lines, const QFont& font, const std::string& title) {
  QPainter p;
  if (!p.begin(&printer)) return 0;
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const int pages = Paintpages(p, &printer, QRectF(0, 0, page.width(), page.height()), lines, font, title, 0,
                               [&printer]() { printer.newPage(); });
  p.end();
  return pages;
}

QImage Printpreview(const std::vector<std::string>& lines, const QFont& font, const std::string& title, int page) {
  // An A4 page at 100 dots per inch with margins of 2 cm.
  QImage image(827, 1169, QImage::Format_RGB32);
  image.setDotsPerMeterX(3937);
  image.setDotsPerMeterY(3937);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setPen(Qt::black);
  const qreal margin = 79;
  Paintpages(p, &image, QRectF(margin, margin, image.width() - 2 * margin, image.height() - 2 * margin), lines, font,
             title, page, {});
  return image;
}

}  // namespace quill
