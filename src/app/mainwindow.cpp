/*
 * The program's main window: a work area of child windows, a two-panel status bar, menus, a tray
 * icon and a fetch timer. The constructor prepares the data directory and settings file, creates
 * the mail store and the filter, builds menus and tray, and arms the timer; main then calls
 * Createmailboxwindow, which creates the fetch window and wires the mailbox window's commands to
 * the fetch run. g_instance lets code without a reference, such as the status line hook, reach the
 * one live window. Closing asks each compose window first, then saves placement and filters, stops
 * the instance listener and emits closed, which main turns into the end of the event loop.
 */
#include "app/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QStatusBar>
#include <QUrl>

#include "about/ui/infodialog.h"
#include "app/singleinstance.h"
#include "compose/mailroutines.h"
#include "compose/product.h"
#include "addresses/ui/adressbuch.h"
#include "compose/ui/mailformular.h"
#include "config/users.h"
#include "message/codecs.h"
#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "config/miscsettings.h"
#include "exchange/fetchrun.h"
#include "exchange/sendrun.h"
#include "exchange/filter.h"
#include "exchange/ui/fetchwindow.h"
#include "exchange/ui/mailboxwindow.h"
#include "widgets/dialogs.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "store/nmailbox.h"
#include "widgets/placement.h"

