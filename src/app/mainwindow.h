#pragma once
// The main window: a multi-document frame with the main menu, a two-panel
// status bar, the tray icon, the fetch timer and the services other windows
// use. Commands whose windows do not exist yet are present and disabled.
#include <QLabel>
#include <QMainWindow>
#include <QMdiArea>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/startup.h"

class QMenu;

namespace quill {

class Tnmailbox;
class TSingleInstance;
class TFilter;
class Tmailboxformular;
enum class TFilterListKind;
class Teinstellungsdialog;
class Tsondereinstellungdialog;
class TFetchRun;
class Tausgefilterte_Mails;
class Tfiltereinstellungsdialog;
class Tmailformular;
class Tadressbuch;
class TComposeHost;
struct TForwardSetup;
struct TOutgoing;
namespace compose {
struct TReplySetup;
}

class Tmailprogramm : public QMainWindow {
  Q_OBJECT
 public:
  // `instance` may be null (no single-instance guard, as in tests).
  explicit Tmailprogramm(TSingleInstance* instance = nullptr, QWidget* parent = nullptr);
  ~Tmailprogramm() override;

  static Tmailprogramm* Instance();

  QMdiArea* Mdi() const { return mdi_; }
  Tnmailbox& Store() { return *store_; }
  // The mailbox window: a child window, maximised, created right after the
  // main window and living as long as it.
  void Createmailboxwindow();
  Tmailboxformular* Mailboxwindow() const { return mailboxwindow_; }
  // The filter lists, loaded at start and saved whenever they change and at close.
  TFilter& Filterlists() { return *filter_; }

  // Command line, after all windows exist.
  void ProcessCommandLine(const std::vector<std::string>& params);
  bool DebugMode() const { return debug_; }

  // Text modules and in-memory logs.
  std::vector<std::string> Textmodules;
  std::vector<std::string> Pop3log;
  std::vector<std::string> Smtplog;
  bool Sending = false;

  // Fetch timer, as armed by the miscellaneous settings.
  QTimer* abruftimer() { return &abruftimer_; }
  QTimer* starttimer() { return &starttimer_; }
  void Armfetchtimer(bool fetch_and_quit, bool always_online, int minutes);
  void abruftimerTimer();
  // The fetch run, once it exists; without one a tick fetches nothing.
  std::function<void()> Fetchrun;
  // The fetch window (hidden until a manual fetch) and the filter settings;
  // made with the mailbox window, whose fetch commands they serve.
  void Createfetchwindow();
  Tausgefilterte_Mails* Fetchwindow() const { return fetchwindow_; }
  TFetchRun* Fetchrunner() const { return fetchrun_.get(); }
  Tfiltereinstellungsdialog* Filtersettingsdialog();
  // A fetch the user asked for shows the window; a timer fetch stays hidden
  // and tells the tray when new mail came.
  void Fetch(bool manual);
  bool FetchAndQuit = false;
  bool AlwaysOnline = false;

  // Services.
  // Compose windows (mainwindow_compose.cpp). Each opens a new window inside
  // the main window, maximised, and returns it.
  Tmailformular* Newmessage();
  // A text with "@": the recipient (name and address, or a mailto URL with
  // its fields); without "@" a plain new mail.
  Tmailformular* Newmessageto(const std::string& address);
  Tmailformular* Newmessagewithtext(const std::string& date, const std::string& title,
                                    const std::vector<std::string>& lines, const std::string& subject,
                                    const std::string& to_address, const std::string& to_name,
                                    const std::string& sender_address, const std::string& sender_name);
  Tmailformular* Openreply(const compose::TReplySetup& setup);
  Tmailformular* Openforward(const TForwardSetup& setup);
  // A file in a new compose window; with an empty path the user chooses it.
  Tmailformular* Openmailfile(const std::string& path = {});
  // Answers message `number` of mailbox `mailbox`: in the sent and unsent
  // mailboxes the mail is edited again (and leaves the unsent queue), in
  // any other it is quoted for a reply and marked "R".
  Tmailformular* Answerstored(int mailbox, int number);
  // A prepared answer to that message from a saved mail file the user chooses.
  Tmailformular* Preparedanswer(int mailbox, int number);
  std::vector<Tmailformular*> Composewindows() const;
  void Sendallopen();
  void Saveallopen();
  void Applyactiveuser();
  // Sends one mail through the send run (the compose window's "Senden").
  bool Sendmail(const TOutgoing& mail);
  TComposeHost& Composehost();
  // The address book window, made on first use and kept for the whole run.
  Tadressbuch* Addressbook();
  void Openlink(QWidget* source, const std::string& text, bool from_html_window = false);
  void Clearstatus();
  void Setstatus(int panel, const std::string& text);
  std::string Statustext(int panel) const;
  void Deletemailfile();

