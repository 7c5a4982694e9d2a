/*
 * Keeps one list font for the whole process in a function-local static, so every caller of
 * Listfont sees and changes the same name and size. Loadlistfont fills it from the settings file,
 * Savelistfont writes it back, and Listqfont turns it into a QFont for the widgets.
 */
#include "widgets/listfont.h"

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "platform/qtext.h"

namespace quill {

TListfont& Listfont() {
  static TListfont font;
  return font;
}

void Loadlistfont(const std::string& settingsfile) {
  const TIniFile ini(settingsfile);
  TListfont& f = Listfont();
  f.Name = ini.ReadString(keys::kSondereinstellungen, keys::kListenfelderfont, "Courier New");
  f.Size = ini.ReadInteger(keys::kSondereinstellungen, keys::kListenfelderfontgroesse, 10);
}

bool Savelistfont(const std::string& settingsfile) {
  TIniFile ini(settingsfile);
  const TListfont& f = Listfont();
  const bool name = ini.WriteString(keys::kSondereinstellungen, keys::kListenfelderfont, f.Name);
  const bool size =
      ini.WriteInteger(keys::kSondereinstellungen, keys::kListenfelderfontgroesse, f.Size);
  // Both keys are written even when the first write fails; the result is false if either write
  // failed.
  return name && size;
}

QFont Listqfont() {
  const TListfont& f = Listfont();
  QFont font(ToQ(f.Name));
  font.setPointSize(f.Size > 0 ? f.Size : 10);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}

}  // namespace quill
