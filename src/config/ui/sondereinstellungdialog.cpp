/*
 * Shows the miscellaneous options and keeps them live in the process-wide Miscsettings(): each
 * control change writes its value at once, and done writes them all to the settings file. The
 * constructor loads the settings and the list font and fills the controls. It then applies the
 * font and the fetch timer through the TSettingsHost callbacks, so the main window gets this state
 * even if the dialog is never shown. Timer, font, line width and viewers reach the main window
 * only through host_, and empty callbacks are skipped.
 */
#include "config/ui/sondereinstellungdialog.h"

#include <QCheckBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "config/inifile.h"
#include "config/miscsettings.h"
#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/listfont.h"
#include "widgets/placement.h"

namespace quill {

// Empty by default; Fontwaehlen then uses the standard font dialog.
std::function<bool(QWidget*, QFont&)>& Tsondereinstellungdialog::Fonthook() {
  static std::function<bool(QWidget*, QFont&)> hook;
  return hook;
}

Tsondereinstellungdialog::Tsondereinstellungdialog(TSettingsHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)) {
  setObjectName(Utf8("Sondereinstellungdialog"));
  setWindowTitle(Utf8("Sondereinstellungen"));

  zeilenbreite = new QSpinBox(this);
  zeilenbreite->setObjectName(Utf8("zeilenbreite"));
  zeilenbreite->setRange(1, 9999);
  Minutes = new QSpinBox(this);
  Minutes->setObjectName(Utf8("Minutes"));
  Minutes->setRange(0, 9999);  // four digits
  auto box = [this](const char* caption, const char* name) {
    auto* c = new QCheckBox(Utf8(caption), this);
    c->setObjectName(Utf8(name));
    return c;
  };
  online = box("Immer Online (Flatrate)", "online");
  abholenbeenden = box("Abholen und Beenden", "abholenbeenden");
  mailsave = box("Serpates Speichern jeder Mail", "mailsave");
  standardantwort = box("Standardantwort automatisch versenden", "standardantwort");
  dontchangeadr = box("Antwort mit Empfangsadresse", "dontchangeadr");

  auto* font = new QPushButton(Utf8("Font wählen"), this);
  font->setObjectName(Utf8("fontwaehlen"));
  viewerbutton = new QPushButton(Utf8("Viewer Setzen"), this);
  viewerbutton->setObjectName(Utf8("viewersetzen"));
  // Without an Openviewers callback the button stays disabled, and its click handler checks the
  // callback again.
  viewerbutton->setEnabled(static_cast<bool>(host_.Openviewers));
  auto* help = new QPushButton(Utf8("Hilfe"), this);
  help->setObjectName(Utf8("hilfe"));
  auto* ok = new QPushButton(Utf8("OK"), this);
  ok->setObjectName(Utf8("ok"));
  ok->setDefault(true);
  for (QPushButton* b : {font, viewerbutton, help}) b->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(Utf8("Zeilenbreite"), this), 0, 0);
  grid->addWidget(zeilenbreite, 0, 1);
  grid->addWidget(new QLabel(Utf8("Zeichen"), this), 0, 2);
  grid->addWidget(new QLabel(Utf8("Hole Mails alle ..."), this), 1, 0);
  grid->addWidget(Minutes, 1, 1);
  grid->addWidget(new QLabel(Utf8("Minuten wenn Online"), this), 1, 2);
  grid->setColumnStretch(2, 1);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(grid);
  for (QCheckBox* c : {online, abholenbeenden, mailsave, standardantwort, dontchangeadr})
    lay->addWidget(c);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(font);
  buttons->addWidget(viewerbutton);
  buttons->addStretch(1);
  buttons->addWidget(help);
  buttons->addWidget(ok);
  lay->addLayout(buttons);

  // Creation: the options from the settings file.
  Loadmiscsettings();
  Loadlistfont(Paths().Settingsfile);
  const TMiscsettings& m = Miscsettings();
  zeilenbreite->setValue(m.Zeilenbreite);
  Minutes->setValue(m.Abrufinterval);
  online->setChecked(m.Onlinemode);
  abholenbeenden->setChecked(m.Abholenbeenden);
  mailsave->setChecked(m.Zusatzspeichern);
  standardantwort->setChecked(m.Standardantwort);
  dontchangeadr->setChecked(m.Nichtaendern);

  // The controls are the program's current settings.
  connect(zeilenbreite, &QSpinBox::valueChanged, this, [](int v) { Miscsettings().Zeilenbreite = v; });
  connect(abholenbeenden, &QCheckBox::toggled, this, [](bool v) { Miscsettings().Abholenbeenden = v; });
  connect(mailsave, &QCheckBox::toggled, this, [](bool v) { Miscsettings().Zusatzspeichern = v; });
  connect(standardantwort, &QCheckBox::toggled, this, [](bool v) { Miscsettings().Standardantwort = v; });
  connect(dontchangeadr, &QCheckBox::toggled, this, [](bool v) { Miscsettings().Nichtaendern = v; });
  // online and Minutes do more than store a value: the online box also switches the timer, and the
  // interval is committed only when editing ends.
  connect(online, &QCheckBox::clicked, this, &Tsondereinstellungdialog::onlineClick);
  connect(Minutes, &QSpinBox::editingFinished, this, &Tsondereinstellungdialog::MinutesExit);
  connect(font, &QPushButton::clicked, this, &Tsondereinstellungdialog::Fontwaehlen);
  connect(viewerbutton, &QPushButton::clicked, this, [this]() {
    if (host_.Openviewers) host_.Openviewers();
  });
  connect(help, &QPushButton::clicked, this, []() { Showhelp(300); });
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  if (host_.Applytextfont) host_.Applytextfont();
  // onlineClick sets the timer from the loaded mode. When fetch-and-quit is on, state 1 with 60000
  // ms (one minute) is passed after it.
  onlineClick();
  if (m.Abholenbeenden) Timer(1, 60000);
}