  // The settings dialogs (created at start, living for the whole run) and
  // the small text, picture and list windows (mainwindow_windows.cpp).
  void Createsettingsdialogs();
  Teinstellungsdialog* Einstellungsdialog();
  Tsondereinstellungdialog* Sondereinstellungdialog();
  // Shows the users dialog, or with `misc` the miscellaneous settings.
  void Showsettingsdialog(bool misc);
  // A plain text window with the lines wrapped at the line width; with
  // fromhtml the text is turned from HTML into plain text first.
  void Showtextwindow(const std::vector<std::string>& lines, const std::string& filename,
                      bool fromhtml, const std::string& title);
  void Showfilewindow(const std::string& file, bool fromhtml);
  void Showimagewindow(const std::string& file);
  // Reading (mainwindow_reader.cpp): message number of the mailbox window's
  // mailbox in a message window, shown or printed; an HTML file in the HTML
  // view (the text window when it cannot be loaded); the viewer settings
  // and the link collection.
  void Createreaderservices();
  void Openmessage(int number, bool print);
  // A reply quoting `text` (a copy) to the message stored as `number` of
  // `mailbox` (0: none), which is marked answered.
  void Answerlines(const std::vector<std::string>& text, const std::string& mailbox, int number,
                   const std::string& subject, const std::string& from, const std::string& to,
                   const std::string& date);
  void Showhtmlwindow(const std::string& file, const std::string& subject, const std::string& from,
                      const std::string& to, const std::string& date, const std::vector<std::string>& files);
  void Showviewersettings();
  std::string Showlinks();
  // The text field font and the line width onto every open editor that
  // follows them (editors with the properties "quillListfont" / "quillLinewidth").
  void Applytextfont();
  void Applylinewidth();
  void Edittextmodules();
  void Showlog(bool sent);
  void Editfilterlist(TFilterListKind kind);
  // Window menu and tray commands.
  void Minimizeall();
  void Hidetotray();
  // True when a tray is running and shows the icon, so hiding can be undone.
  bool Trayusable() const;
  void Closeoutputwindows();
  void Showfromtray();
  QMenu* Traymenu() const { return traymenu_; }

  // Set when the program is told to end (SIGTERM): open mails are kept
  // without asking anybody.
  bool Terminating = false;
  // The parameters most recently handed over by a second copy.
  QStringList LastHandOver;

 signals:
  void handOverReceived(const QStringList& params);
  // The window has closed; the program ends.
  void closed();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void BuildMenus();
  void BuildTray();
  QAction* AddEntry(QMenu* menu, const QString& caption, const QKeySequence& key,
                    std::function<void()> action);
  void OnHandOver(const QStringList& params);

  QMdiArea* mdi_ = nullptr;
  QLabel* panel_[2] = {nullptr, nullptr};
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* traymenu_ = nullptr;
  QTimer abruftimer_;
  QTimer starttimer_;
  TSingleInstance* instance_ = nullptr;
  std::unique_ptr<Tnmailbox> store_;
  std::unique_ptr<TFilter> filter_;
  Tmailboxformular* mailboxwindow_ = nullptr;
  std::unique_ptr<TFetchRun> fetchrun_;
  Tausgefilterte_Mails* fetchwindow_ = nullptr;
  Tfiltereinstellungsdialog* filterdialog_ = nullptr;
  bool debug_ = false;
  std::unique_ptr<TComposeHost> composehost_;
  Tadressbuch* addressbook_ = nullptr;
  void Wirecomposecommands();
};

// The program's own small pictures, drawn here (tray and window icon).
QIcon ProgramIcon();

}  // namespace quill