namespace quill {

namespace {
// Set by the constructor; the destructor clears it only while it still points at that window, so
// Instance returns nullptr before construction and after destruction.
Tmailprogramm* g_instance = nullptr;

// The about window, opened once: a second call brings the open one forward.
// It frees itself when closed.
TInfoDialog* Showinfodialog(QWidget* parent) {
  // findChild searches the parent's children, so an open dialog is reused; after it is closed
  // WA_DeleteOnClose deletes it and the next call builds a new one.
  TInfoDialog* d = parent->findChild<TInfoDialog*>();
  if (!d) {
    d = new TInfoDialog(parent);
    d->setAttribute(Qt::WA_DeleteOnClose);
  }
  d->show();
  d->raise();
  d->activateWindow();
  return d;
}
}  // namespace

// Drawn in code on a transparent 32x32 pixmap; the same icon is used for the main window, each
// child window frame and the tray.
QIcon ProgramIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // An envelope with a quill stroke across it.
  p.setPen(QPen(QColor(40, 60, 110), 2));
  p.setBrush(QColor(245, 240, 220));
  p.drawRect(3, 8, 26, 18);
  p.drawLine(3, 8, 16, 19);
  p.drawLine(29, 8, 16, 19);
  p.setPen(QPen(QColor(150, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(20, 28, 30, 2);
  return QIcon(pm);
}

Tmailprogramm* Tmailprogramm::Instance() { return g_instance; }

Tmailprogramm::Tmailprogramm(TSingleInstance* instance, QWidget* parent)
    : QMainWindow(parent), instance_(instance) {
  g_instance = this;
  setObjectName(Utf8("Mailprogramm"));
  setWindowTitle(Utf8("Quillpost"));
  setWindowIcon(ProgramIcon());
  resize(800, 600);

  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(Utf8("mdi"));
  // The maximised mailbox window stays so when a text window opens; the new
  // window opens in its own placement above it, with its title bar.
  mdi_->setOption(QMdiArea::DontMaximizeSubWindowOnActivation);
  setCentralWidget(mdi_);

  // Exactly two panels, index 0 and 1; Setstatus and Statustext ignore any other index.
  for (int i = 0; i < 2; ++i) {
    panel_[i] = new QLabel(this);
    panel_[i]->setObjectName(QStringLiteral("panel%1").arg(i));
    // The stretch argument is i, so panel 0 gets stretch 0 and panel 1 stretch 1: any extra width
    // goes to the second panel.
    statusBar()->addWidget(panel_[i], i);
  }
  // The second panel never widens the window for a long text.
  panel_[1]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Windows that are not part of the program yet say so here.
  Statusline() = [](const std::string& text) {
    if (Tmailprogramm* m = Tmailprogramm::Instance()) m->Setstatus(0, text);
  };

  // 600000 ms is ten minutes; Armfetchtimer at the end of the constructor replaces this interval
  // with the one computed from the settings.
  abruftimer_.setInterval(600000);
  connect(&abruftimer_, &QTimer::timeout, this, &Tmailprogramm::abruftimerTimer);
  // Started only by ProcessCommandLine when the command line asks for a minimised start; one
  // second later the window goes to the tray, or is minimised if no tray is usable.
  starttimer_.setInterval(1000);
  starttimer_.setSingleShot(true);
  connect(&starttimer_, &QTimer::timeout, this, [this]() {
    starttimer_.stop();
    Hidetotray();
  });

  // The signal is connected before Listen so a hand-over arriving at once already has a receiver.
  if (instance_) {
    connect(instance_, &TSingleInstance::parametersReceived, this, &Tmailprogramm::OnHandOver);
    instance_->Listen();
  }

  // The data files move into their own folder once; from then on the data
  // directory is that folder.
  Movedatafiles(kApplicationTitle);
  // Read only after Movedatafiles, which may change the data directory.
  const std::string datadir = Paths().Datadirectory;
  if (!datadir.empty()) ForceDirectories(datadir);
  // The settings file holds passwords: owner-only, also when it already exists.
  SetFileMode(Paths().Settingsfile, 0600);
  SetFileMode(datadir + "e-mail.usr", 0600);
  {
    // Reading with the default 10 and writing it back makes sure the interval key exists in the
    // file.
    TIniFile ini(Paths().Settingsfile, 0600);
    ini.WriteInteger(keys::kEinstellungen, keys::kZeitinterval,
                     ini.ReadInteger(keys::kEinstellungen, keys::kZeitinterval, 10));
  }
  Textmodules = Loadtextmodules(datadir);

  store_ = std::make_unique<Tnmailbox>();
  store_->LoadMailboxlist(datadir);
  // An empty data directory makes the store use the current directory "./".
  store_->SetMailboxdirectory(datadir.empty() ? std::string("./") : datadir);

  filter_ = std::make_unique<TFilter>(datadir);
  filter_->Settings().Read(TIniFile(Paths().Settingsfile, 0600));
  filter_->Filter_Laden();

  BuildMenus();
  BuildTray();
  Restorewindowplacement(this);

  // What the miscellaneous settings do when they are read at start.
  TIniFile ini(Paths().Settingsfile, 0600);
  // Both flags and the interval come from the miscellaneous settings section; missing keys mean no
  // fetch-and-quit, not always online, ten minutes.
  Armfetchtimer(ini.ReadBool(keys::kSondereinstellungen, keys::kAbholenbeenden, false),
                ini.ReadBool(keys::kSondereinstellungen, keys::kOnlinemode, false),
                ini.ReadInteger(keys::kSondereinstellungen, keys::kAbrufinterval, 10));
  Createsettingsdialogs();
}

Tmailprogramm::~Tmailprogramm() {
  // The child windows go first: the mailbox window compacts through the store
  // and the lists leave the store before it is destroyed.
  delete mdi_;
  mdi_ = nullptr;
  if (g_instance == this) g_instance = nullptr;
}

// An empty key sequence adds no shortcut; a null action leaves the entry disabled. The action is
// returned so callers can change it later.
QAction* Tmailprogramm::AddEntry(QMenu* menu, const QString& caption, const QKeySequence& key,
                                 std::function<void()> action) {
  QAction* a = menu->addAction(caption);
  if (!key.isEmpty()) a->setShortcut(key);
  if (action)
    connect(a, &QAction::triggered, this, [action]() { action(); });
  else
    a->setEnabled(false);  // its window is not part of the program yet
  return a;
}

// A second call does nothing. The mailbox window must exist before Createfetchwindow, which
// registers the fetch commands on it and skips them when it is null.
void Tmailprogramm::Createmailboxwindow() {
  if (mailboxwindow_) return;
  mailboxwindow_ = new Tmailboxformular(*store_, filter_.get(), this);
  QMdiSubWindow* sub = mdi_->addSubWindow(mailboxwindow_);
  sub->setWindowIcon(ProgramIcon());
  sub->showMaximized();
  Createfetchwindow();
  Createreaderservices();
}

void Tmailprogramm::Createfetchwindow() {
  if (fetchwindow_) return;
  // Beforerun reads debug_, the miscellaneous settings and the paths at the moment it is called,
  // not when the fetch window is created.
  TFetchEnvironment env;
  env.Datadirectory = Paths().Datadirectory;
  env.Beforerun = [this](TFetchEnvironment& e) {
    e.Debug = debug_;
    e.Misc = Miscsettings();
    e.Datadirectory = Paths().Datadirectory;
    e.Settingsfile = Paths().Settingsfile;
  };
  fetchrun_ = std::make_unique<TFetchRun>(*store_, *filter_, env);
  // Created without a parent; addSubWindow places it in a frame, which is hidden until a command
  // shows it.
  fetchwindow_ = new Tausgefilterte_Mails(*fetchrun_, *filter_);
  QMdiSubWindow* sub = mdi_->addSubWindow(fetchwindow_);
  sub->setWindowIcon(ProgramIcon());
  sub->hide();
  // At the end of a run the POP3 log is copied out of the run and the summary text goes to the
  // first status panel.
  fetchwindow_->Onrunended = [this](const TFetchSummary& s) {
    Pop3log = fetchrun_->Pop3log();
    panel_[0]->setText(ToQ(s.Text));
  };
  // The timer calls Fetchrun, so timed fetches run with manual false.
  Fetchrun = [this]() { Fetch(false); };
  if (mailboxwindow_) {
    mailboxwindow_->Setcommand(Utf8("Abholen"), [this]() { Fetch(true); });
    mailboxwindow_->Setcommand(Utf8("Abholen abbrechen"), [this]() { fetchwindow_->Abbrechenbutclick(); });
    mailboxwindow_->Setcommand(Utf8("Abzuholende Mail löschen"), [this]() { fetchrun_->Deletecurrent(); });
    mailboxwindow_->Setcommand(Utf8("Ungesendete Mails verschicken"), [this]() {
      if (fetchrun_->Busy()) {
        Errorbox(this, "Noch l\xE4uft ein anderer Transfer !");
        return;
      }
      // The fetch window sits in a hidden frame: showing the widget alone would leave its frame
      // invisible, so the frame is shown first.
      if (QWidget* frame = fetchwindow_->parentWidget()) frame->show();
      fetchwindow_->show();
      fetchrun_->Unsent_Send(*fetchwindow_);
    });
    mailboxwindow_->Setcommand(Utf8("Ausgefilterte Mails ansehen"), [this]() {
      if (QWidget* frame = fetchwindow_->parentWidget()) frame->show();
      fetchwindow_->show();
      fetchwindow_->raise();
    });
  }
  Wirecomposecommands();
  // The tray entry was added disabled in BuildTray and is found here by its caption, so both
  // captions must stay identical.
  if (traymenu_)
    for (QAction* a : traymenu_->actions())
      if (a->text() == Utf8("Mails abrufen")) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, [this]() { Fetch(true); });
      }
}

Tfiltereinstellungsdialog* Tmailprogramm::Filtersettingsdialog() {
  if (!filterdialog_) {
    filterdialog_ = new Tfiltereinstellungsdialog(filter_->Settings(), Paths().Settingsfile, this);
    Restorewindowplacement(filterdialog_);
  }
  return filterdialog_;
}

void Tmailprogramm::Fetch(bool manual) {
  if (!fetchwindow_) return;
  // A timed fetch during a running one is dropped silently; only a manual request shows the
  // message.
  if (fetchrun_->Busy()) {
    // A tick during a run is skipped; the user is told.
    if (manual) Errorbox(this, "Warten Sie bis das Abrufen beendet ist....");
    return;
  }
  const TFetchSummary s = fetchwindow_->Empfangenclick(manual);
  // Only timed fetches notify, and only when some mails passed the filter: Processed 5 and
  // Filtered 5 give no message, Processed 5 and Filtered 3 do.
  if (!manual && tray_ && s.Processed > s.Filtered)
    tray_->showMessage(Utf8("Quillpost"), ToQ(s.Text));
}

void Tmailprogramm::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* settings = bar->addMenu(Utf8("&Einstellungen"));
  AddEntry(settings, Utf8("&Grundeinstellungen"), QKeySequence(Utf8("Ctrl+I")), [this]() { Showsettingsdialog(false); });
  AddEntry(settings, Utf8("&Verschiedene Einstellungen"), {}, [this]() { Showsettingsdialog(true); });
  AddEntry(settings, Utf8("&Filtereinstellungen"), {}, [this]() {
    Tfiltereinstellungsdialog* d = Filtersettingsdialog();
    d->show();
    d->raise();
    d->activateWindow();
  });
  AddEntry(settings, Utf8("E&xterne Viewer"), {}, [this]() { Showviewersettings(); });
  settings->addSeparator();
  const std::pair<const char*, TFilterListKind> filterentries[] = {
      {"&Betreff Filter", TFilterListKind::Betreff},
      {"&Absender Filterliste", TFilterListKind::Absender},
      {"&Regulärer Ausdruck Filter", TFilterListKind::Regexp},
      {"Filter im &Text der Mail", TFilterListKind::Body},
      {"&Positiv Betreff Filter", TFilterListKind::PosBetreff},
      {"Positive Absender&liste", TFilterListKind::PosAbsender},
      {"Positive &Empfängerliste", TFilterListKind::PosEmpfaenger}};
  // kind = kind copies the binding into the lambda, because a structured binding cannot be
  // captured directly in C++17.
  for (const auto& [c, kind] : filterentries)
    AddEntry(settings, Utf8(c), {}, [this, kind = kind]() { Editfilterlist(kind); });

