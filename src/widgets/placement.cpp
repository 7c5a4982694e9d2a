#include "widgets/placement.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMargins>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "platform/qtext.h"

namespace quill {

void Fittitle(QWidget* dialog) {
  // The title bar's font is the window manager's; the application's bold
  // font is a fair stand-in. Icon and three buttons take about 110 pixels.
  QFont f = QApplication::font();
  f.setBold(true);
  const int needed = QFontMetrics(f).horizontalAdvance(dialog->windowTitle()) + 110;
  dialog->setMinimumWidth(std::max(dialog->minimumWidth(), needed));
}

QMargins Usualframe() { return QMargins(4, 28, 4, 4); }

namespace {
std::string SectionOf(QWidget* w) { return FromQ(w->objectName()); }

// The frame's margins around the client area: left, top, right, bottom as
// the rectangle's coordinates. Before a window of its own was ever shown the
// window manager's frame is unknown; a usual title bar is assumed.
QMargins Framemargins(QWidget* w) {
  if (!w->isWindow()) return {};
  const QRect f = w->frameGeometry(), g = w->geometry();
  if (w->testAttribute(Qt::WA_WState_Created) && f != g)
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
  return Usualframe();
}

// The area a window may take: its screen's available area, or the visible
// part of the work area a child window lives in.
QRect Visiblearea(QWidget* w, QPoint frame_position) {
  if (!w->isWindow()) {
    QWidget* parent = w->parentWidget();
    if (!parent) return QRect(0, 0, 640, 480);
    QRect r = parent->rect();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w))
      if (QMdiArea* mdi = sub->mdiArea()) r = mdi->viewport()->rect();
    if (r.width() < 50 || r.height() < 50) r = QRect(0, 0, std::max(r.width(), 640), std::max(r.height(), 480));
    return r;
  }
  QScreen* sc = QGuiApplication::screenAt(frame_position);
  if (!sc) sc = QGuiApplication::primaryScreen();
  return sc ? sc->availableGeometry() : QRect(0, 0, 1024, 768);
}
}  // namespace

QRect Fitplacement(int left, int top, int width, int height, const QRect& area, const QMargins& frame) {
  const int mx = frame.left() + frame.right(), my = frame.top() + frame.bottom();
  const int maxw = std::max(area.width() - mx, 1), maxh = std::max(area.height() - my, 1);
  width = std::clamp(width, std::min(kMinimumWindowWidth, maxw), maxw);
  height = std::clamp(height, std::min(kMinimumWindowHeight, maxh), maxh);
  left = std::clamp(left, area.left(), area.left() + area.width() - (width + mx));
  top = std::clamp(top, area.top(), area.top() + area.height() - (height + my));
  return QRect(left, top, width, height);
}

void Savewindowplacement(QWidget* w) {
  if (!w || w->objectName().isEmpty()) return;
  // A hidden or minimised window has no placement worth keeping: it would be
  // the size of an icon or nothing at all.
  if (!w->isVisible() || w->isMinimized()) return;
  if (w->width() <= 0 || w->height() <= 0) return;
  TIniFile ini(Paths().Settingsfile, 0600);
  const std::string s = SectionOf(w);
  QPoint pos = w->pos();  // the frame's position
  QSize size = w->size();
  if (w->isMaximized() || w->isFullScreen()) {
    const QRect n = w->normalGeometry();
    const QMargins m = Framemargins(w);
    if (n.isValid()) {
      pos = n.topLeft() - QPoint(m.left(), m.top());
      size = n.size();
    }
  }
  ini.WriteInteger(s, keys::kWidth, size.width());
  ini.WriteInteger(s, keys::kHeight, size.height());
  ini.WriteInteger(s, keys::kLeft, pos.x());
  ini.WriteInteger(s, keys::kTop, pos.y());
}

void Restorewindowplacement(QWidget* w) {
  if (!w || w->objectName().isEmpty()) return;
  TIniFile ini(Paths().Settingsfile, 0600);
  const std::string s = SectionOf(w);
  const QPoint p = w->pos();
  const int left = ini.ReadInteger(s, keys::kLeft, p.x());
  const int top = ini.ReadInteger(s, keys::kTop, p.y());
  const int width = ini.ReadInteger(s, keys::kWidth, w->width());
  const int height = ini.ReadInteger(s, keys::kHeight, w->height());
  const QRect r = Fitplacement(left, top, width, height, Visiblearea(w, QPoint(left, top)), Framemargins(w));
  // A child window restored to a placement is a normal window: maximised it
  // would lose its title bar and ignore the placement.
  if (!w->isWindow() && (w->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
    w->setWindowState(w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
  // move() places the frame, so a stored 0/0 keeps the title bar on the screen.
  w->resize(r.size());
  w->move(r.topLeft());
}

}  // namespace quill
