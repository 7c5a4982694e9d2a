/*
 * Tests the special settings dialog against Host, which records the calls the dialog makes into
 * the main window: the fetch timer, the text font and the line width. Each test starts from a
 * fresh data directory through SettingsFixture, so defaults apply unless the test writes the
 * settings file first. The checks cover the controls, the shared Miscsettings and Listfont
 * records, and what closing writes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QSpinBox>
#include <QTest>

#include "config/inifile.h"
#include "config/miscsettings.h"
#include "config/settingskeys.h"
#include "config/ui/sondereinstellungdialog.h"
#include "platform/qtext.h"
#include "settingsfixture.h"
#include "widgets/listfont.h"

using namespace quill;
using quill::test::SettingsFixture;

namespace {

// The main window's side of the dialog: the fetch timer as a record of calls.
struct Host {
  bool on = false;
  int interval = 600000;
  int fonts = 0;
  int linewidths = 0;
  TSettingsHost Make() {
    TSettingsHost h;
    // A negative state leaves on unchanged and a non-positive ms leaves interval unchanged, so one
    // call may change either value alone.
    h.Fetchtimer = [this](int state, int ms) {
      if (ms > 0) interval = ms;
      if (state >= 0) on = state == 1;
    };
    h.Applytextfont = [this]() { ++fonts; };
    h.Applylinewidth = [this]() { ++linewidths; };
    return h;
  }
};

}  // namespace

TEST(Sondereinstellungdialog, DefaultsWithoutSettingsFile) {
  SettingsFixture f;
  Host host;
  Tsondereinstellungdialog d(host.Make());
  EXPECT_EQ(d.zeilenbreite->value(), 80);
  EXPECT_EQ(d.Minutes->value(), 10);
  EXPECT_FALSE(d.online->isChecked());
  EXPECT_FALSE(d.Minutes->isEnabled());
  EXPECT_FALSE(d.abholenbeenden->isChecked());
  EXPECT_FALSE(d.mailsave->isChecked());
  EXPECT_FALSE(d.standardantwort->isChecked());
  EXPECT_TRUE(d.dontchangeadr->isChecked());
  EXPECT_EQ(Listfont().Name, "Courier New");
  EXPECT_EQ(Listfont().Size, 10);
  EXPECT_FALSE(host.on);
  EXPECT_EQ(host.fonts, 1);  // the font is applied at creation
  EXPECT_EQ(d.windowTitle(), QStringLiteral("Sondereinstellungen"));
  d.show();
  quill::test::Screenshot(&d, "sondereinstellungdialog");
  d.reject();
}

TEST(Sondereinstellungdialog, FetchTimerFollowsAlwaysOnlineAndMinutes) {
  SettingsFixture f;
  Host host;
  Tsondereinstellungdialog d(host.Make());
  d.show();
  d.Minutes->setEnabled(true);
  d.Minutes->setValue(0);
  // A value of zero is refused when the field is left: it falls back to 10, and the timer gets
  // 600000 ms, ten minutes.
  d.MinutesExit();
  EXPECT_EQ(d.Minutes->value(), 10);
  EXPECT_EQ(host.interval, 600000);
  EXPECT_FALSE(host.on);  // leaving the minutes never switches the timer on

  d.Minutes->setValue(5);
  // Ticking always online enables the minutes field and starts the timer at five minutes, 300000
  // ms.
  d.online->click();
  EXPECT_TRUE(d.online->isChecked());
  EXPECT_TRUE(d.Minutes->isEnabled());
  EXPECT_TRUE(host.on);
  EXPECT_EQ(host.interval, 300000);
  EXPECT_TRUE(Miscsettings().Onlinemode);
  d.online->click();
  EXPECT_FALSE(host.on);
  EXPECT_FALSE(d.Minutes->isEnabled());
  d.reject();
}

TEST(Sondereinstellungdialog, FetchAndQuitArmsTheTimerAtCreation) {
  SettingsFixture f;
  {
    // Scoped so that the handle ends before the dialog is constructed.
    TIniFile ini(Paths().Settingsfile);
    ini.WriteBool(keys::kSondereinstellungen, keys::kAbholenbeenden, true);
    ini.WriteInteger(keys::kSondereinstellungen, keys::kAbrufinterval, 7);
  }
  Host host;
  Tsondereinstellungdialog d(host.Make());
  EXPECT_TRUE(host.on);
  // Fetch and quit arms the timer at one minute, 60000 ms, not at the stored seven.
  EXPECT_EQ(host.interval, 60000);
  EXPECT_TRUE(d.abholenbeenden->isChecked());
  EXPECT_FALSE(d.online->isChecked());
}

TEST(Sondereinstellungdialog, ChosenFontAppliesAtOnce) {
  SettingsFixture f;
  Host host;
  Tsondereinstellungdialog d(host.Make());
  // Fonthook returns whether a font was chosen and fills it in, instead of showing a font dialog.
  Tsondereinstellungdialog::Fonthook() = [](QWidget*, QFont& font) {
    font = QFont(QStringLiteral("DejaVu Sans Mono"), 13);
    return true;
  };
  d.Fontwaehlen();
  EXPECT_EQ(Listfont().Name, "DejaVu Sans Mono");
  EXPECT_EQ(Listfont().Size, 13);
  EXPECT_EQ(host.fonts, 2);  // before the dialog is closed
  Tsondereinstellungdialog::Fonthook() = [](QWidget*, QFont&) { return false; };
  d.Fontwaehlen();
  EXPECT_EQ(host.fonts, 2);  // cancelled: nothing changes
  // The hook is static, so it is cleared before the test ends.
  Tsondereinstellungdialog::Fonthook() = nullptr;
  d.reject();
  // The chosen font is written even though the dialog was rejected.
  TIniFile ini(Paths().Settingsfile);
  EXPECT_EQ(ini.ReadString(keys::kSondereinstellungen, keys::kListenfelderfont, ""), "DejaVu Sans Mono");
  EXPECT_EQ(ini.ReadInteger(keys::kSondereinstellungen, keys::kListenfelderfontgroesse, 0), 13);
}

// Closing writes every option, owner-only, applies the line width and leaves
// the timer on exactly when always online is ticked.
TEST(Sondereinstellungdialog, ClosingWritesEveryOption) {
  SettingsFixture f;
  Host host;
  Tsondereinstellungdialog d(host.Make());
  d.show();
  d.zeilenbreite->setValue(72);
  d.Minutes->setValue(15);
  d.mailsave->setChecked(true);
  d.standardantwort->setChecked(true);
  d.dontchangeadr->setChecked(false);
  d.online->setChecked(true);  // ticked without the click handler
  EXPECT_EQ(Miscsettings().Zeilenbreite, 72);  // the controls are the current settings
  // accept reads the checkbox itself, so the timer ends up on even though the click handler never
  // ran; the line width is applied once.
  d.accept();
  EXPECT_TRUE(host.on);
  EXPECT_EQ(host.linewidths, 1);
  TIniFile ini(Paths().Settingsfile);
  const char* s = keys::kSondereinstellungen;
  EXPECT_EQ(ini.ReadInteger(s, keys::kZeilenbreite, 0), 72);
  EXPECT_EQ(ini.ReadInteger(s, keys::kAbrufinterval, 0), 15);
  // Booleans are stored as 1 and 0.
  EXPECT_EQ(ini.ReadString(s, keys::kOnlinemode, ""), "1");
  EXPECT_EQ(ini.ReadString(s, keys::kZusatzspeichern, ""), "1");
  EXPECT_EQ(ini.ReadString(s, keys::kStandardantwort, ""), "1");
  EXPECT_EQ(ini.ReadString(s, keys::kNichtaendern, ""), "0");
  EXPECT_EQ(ini.ReadString(s, keys::kAbholenbeenden, ""), "0");
  struct stat st{};
  ASSERT_EQ(::stat(Paths().Settingsfile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The dialog's width is kept as well, under a section named after the dialog.
  EXPECT_EQ(ini.ReadInteger("Sondereinstellungdialog", "Width", 0), d.width());
}