  QMenu* extras = bar->addMenu(Utf8("E&xtras"));
  AddEntry(extras, Utf8("&Adressbuch"), {}, [this]() { Addressbook()->Showbook(Activeuser().Adressbuch); });
  AddEntry(extras, Utf8("&Links"), {}, [this]() { Showlinks(); });
  AddEntry(extras, Utf8("&Textbausteine"), QKeySequence(Utf8("Ctrl+Alt+T")), [this]() { Edittextmodules(); });
  AddEntry(extras, Utf8("Log &gesendete Mails"), QKeySequence(Utf8("Ctrl+Alt+S")), [this]() { Showlog(true); });
  AddEntry(extras, Utf8("Log &empfangene Mails"), QKeySequence(Utf8("Ctrl+Alt+E")), [this]() { Showlog(false); });

  QMenu* win = bar->addMenu(Utf8("&Fenster"));
  AddEntry(win, Utf8("Alle &minimieren"), {}, [this]() { Minimizeall(); });
  AddEntry(win, Utf8("In die Taskleiste &verstecken"), {}, [this]() { Hidetotray(); });
  AddEntry(win, Utf8("Alle Ausgabefenster schliessen"), {}, [this]() { Closeoutputwindows(); });
  AddEntry(win, Utf8("&Nächstes"), {}, [this]() { mdi_->activateNextSubWindow(); });
  AddEntry(win, Utf8("&Vorheriges"), {}, [this]() { mdi_->activatePreviousSubWindow(); });
  QMenu* winlist = win;
  // Rebuilt each time the menu opens: entries tagged "childwindow" are removed, then one separator
  // (only if a child window exists) and one entry per child window are appended.
  connect(win, &QMenu::aboutToShow, this, [this, winlist]() {
    // The open child windows follow the fixed entries.
    for (QAction* a : winlist->actions())
      if (a->property("childwindow").toBool()) winlist->removeAction(a), a->deleteLater();
    const auto subs = mdi_->subWindowList();
    bool first = true;
    for (QMdiSubWindow* sw : subs) {
      if (first) {
        QAction* sep = winlist->addSeparator();
        sep->setProperty("childwindow", true);
        first = false;
      }
      QAction* a = winlist->addAction(sw->windowTitle());
      a->setProperty("childwindow", true);
      connect(a, &QAction::triggered, this, [this, sw]() { mdi_->setActiveSubWindow(sw); });
    }
  });

