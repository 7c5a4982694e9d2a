#include "widgets/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "platform/qtext.h"

namespace quill {

namespace {
std::string SectionOf(QWidget* w) { return FromQ(w->objectName()); }
}  // namespace

void Savewindowplacement(QWidget* w) {
  if (!w || w->objectName().isEmpty()) return;
  TIniFile ini(Paths().Settingsfile, 0600);
  const std::string s = SectionOf(w);
  const QRect g = w->isMaximized() || w->isMinimized() ? w->normalGeometry() : w->geometry();
  ini.WriteInteger(s, keys::kWidth, g.width());
  ini.WriteInteger(s, keys::kHeight, g.height());
  ini.WriteInteger(s, keys::kLeft, g.x());
  ini.WriteInteger(s, keys::kTop, g.y());
}

void Restorewindowplacement(QWidget* w) {
  if (!w || w->objectName().isEmpty()) return;
  TIniFile ini(Paths().Settingsfile, 0600);
  const std::string s = SectionOf(w);
  QSize screen(1024, 768);
  if (QScreen* sc = QGuiApplication::primaryScreen()) screen = sc->availableGeometry().size();
  const QRect g = w->geometry();
  TPlacement p{ini.ReadInteger(s, keys::kLeft, g.x()), ini.ReadInteger(s, keys::kTop, g.y()),
               ini.ReadInteger(s, keys::kWidth, g.width()), ini.ReadInteger(s, keys::kHeight, g.height())};
  p = ClampPlacement(p, screen.width(), screen.height());
  w->setGeometry(p.Left, p.Top, p.Width, p.Height);
}

}  // namespace quill
