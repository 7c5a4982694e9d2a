// The main window's compose services: new mail, mail to an address or a
// mailto link, mail with a given text, replies, forwards, prepared answers,
// files, and the commands over all open compose windows; the mailbox
// window's answer commands and the fetch window's answer to a filtered
// sender.
#include <QAction>
#include <QMdiSubWindow>
#include <QPrinter>

#include "addresses/ui/adressbuch.h"
#include "app/mainwindow.h"
#include "compose/composing.h"
#include "compose/mailroutines.h"
#include "compose/product.h"
#include "compose/ui/mailformular.h"
#include "config/miscsettings.h"
#include "config/paths.h"
#include "config/users.h"
#include "exchange/fetchrun.h"
#include "exchange/sendrun.h"
#include "exchange/ui/fetchwindow.h"
#include "exchange/ui/mailboxwindow.h"
#include "message/codecs.h"
#include "platform/files.h"
#include "platform/qtext.h"
#include "platform/text.h"
#include "store/nmailbox.h"
#include "store/storedtext.h"
#include "widgets/dialogs.h"

namespace quill {

using namespace quill::compose;

namespace {

// The compose windows' view of the main window. Name, address, business card, reply-to and line
// width are read from the active user and the miscellaneous settings at each call, so a change of
// user or settings reaches later calls without rebuilding the host. Store, text modules, status
// and sending go through the main window held by reference.
class TMainComposeHost : public TComposeHost {
 public:
  explicit TMainComposeHost(Tmailprogramm& m) : m_(m) {}
  std::string Settingsdirectory() const override { return Paths().Datadirectory; }
  std::string Ownname() const override { return Activeuser().Name; }
  std::string Ownaddress() const override { return Activeuser().Mailadresse; }
  std::string Visitenkarte() const override { return Activeuser().Visitenkarte; }
  // A new business card name goes into the active user, and the users are saved at once.
  void SetVisitenkarte(const std::string& name) override {
    Activeuser().Visitenkarte = name;
    Saveactiveuser();
  }
  int Zeilenbreite() const override { return Miscsettings().Zeilenbreite; }
  bool Dontchangeadr() const override { return Miscsettings().Nichtaendern; }
  Tnmailbox& Store() override { return m_.Store(); }
  std::string Replyto() const override { return Activeuser().Rueckantwort; }
  // Returns the text module list by value, so the caller gets the list as it stands at this
  // moment.
  std::vector<std::string> Textmodules() const override { return m_.Textmodules; }
  // Busy while Sendmail is running, because Sending is set around its send call. Also busy while a
  // fetch run exists and reports Busy. Without a fetch run only the send flag counts.
  bool Transferbusy() const override { return m_.Sending || (m_.Fetchrunner() && m_.Fetchrunner()->Busy()); }
  // Goes through Sendmail, which returns false while the fetch run or the fetch window does not
  // exist.
  bool Sendnow(const TOutgoing& mail) override { return m_.Sendmail(mail); }
  void Setstatus(int panel, const std::string& text) override { m_.Setstatus(panel, text); }

 private:
  Tmailprogramm& m_;
};

// Quotereply's view of the store and the main window for one message.
class TReplyTarget : public TReplyServices {
 public:
  // Holds the mailbox name and message number, so Markanswered flags exactly that message with
  // "R".
  TReplyTarget(Tmailprogramm& m, std::string mailbox, int number) : m_(m), mailbox_(std::move(mailbox)), n_(number) {}
  void Markanswered() override { m_.Store().SetFlag(mailbox_, n_, 'R'); }
  void Openreply(const TReplySetup& setup) override { window = m_.Openreply(setup); }
  // Set to the window Quotereply opens through Openreply. It stays null when no reply window is
  // opened, and Answerstored returns it as it is.
  Tmailformular* window = nullptr;