  QMenu* help = bar->addMenu(Utf8("&Hilfe"));
  AddEntry(help, Utf8("&Hilfe"), QKeySequence(Qt::Key_F1), []() { Showhelp(0); });
  AddEntry(help, Utf8("&Info..."), QKeySequence(Qt::Key_F2), [this]() { Showinfodialog(this); });
  AddEntry(help, Utf8("Mail an &Autor"), {}, [this]() {
    // Opens a compose window prefilled with the greeting, addressed to the maker, with the active
    // user's address and name as sender.
    Newmessagewithtext(FormatDateText(NowDateTime()), "Mail an Autor", compose::Splittextlines(product::kMakergreeting), "Quillpost",
                       product::kMakeraddress, product::kMakername, Activeuser().Mailadresse, Activeuser().Name);
  });
  AddEntry(help, Utf8("&Quillpost Homepage"), {}, []() {
    QDesktopServices::openUrl(QUrl(ToQ(product::kHomepage)));
  });
  AddEntry(help, Utf8("Neue Version holen"), {}, [this]() { Showinfodialog(this)->Neueversionclick(); });
}

// The tray menu is built even without a system tray; "Beenden" closes the main window and so goes
// through closeEvent.
void Tmailprogramm::BuildTray() {
  traymenu_ = new QMenu(this);
  traymenu_->setObjectName(Utf8("traymenu"));
  QAction* fetch = traymenu_->addAction(Utf8("Mails abrufen"));
  fetch->setEnabled(false);  // until the fetch run exists
  connect(traymenu_->addAction(Utf8("Ausgabefenster schließen")), &QAction::triggered, this,
          &Tmailprogramm::Closeoutputwindows);
  connect(traymenu_->addAction(Utf8("Zeigen")), &QAction::triggered, this, &Tmailprogramm::Showfromtray);
  connect(traymenu_->addAction(Utf8("Beenden")), &QAction::triggered, this, &QWidget::close);
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;  // the program runs without one
  tray_ = new QSystemTrayIcon(ProgramIcon(), this);
  tray_->setToolTip(Utf8("Quillpost"));
  tray_->setContextMenu(traymenu_);
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    // A left click brings the program back and opens the tray menu as well.
    if (r == QSystemTrayIcon::Trigger) {
      Showfromtray();
      // Trigger is a single click on the icon; other activation reasons, such as the context menu
      // request, are left to Qt.
      traymenu_->popup(QCursor::pos());
    }
  });
  tray_->show();
}