void Tsondereinstellungdialog::Timer(int state, int interval_ms) {
  if (host_.Fetchtimer) host_.Fetchtimer(state, interval_ms);
}

// Example: online checked with 5 minutes asks for state 1 and 300000 ms. A value of 0 is sent as
// 10 minutes (600000 ms) without changing the spin box. Unchecked sends state 0.
void Tsondereinstellungdialog::onlineClick() {
  const bool on = online->isChecked();
  Minutes->setEnabled(on);
  Miscsettings().Onlinemode = on;
  int minutes = Minutes->value();
  if (minutes <= 0) minutes = 10;
  Timer(on ? 1 : 0, minutes * 60000);
}

// State -1 leaves the timer on or off and only changes the interval. An entered 0 is corrected to
// 10 in both the box and Miscsettings().
void Tsondereinstellungdialog::MinutesExit() {
  if (Minutes->value() <= 0) Minutes->setValue(10);
  Miscsettings().Abrufinterval = Minutes->value();
  Timer(-1, Minutes->value() * 60000);
}

// Starts from the current list font, and a cancelled choice changes nothing. Only family and point
// size are kept; a font sized in pixels reports a point size of -1 and keeps the old size.
void Tsondereinstellungdialog::Fontwaehlen() {
  QFont f = Listqfont();
  bool ok = false;
  if (Fonthook()) {
    ok = Fonthook()(this, f);
  } else {
    f = QFontDialog::getFont(&ok, f, this);
  }
  if (!ok) return;
  Listfont().Name = FromQ(f.family());
  if (f.pointSize() > 0) Listfont().Size = f.pointSize();
  if (host_.Applytextfont) host_.Applytextfont();
}

void Tsondereinstellungdialog::showEvent(QShowEvent* e) {
  Restorewindowplacement(this);
  QDialog::showEvent(e);
}

// Runs for every way the dialog closes. The values are taken from the controls once more, since
// Minutes may hold an edit that was not confirmed.
void Tsondereinstellungdialog::done(int r) {
  Savewindowplacement(this);
  if (Minutes->value() <= 0) Minutes->setValue(10);
  TMiscsettings& m = Miscsettings();
  m.Zeilenbreite = zeilenbreite->value();
  m.Abrufinterval = Minutes->value();
  m.Onlinemode = online->isChecked();
  {
    // The TIniFile goes out of scope before Savelistfont works on the same file.
    TIniFile ini(Paths().Settingsfile, 0600);
    m.Write(ini);
  }
  Savelistfont(Paths().Settingsfile);
  // Mode 0600 is set again after both writers, so the settings file stays readable by its owner
  // only.
  SetFileMode(Paths().Settingsfile, 0600);
  // Interval -1 keeps the current interval; only on or off follows the online box.
  Timer(m.Onlinemode ? 1 : 0, -1);
  if (host_.Applylinewidth) host_.Applylinewidth();
  QDialog::done(r);
}

}  // namespace quill
