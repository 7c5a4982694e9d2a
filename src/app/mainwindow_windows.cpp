// The main window's services around the settings dialogs and the small
// text, picture and list windows.
#include <QApplication>
#include <QMdiSubWindow>
#include <algorithm>

#include "app/mainwindow.h"
#include "app/startup.h"
#include "compose/mailroutines.h"
#include "config/miscsettings.h"
#include "config/paths.h"
#include "config/ui/einstellungsdialog.h"
#include "config/ui/sondereinstellungdialog.h"
#include "exchange/filter.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "widgets/dialogs.h"
#include "widgets/listfont.h"
#include "widgets/listwindows.h"
#include "widgets/texteditor.h"
#include "widgets/textwindows.h"

namespace quill {

namespace {

// Opens a window inside the work area; the sub-window goes with it.
void Addchild(QMdiArea* mdi, QWidget* w) {
  // The sub-window is deleted on close, takes the widget's object name and is shown at the
  // widget's own size.
  QMdiSubWindow* sw = mdi->addSubWindow(w);
  sw->setAttribute(Qt::WA_DeleteOnClose);
  sw->setObjectName(w->objectName());
  sw->show();
}

// Caption and input label for one filter list kind. Editfilterlist searches kFilterEditors for the
// kind, and a kind missing from the table opens nothing.
struct TFilterEditor {
  TFilterListKind kind;
  const char* caption;
  const char* label;
};
const TFilterEditor kFilterEditors[] = {
    {TFilterListKind::Betreff, "Betreff Filter", "Mail mit ... in einer Betreffzeile filtern"},
    {TFilterListKind::Absender, "Absender Filter", "Mail mit ... in einer Absenderzeile filtern"},
    {TFilterListKind::Regexp, "Regul\xE4re Ausdr\xFC" "cke als Filter",
     "Regul\xE4ren Ausdruck f\xFCr Filterung eingeben"},
    {TFilterListKind::Body, "Nachrichtentext Filter", "Filter f\xFCr Worte die im Text der Mail vorkommen"},
    {TFilterListKind::PosBetreff, "Positivliste Betreff", "Mail mit ... im Betreff n i c h t filtern"},
    {TFilterListKind::PosAbsender, "Positivliste Absender", "Mail mit ... im Absender n i c h t filtern"},
    {TFilterListKind::PosEmpfaenger, "Positivliste Empf\xE4nger",
     "Mail an folgende Empf\xE4nger n i c h t filtern"},
};

}  // namespace

// Each dialog is created only while no child of its type exists. Einstellungsdialog and
// Sondereinstellungdialog call this on every access and so reuse the same dialogs. The static
// editor hooks are assigned again on each call.
void Tmailprogramm::Createsettingsdialogs() {
  if (!findChild<Teinstellungsdialog*>()) {
    auto* users = new Teinstellungsdialog(this);
    users->Store = [this]() { return store_.get(); };
    // A new active user becomes the sender of the active compose window.
    users->Applyactiveuser = [this]() { Applyactiveuser(); };
  }
  if (!findChild<Tsondereinstellungdialog*>()) {
    TSettingsHost host;
    // State 1 starts the timer unless it is already running, and state 0 stops it. Any other state
    // changes only the interval. An interval of 0 or less keeps the old one. Example: (1, 600000)
    // sets a ten-minute interval and starts a stopped timer.
    host.Fetchtimer = [this](int state, int interval_ms) {
      // Fetch-and-quit is a start-up mode; only always-online follows the dialog.
      AlwaysOnline = Miscsettings().Onlinemode;
      if (interval_ms > 0) abruftimer_.setInterval(interval_ms);
      if (state == 1 && !abruftimer_.isActive()) abruftimer_.start();
      if (state == 0) abruftimer_.stop();
    };
    host.Applytextfont = [this]() { Applytextfont(); };
    host.Applylinewidth = [this]() { Applylinewidth(); };
    host.Openviewers = [this]() { Showviewersettings(); };
    new Tsondereinstellungdialog(host, this);
  }
  // Through the instance, so the hooks outlive no main window.
  Tmaileditform::Newmessagehook() = []() {
    if (Tmailprogramm* m = Tmailprogramm::Instance()) m->Newmessageto("");
  };
  Tmaileditform::Openurlhook() = [](const std::string& url) {
    if (Tmailprogramm* m = Tmailprogramm::Instance()) m->Openlink(nullptr, url);
  };
}

Teinstellungsdialog* Tmailprogramm::Einstellungsdialog() {
  Createsettingsdialogs();
  return findChild<Teinstellungsdialog*>();
}

Tsondereinstellungdialog* Tmailprogramm::Sondereinstellungdialog() {
  Createsettingsdialogs();
  return findChild<Tsondereinstellungdialog*>();
}

// Shown non-modally, raised and activated, so a dialog that is already open comes to the front.
void Tmailprogramm::Showsettingsdialog(bool misc) {
  QDialog* d = misc ? static_cast<QDialog*>(Sondereinstellungdialog())
                    : static_cast<QDialog*>(Einstellungsdialog());
  d->show();
  d->raise();
  d->activateWindow();
}

void Tmailprogramm::Showtextwindow(const std::vector<std::string>& lines, const std::string& filename,
                                   bool fromhtml, const std::string& title) {
  try {
    // With fromhtml the lines are joined, turned from HTML into text, entities decoded and split
    // again. Then they are wrapped at the configured line width. A std::exception from any of
    // these steps or from building the window shows an error box instead.
    std::vector<std::string> text = lines;
    if (fromhtml)
      text = compose::Splittextlines(
          compose::Decodeentities(compose::Htmltotext(compose::Jointextlines(lines))));
    compose::Wrapatblanks(text, Miscsettings().Zeilenbreite);
    auto* w = new Tmaileditform(nullptr);
    w->Setlines(text);
    w->Filename = filename;
    w->setWindowTitle(ToQ(title));
    Addchild(mdi_, w);
  } catch (const std::exception&) {
    Errorbox(this, fromhtml ? "Fehler beim Anzeigen der Nachricht " : "Fehler beim Anzeigen der Datei");
  }
}

void Tmailprogramm::Showfilewindow(const std::string& file, bool fromhtml) {
  auto* w = new Tmaileditform(nullptr);
  // If loading fails, the unused window is deleted and the error box names the file.
  if (!w->Loadfile(file, fromhtml)) {
    delete w;
    Errorbox(this, "Fehler beim Anzeigen von " + file);
    return;
  }
  Addchild(mdi_, w);
}

void Tmailprogramm::Showimagewindow(const std::string& file) {
  auto* w = new Tleeres_Formular(nullptr);
  if (!w->Loadpicture(file)) {
    delete w;
    Errorbox(this, "Bild " + file + " kann nicht angezeigt werden !");
    return;
  }
  // Read before Addchild, while the window still has the size it had after Loadpicture.
  const QSize size = w->size();
  Addchild(mdi_, w);
  // The sub-window's client area takes the picture's size.
  if (auto* sw = qobject_cast<QMdiSubWindow*>(w->parentWidget()))
    sw->resize(sw->size() - sw->widget()->size() + size);
}

// Walks every widget in the application. Only text editors whose "quillListfont" property is true
// get the list font.
void Tmailprogramm::Applytextfont() {
  const QFont f = Listqfont();
  for (QWidget* w : QApplication::allWidgets())
    if (auto* e = qobject_cast<TTexteditor*>(w); e && e->property("quillListfont").toBool())
      e->setFont(f);
}

void Tmailprogramm::Applylinewidth() {
  for (QWidget* w : QApplication::allWidgets())
    if (auto* e = qobject_cast<TTexteditor*>(w); e && e->property("quillLinewidth").toBool())
      e->SetRightmargin(Miscsettings().Zeilenbreite);
}

void Tmailprogramm::Edittextmodules() {
  Tsimpleauswahlform d(this);
  d.setWindowTitle(QStringLiteral("Textbausteine definieren"));
  d.Setitems(Textmodules);
  // Cancelling changes nothing. On accept the list is replaced, sorted and saved, and a failed
  // save keeps the new list in memory.
  if (d.exec() != QDialog::Accepted) return;
  Textmodules = d.Items();
  std::sort(Textmodules.begin(), Textmodules.end());
  if (!Savetextmodules(Paths().Datadirectory, Textmodules))
    Errorbox(this, "Die Textbausteine k\xF6nnen nicht in " + Paths().Datadirectory + kTextModulesFile +
                       " gespeichert werden !");
}

void Tmailprogramm::Showlog(bool sent) {
  std::vector<std::string>& log = sent ? Smtplog : Pop3log;
  // An empty in-memory log is filled from its file in the data directory just for display and
  // emptied again afterwards. A log that already has lines is shown as it is. An unreadable file
  // shows an empty window.
  const bool loaded = log.empty();
  if (loaded) {
    std::string data;
    if (ReadWholeFile(Paths().Datadirectory + (sent ? "smtp.log" : "pop3.log"), data))
      log = compose::Splittextlines(data);
  }
  Showtextwindow(log, "", false, sent ? "Ausgegangene Mails" : "Eingegangene Mails");
  if (loaded) log.clear();
}

void Tmailprogramm::Editfilterlist(TFilterListKind kind) {
  const TFilterEditor* ed = nullptr;
  for (const auto& e : kFilterEditors)
    if (e.kind == kind) ed = &e;
  if (!ed) return;
  Teingabeform d(this);
  d.setWindowTitle(ToQ(ed->caption));
  d.Setlabel(ed->label);
  d.zeilen->setFont(Listqfont());
  d.Setlines(Filterlists().List(kind).Items());
  // Whichever way the dialog closes, the list is replaced by its lines. A failed save names the
  // list's file.
  d.exec();
  if (!Filterlists().ReplaceList(kind, d.Lines()))
    Errorbox(this, "Die Filterliste " + Filterlists().FilePath(kind) + " kann nicht gespeichert werden !");
}

}  // namespace quill