void Tmailprogramm::ProcessCommandLine(const std::vector<std::string>& params) {
  TCommandLine cl = ParseCommandLine(params);
  if (cl.Minimize) starttimer_.start();
  debug_ = cl.Debug;
  // Each address given on the command line opens its own compose window.
  for (const auto& a : cl.Addresses) Newmessageto(a);
}

void Tmailprogramm::Armfetchtimer(bool fetch_and_quit, bool always_online, int minutes) {
  // The two flags are kept for abruftimerTimer, which decides each tick from them; ArmFetchTimer
  // derives interval and whether the timer runs.
  FetchAndQuit = fetch_and_quit;
  AlwaysOnline = always_online;
  TFetchTimer t = ArmFetchTimer(fetch_and_quit, always_online, minutes);
  abruftimer_.setInterval(t.Interval);
  if (t.Enabled)
    abruftimer_.start();
  else
    abruftimer_.stop();
}

void Tmailprogramm::abruftimerTimer() {
  // The timer is stopped for the tick, so a long fetch is not interrupted by the next timeout; it
  // restarts only when the decision says so, and never after closing.
  abruftimer_.stop();
  TFetchTick t = DecideFetchTick(FetchAndQuit, AlwaysOnline);
  if (t.Fetch && Fetchrun) Fetchrun();
  if (t.Close) {
    close();
    return;
  }
  if (t.RestartTimer) abruftimer_.start();
}

void Tmailprogramm::Openlink(QWidget* source, const std::string& text, bool from_html_window) {
  std::string lower = text;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if ((lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0) && !from_html_window) {
    QDesktopServices::openUrl(QUrl(ToQ(text)));
  } else if (text.find('@') != std::string::npos) {
    Newmessageto(text);
  }
}

void Tmailprogramm::Clearstatus() {
  panel_[0]->clear();
  panel_[1]->clear();
}

void Tmailprogramm::Setstatus(int panel, const std::string& text) {
  if (panel >= 0 && panel < 2) panel_[panel]->setText(ToQ(text));
}

std::string Tmailprogramm::Statustext(int panel) const {
  return panel >= 0 && panel < 2 ? FromQ(panel_[panel]->text()) : std::string();
}