 private:
  Tmailprogramm& m_;
  std::string mailbox_;
  int n_;
};

}  // namespace

// The window is created once, as a child of the main window. The settings directory is assigned
// again on every call, so it follows the current data directory.
Tadressbuch* Tmailprogramm::Addressbook() {
  if (!addressbook_) addressbook_ = new Tadressbuch(this);
  addressbook_->Settingsdir = Paths().Datadirectory;
  return addressbook_;
}

// Built on first use and then kept, so its callbacks are fixed at that moment. Fetch, Sendall and
// Cancelsend are assigned only if the fetch window already exists. A host built before
// Createfetchwindow keeps them unassigned for the rest of the run.
TComposeHost& Tmailprogramm::Composehost() {
  if (!composehost_) {
    auto host = std::make_unique<TMainComposeHost>(*this);
    host->Newwindow = [this]() { Newmessage(); };
    host->Openfile = [this]() { Openmailfile(); };
    host->Saveall = [this]() { Saveallopen(); };
    if (fetchwindow_) {
      host->Fetch = [this]() { Fetch(true); };
      host->Sendall = [this]() {
        // Triggers the mailbox window's command with the caption "Ungesendete Mails verschicken".
        // If the mailbox window or that action is missing, nothing happens.
        if (QAction* a = mailboxwindow_ ? mailboxwindow_->Command(Utf8("Ungesendete Mails verschicken")) : nullptr)
          a->trigger();
      };
      host->Cancelsend = [this]() { fetchwindow_->Abbrechenbutclick(); };
    }
    // A function-local static holds one high-resolution printer, made on the first call and shared
    // by every compose window afterwards.
    host->Printer = [this]() {
      static QPrinter* printer = nullptr;
      if (!printer) printer = new QPrinter(QPrinter::HighResolution);
      (void)this;
      return printer;
    };
    host->Printtitle = [this]() { return FromQ(windowTitle()); };
    host->Chooselink = [this]() { return Showlinks(); };
    host->Addressbook = [this]() { Addressbook()->Showbook(Activeuser().Adressbuch); };
    host->Pickaddress = [this](std::string& text) { return Addressbook()->Pick(Activeuser().Adressbuch, text); };
    // Edits the copy list in a modal dialog over the active user's address book file. The list is
    // replaced only when the dialog is accepted, and the return value says whether it was.
    host->Editcopylist = [this](std::vector<std::string>& list) {
      Tbcclistenform w(Paths().Datadirectory + Activeuser().Adressbuch, list, this);
      if (w.exec() != QDialog::Accepted) return false;
      list = w.List();
      return true;
    };
    composehost_ = std::move(host);
  }
  return *composehost_;
}

namespace {

// Completes the window's setup and adds it to the work area as a sub-window that is deleted when
// closed. It is then maximised and the To field gets the focus. Every compose entry point below
// ends here.
Tmailformular* Show(Tmailprogramm& m, Tmailformular* w) {
  w->Finishsetup();
  QMdiSubWindow* sub = m.Mdi()->addSubWindow(w);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setWindowIcon(ProgramIcon());
  sub->showMaximized();
  w->Tofield()->setFocus();
  return w;
}

}  // namespace

Tmailformular* Tmailprogramm::Newmessage() {
  auto* w = new Tmailformular(Composehost());
  w->Setupnew();
  return Show(*this, w);
}

// A mailto link is handed whole to Setupmailto. A text without '@' gives a plain new mail.
// Anything else is split into name and address for the recipient.
Tmailformular* Tmailprogramm::Newmessageto(const std::string& address) {
  if (Ismailto(address)) {
    auto* w = new Tmailformular(Composehost());
    w->Setupmailto(address);
    return Show(*this, w);
  }
  if (address.find('@') == std::string::npos) return Newmessage();
  std::string text = address;
  // A link such as "http://name@host/" names the address after its scheme.
  const size_t scheme = text.find("://");
  if (scheme != std::string::npos && scheme < text.find('@')) {
    text.erase(0, scheme + 3);
    while (!text.empty() && text.back() == '/') text.pop_back();
  }
  const TAddress a = Splitaddress(text);
  auto* w = new Tmailformular(Composehost());
  w->Setupnew(a.Name, a.Address);
  return Show(*this, w);
}

Tmailformular* Tmailprogramm::Newmessagewithtext(const std::string& date, const std::string& title,
                                                 const std::vector<std::string>& lines, const std::string& subject,
                                                 const std::string& to_address, const std::string& to_name,
                                                 const std::string& sender_address, const std::string& sender_name) {
  auto* w = new Tmailformular(Composehost());
  w->Setupwithtext(date, title, lines, subject, to_address, to_name, sender_address, sender_name);
  return Show(*this, w);
}

Tmailformular* Tmailprogramm::Openreply(const TReplySetup& setup) {
  auto* w = new Tmailformular(Composehost());
  w->Setupreply(setup);
  return Show(*this, w);
}

Tmailformular* Tmailprogramm::Openforward(const TForwardSetup& setup) {
  auto* w = new Tmailformular(Composehost());
  w->Setupforward(setup);
  return Show(*this, w);
}

// With no path given the user picks a file, starting in the data directory. Cancelling yields an
// empty path, which opens no window and returns null.
Tmailformular* Tmailprogramm::Openmailfile(const std::string& chosen) {
  std::string path = chosen;
  if (path.empty())
    path = Choosefile(this, false, "E-Mails ausw\xE4hlen", Paths().Datadirectory, "",
                      QString::fromUtf8("E-Mails (*.EML *.eml);;Alle Dateien (*)"));
  if (path.empty()) return nullptr;
  auto* w = new Tmailformular(Composehost());
  w->Loadfile(path);
  return Show(*this, w);
}

Tmailformular* Tmailprogramm::Answerstored(int mailbox, int number) {
  const std::string name = store_->Mailboxname(mailbox);
  // A mailbox with no messages gives null. A number past the end is clamped to the last message,
  // so number 12 in a mailbox of 10 answers message 10.
  const int count = store_->ReadHeader(name).Count;
  if (count <= 0) return nullptr;
  if (number > count) number = count;
  TStoredMessage m;
  const TStoreResult r = store_->Read(name, number, m);
  // A failed read shows its reason and opens no window.
  if (!r.Ok()) {
    Errorbox(this, r.Reason);
    return nullptr;
  }
  // Sent and unsent mail is reopened with its stored subject, To, From and text, unquoted, for
  // editing.
  if (mailbox == kSentbox || mailbox == kUnsentbox) {
    auto* w = new Tmailformular(Composehost());
    w->Setupstored(m.Record.Subject, m.Record.To, m.Record.From, m.Text);
    Show(*this, w);
    // The queued copy leaves the queue; the window asks where it goes when it
    // closes. Only the entry goes: its attachments are the user's own files.
    if (mailbox == kUnsentbox) store_->Delete(name, {number});
    return w;
  }
  // Quotereply works on this copy. The target marks the message "R" and records the window it
  // opens, and that window (possibly null) is returned.
  TLines lines = m.Text;
  TReplyTarget target(*this, name, number);
  Quotereply(lines, m.Record.Subject, m.Record.From, m.Record.To, m.Record.Date, Composehost(), target);
  return target.window;
}

Tmailformular* Tmailprogramm::Preparedanswer(int mailbox, int number) {
  const std::string name = store_->Mailboxname(mailbox);
  TStoredMessage m;
  // The message must exist, meaning a number above 0 that reads successfully, before the user is
  // asked for a file.
  if (number <= 0 || !store_->Read(name, number, m).Ok()) return nullptr;
  const std::string file = Choosefile(this, false, "E-Mails ausw\xE4hlen", Paths().Datadirectory, "",
                                      QString::fromUtf8("E-Mails (*.EML *.eml);;Alle Dateien (*)"));
  if (file.empty()) return nullptr;
  // Only a file whose extension matches ".eml" case-insensitively is accepted as a template.
  if (!SameText(ExtractFileExt(file), ".eml")) {
    Infobox(this, "Nur E-Mails k\xF6nnen als Vorlage dienen");
    return nullptr;
  }
  const TAddress from = Splitaddress(m.Record.From);
  auto* w = new Tmailformular(Composehost());
  w->Setupprepared(file, m.Record.Subject, m.Record.Date, from.Name, from.Address);
  Show(*this, w);
  // The answered flag is set only after the window is shown. A cancelled file choice or a rejected
  // file leaves the flag as it was.
  store_->SetFlag(name, number, 'R');
  return w;
}

// Returns every sub-window of the work area whose widget is a compose window, in the work area's
// list order. All other windows are skipped.
std::vector<Tmailformular*> Tmailprogramm::Composewindows() const {
  std::vector<Tmailformular*> out;
  for (QMdiSubWindow* sw : mdi_->subWindowList())
    if (auto* w = qobject_cast<Tmailformular*>(sw->widget())) out.push_back(w);
  return out;
}

// With no compose window open an error box is shown. Otherwise each open window is sent in turn
// through its own Senden.
void Tmailprogramm::Sendallopen() {
  const auto windows = Composewindows();
  if (windows.empty()) {
    Errorbox(this, "Keine offene Mail im Editor zum Versenden !");
    return;
  }
  for (Tmailformular* w : windows) w->Senden();
}

void Tmailprogramm::Saveallopen() {
  for (Tmailformular* w : Composewindows()) w->Speichern();
}

// Only the active sub-window gets the active user's name and address as sender, and only if it is
// a compose window.
void Tmailprogramm::Applyactiveuser() {
  QMdiSubWindow* sw = mdi_->activeSubWindow();
  if (auto* w = sw ? qobject_cast<Tmailformular*>(sw->widget()) : nullptr)
    w->SetSender(Formataddress(Activeuser().Name, Activeuser().Mailadresse));
}

bool Tmailprogramm::Sendmail(const TOutgoing& mail) {
  // No send happens until both the fetch run and the fetch window exist.
  if (!fetchrun_ || !fetchwindow_) return false;
  Sending = true;
  const bool ok = fetchrun_->Sendnow(mail, *fetchwindow_);
  Sending = false;
  // The SMTP log is copied from the send part after every attempt, successful or not.
  Smtplog = fetchrun_->Sender().Smtplog();
  return ok;
}

void Tmailprogramm::Wirecomposecommands() {
  if (!mailboxwindow_) return;
  // Returns the first selected message. With nothing selected it returns 0, which the answer
  // command takes as "no message" and so opens nothing.
  auto selected = [this]() {
    const std::vector<int> s = mailboxwindow_->mailboxviewer()->Selectedmessages();
    return s.empty() ? 0 : s.front();
  };
  mailboxwindow_->Setcommand(Utf8("Neu"), [this]() { Newmessage(); });
  mailboxwindow_->Setcommand(Utf8("Öffnen"), [this]() { Openmailfile(); });
  auto answer = [this, selected]() {
    if (const int n = selected()) Answerstored(mailboxwindow_->mailboxviewer()->Mailboxnumber(), n);
  };
  mailboxwindow_->Setcommand(Utf8("Mail beantworten"), answer);
  // If the mailbox window has the popup action "Bearbeiten", it is connected to the same answer
  // command and enabled.
  if (auto* edit = mailboxwindow_->findChild<QAction*>(Utf8("popup:Bearbeiten"))) {
    connect(edit, &QAction::triggered, this, answer);
    edit->setEnabled(true);
  }
  if (fetchwindow_)
    fetchwindow_->Onanswer = [this](const TFetchRow& row) {
      // The sender of a filtered mail is asked to send it again.
      const TAddress a = Splitaddress(row.Sender);
      Newmessagewithtext(FormatDateText(NowDateTime()), "R\xFC" "ckantwort",
                         {"Sie schrieben mir eine Mail mit dem Betreff " + row.Subject,
                          "Diese wurde ausgefiltert. Bitte senden Sie mir diese Nachricht erneut zu."},
                         row.Subject, a.Address, a.Name,
                         Activeuser().Mailadresse, Activeuser().Name);
    };
}

}  // namespace quill
