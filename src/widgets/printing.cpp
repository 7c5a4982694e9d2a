#include "widgets/printing.h"

#include <QDateTime>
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
    int fit = 1;
    while (fit < rest.size() && fm.horizontalAdvance(rest.left(fit + 1)) <= width) ++fit;
    const int blank = rest.left(fit).lastIndexOf(QLatin1Char(' '));
    const int cut = blank > 0 ? blank + 1 : fit;
    out << rest.left(cut);
    rest = rest.mid(cut);
  }
  out << rest;
  return out;
}

}  // namespace

int Printlines(QPrinter& printer, const std::vector<std::string>& lines, const QFont& font, const std::string& title) {
  QPainter p;
  if (!p.begin(&printer)) return 0;
  const QRectF page = printer.pageLayout().paintRectPixels(printer.resolution());
  const QRectF area(0, 0, page.width(), page.height());
  QFont body = font;
  QFont head = font;
  head.setBold(true);
  QFont small = font;
  small.setPointSizeF(6);
  const QFontMetricsF bm(body, &printer), hm(head, &printer), sm(small, &printer);
  const qreal headheight = hm.lineSpacing() + sm.lineSpacing() + bm.lineSpacing() / 2;
  const qreal footheight = bm.lineSpacing() * 1.5;
  const qreal textheight = area.height() - headheight - footheight;
  const int perpage = std::max(1, static_cast<int>(textheight / bm.lineSpacing()));

  QStringList all;
  for (const auto& l : lines) all << Broken(ToQ(l), bm, area.width());
  const int pages = std::max(1, static_cast<int>((all.size() + perpage - 1) / perpage));
  const QDateTime now = QDateTime::currentDateTime();
  const QString date = now.toString(QStringLiteral("dd.MM.yyyy")), time = now.toString(QStringLiteral("hh:mm:ss"));
  for (int n = 1; n <= pages; ++n) {
    if (n > 1) printer.newPage();
    p.setFont(head);
    qreal y = hm.ascent();
    p.drawText(QPointF(0, y), ToQ(title));
    const QString pagetext = QString::fromUtf8("Seite: %1 von %2").arg(n).arg(pages);
    p.drawText(QPointF(area.width() - hm.horizontalAdvance(pagetext), y), pagetext);
    p.setFont(small);
    y += hm.descent() + sm.ascent();
    p.drawText(QPointF(0, y), QString::fromUtf8("Druckdatum: %1. Zeit: %2").arg(date, time));
    y += sm.descent();
    p.drawLine(QPointF(0, y + 1), QPointF(area.width(), y + 1));
    p.setFont(body);
    y = headheight;
    for (int i = (n - 1) * perpage; i < std::min<int>(all.size(), n * perpage); ++i) {
      p.drawText(QPointF(0, y + bm.ascent()), all[i]);
      y += bm.lineSpacing();
    }
    const QString foot = QStringLiteral("%1/%2").arg(n).arg(pages);
    p.drawText(QPointF((area.width() - bm.horizontalAdvance(foot)) / 2, area.height() - bm.descent()), foot);
  }
  p.end();
  return pages;
}

}  // namespace quill