// The file is picked in the data directory, confirmed with a Yes/No question, and the outcome of
// the delete is reported either way; cancelling the picker yields an empty name and ends here.
void Tmailprogramm::Deletemailfile() {
  const QString file = ToQ(Choosefile(this, false, "Mail l\xF6schen", Paths().Datadirectory, "", QString()));
  if (file.isEmpty()) return;
  const QString question = Utf8("Datei : ") + file + Utf8("\r\n wirklich löschen ?");
  if (QMessageBox::question(this, Utf8("Quillpost"), question, QMessageBox::Yes | QMessageBox::No) !=
      QMessageBox::Yes)
    return;
  if (DeleteFile(FromQ(file)))
    QMessageBox::information(this, Utf8("Quillpost"), Utf8("Datei : ") + file + Utf8("\r\n wurde gelöscht !"));
  else
    QMessageBox::critical(this, Utf8("Quillpost"), Utf8("Datei : ") + file + Utf8("\r\n kann nicht gelöscht werden !"));
}

void Tmailprogramm::Minimizeall() {
  // The work area lines the minimised windows up along its bottom edge.
  for (QMdiSubWindow* sw : mdi_->subWindowList())
    if (!sw->isHidden()) sw->showMinimized();  // a hidden window (the fetch window) stays hidden
}

bool Tmailprogramm::Trayusable() const {
  // All three must hold: an icon that exists, that is shown, and a system tray that is still
  // available.
  return tray_ && tray_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

void Tmailprogramm::Hidetotray() {
  // Without a tray to come back from, a hidden program could only be reached
  // by starting it again: it is minimised instead.
  if (!Trayusable()) {
    showMinimized();
    return;
  }
  // Only widgets whose window type is exactly Qt::Window are hidden; dialogs, tool windows and
  // popups have other types and stay as they are.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != this && w->isVisible() && w->windowType() == Qt::Window) w->hide();
  hide();
}

void Tmailprogramm::Showfromtray() {
  // showNormal also undoes a minimised or hidden state, so the same call serves the tray click and
  // a hand-over.
  showNormal();
  raise();
  activateWindow();
}

void Tmailprogramm::Closeoutputwindows() {
  // Message, text, picture and HTML windows mark themselves as output windows.
  for (QMdiSubWindow* sw : mdi_->subWindowList())
    if (sw->widget() && sw->widget()->property("quillOutputWindow").toBool()) sw->close();
}

void Tmailprogramm::OnHandOver(const QStringList& params) {
  // Kept even when empty; handOverReceived is emitted last, after the window has been brought
  // forward.
  LastHandOver = params;
  // The window opens once the hand-over's socket is done with: a message box
  // of the new window runs its own event loop, which must not run inside the
  // socket's notification.
  if (!params.isEmpty()) {
    const std::string first = FromQ(params.first());
    // Only the first parameter is used, as an address; it is copied into the lambda because params
    // does not outlive this call.
    QTimer::singleShot(0, this, [this, first]() { Newmessageto(first); });
  }
  Showfromtray();
  emit handOverReceived(params);
}

void Tmailprogramm::closeEvent(QCloseEvent* e) {
  // An open mail is asked about before the program ends; "Abbrechen" keeps
  // the program running with the mail.
  for (Tmailformular* w : Composewindows()) {
    // Terminating is set by main's signal handler; then each mail is kept for later rather than
    // asking the user.
    if (Terminating) w->Keepforlater();
    QWidget* frame = w->parentWidget();
    // The frame is closed when there is one so the child window goes with its widget; a refused
    // close ignores the event and returns, leaving the remaining compose windows open and nothing
    // saved.
    if (!(frame ? frame->close() : w->close())) {
      e->ignore();
      return;
    }
  }
  Savewindowplacement(this);
  Textmodules.clear();
  filter_->Filter_Speichern();
  if (instance_) instance_->Stop();
  if (tray_) tray_->hide();
  e->accept();
  // main connects this signal queued to QApplication::quit, so the event loop ends after this
  // handler has returned.
  emit closed();
}

void Tmailprogramm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  // Half the width each, but the first panel grows to the width its text
  // needs (the second gives way).
  panel_[0]->setMinimumWidth(width() / 2 - 8);
}

void Tmailprogramm::changeEvent(QEvent* e) {
  QMainWindow::changeEvent(e);
  // Minimizing the program sends it to the tray.
  if (e->type() == QEvent::WindowStateChange && isMinimized() && Trayusable())
    QTimer::singleShot(0, this, [this]() { hide(); });
}

}  // namespace quill
