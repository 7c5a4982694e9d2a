// The main window's services for reading: the message window opened from
// the mailbox window, the HTML view, the attachments' viewers, the viewer
// settings and the link collection.
#include <QMdiSubWindow>

#include "app/mainwindow.h"
#include "compose/mailroutines.h"
#include "compose/shell.h"
#include "compose/ui/mailformular.h"
#include "config/paths.h"
#include "config/users.h"
#include "addresses/ui/adressbuch.h"
#include "exchange/ui/mailboxwindow.h"
#include "platform/qtext.h"
#include "reader/ui/htmlview.h"
#include "reader/ui/linkauswahl.h"
#include "reader/ui/nachrichtenfenster.h"
#include "reader/ui/openattachment.h"
#include "store/nmailbox.h"
#include "store/storedtext.h"
#include "widgets/dialogs.h"

namespace quill {

namespace {

// Adds the window as a sub-window that is deleted on close and takes the widget's object name.
// Unlike compose windows, it is shown at its own size rather than maximised.
void Addreaderchild(QMdiArea* mdi, QWidget* w) {
  QMdiSubWindow* sw = mdi->addSubWindow(w);
  sw->setAttribute(Qt::WA_DeleteOnClose);
  sw->setObjectName(w->objectName());
  sw->show();
}

// The attachment directory of the account a stored message was fetched for
// (its To holds that address), else the active user's.
std::string Attachmentdirfor(const TIndexRecord& r) {
  // Loads the user list from disk on each call and looks up the address from the record's To. An
  // unknown address, or an account without its own attachment directory, falls back to the active
  // user's directory.
  const std::vector<TUser> users = Loadusers(Paths().Datadirectory);
  const int i = Finduser(users, Recordaddress(r.To));
  if (i >= 0 && !users[static_cast<size_t>(i)].Attachmentdir.empty())
    return users[static_cast<size_t>(i)].Attachmentdir;
  return Activeuser().Attachmentdir;
}

// Quotereply's view of the store and the main window for a message shown
// in a reading window.
class TReadreply : public compose::TReplyServices {
 public:
  TReadreply(Tmailprogramm& m, std::string mailbox, int number) : m_(m), mailbox_(std::move(mailbox)), n_(number) {}
  // Number 0 stands for text not tied to a stored message, and then nothing is marked. Otherwise
  // the message gets the replied flag.
  void Markanswered() override {
    if (n_ > 0) m_.Store().SetFlag(mailbox_, n_, kFlagReplied);
  }
  // The reply window is opened but not kept.
  void Openreply(const compose::TReplySetup& setup) override { m_.Openreply(setup); }

 private:
  Tmailprogramm& m_;
  std::string mailbox_;
  int n_;
};

}  // namespace

void Tmailprogramm::Answerlines(const std::vector<std::string>& text, const std::string& mailbox, int number,
                                const std::string& subject, const std::string& from, const std::string& to,
                                const std::string& date) {
  compose::TLines lines = text;  // Quotereply works on its own copy
  TReadreply target(*this, mailbox, number);
  // The host is built on first use if no compose window has been opened yet.
  compose::Quotereply(lines, subject, from, to, date, Composehost(), target);
}

// Fills the shared viewer host with the main window's text, picture, HTML and status services. The
// static URL, new-mail and answer hooks reach the main window through Instance() at call time, so
// they do nothing while no main window exists. The mailbox window's open, view and print commands
// are wired only if that window already exists.
void Tmailprogramm::Createreaderservices() {
  reader::TViewerhost& h = reader::Viewerhost();
  h.Settingsdirectory = Paths().Datadirectory;
  h.Showtext = [this](const std::string& f) { Showfilewindow(f, false); };
  h.Showpicture = [this](const std::string& f) { Showimagewindow(f); };
  h.Showhtml = [this](const std::string& f, const reader::THtmlmessage& m) {
    Showhtmlwindow(f, m.Subject, m.From, m.To, m.Date, m.Files);
  };
  h.Status = [this](const std::string& t) { Setstatus(0, t); };
  auto url = [](const std::string& u) {
    if (Tmailprogramm* m = Tmailprogramm::Instance()) m->Openlink(nullptr, u);
  };
  auto mail = [](const std::string& a) {
    if (Tmailprogramm* m = Tmailprogramm::Instance()) m->Newmessageto(a);
  };
  reader::Thtmlviewform::Openurlhook() = url;
  reader::Thtmlviewform::Newmessagehook() = mail;
  reader::Thtmlviewform::Answerhook() = [](const std::vector<std::string>& lines, const reader::THtmlmessage& m) {
    if (Tmailprogramm* w = Tmailprogramm::Instance())
      w->Answerlines(lines, m.Mailbox, m.Number, m.Subject, m.From, m.To, m.Date);
  };
  reader::Tnachrichtenfenster::Openurlhook() = url;
  reader::Tnachrichtenfenster::Newmessagehook() = mail;
  if (!mailboxwindow_) return;
  mailboxwindow_->Openmessage = [this](int n, bool print) { Openmessage(n, print); };
  mailboxwindow_->Setcommand(Utf8("Mail ansehen"), [this]() {
    // Chosenmessage returns 0 when no message is chosen, and then nothing is opened.
    if (int n = mailboxwindow_->Chosenmessage()) Openmessage(n, false);
  });
  mailboxwindow_->Setcommand(Utf8("Drucken"), [this]() {
    if (int n = mailboxwindow_->Chosenmessage()) Openmessage(n, true);
  });
}

void Tmailprogramm::Openmessage(int number, bool print) {
  if (!mailboxwindow_) return;
  // The mailbox is the one the mailbox window shows right now. A failed read returns without any
  // message.
  const std::string box = store_->Mailboxname(mailboxwindow_->mailboxviewer()->Mailboxnumber());
  TStoredMessage m;
  if (!store_->Read(box, number, m).Ok()) return;
  const TIndexRecord& r = m.Record;
  auto* w = new reader::Tnachrichtenfenster(nullptr);
  w->Setmessage(r.From, r.To, r.Subject, r.Date, r.Size, m.Text);
  // Only the files the fetch run saved for this message, inside the
  // account's attachment directory, are opened.
  const std::string dir = Attachmentdirfor(r);
  reader::THtmlmessage hm{r.Subject, r.From, r.To, r.Date,
                          Trustedattachmentfiles(m.Text, r.Attachstart, r.Flag, dir)};
  hm.Mailbox = box;
  hm.Number = number;
  w->Attachments = hm.Files;
  // The mailbox, number and record are captured by value, so answering still targets this message
  // after the mailbox window has moved on.
  w->Answerhook = [this, box, number, r](const std::vector<std::string>& text) {
    Answerlines(text, box, number, r.Subject, r.From, r.To, r.Date);
  };
  w->Forwardhook = [this](const reader::Tnachrichtenfenster::TForward& f) {
    TForwardSetup s;
    s.Caption = f.Caption;
    s.Subject = f.Subject;
    s.To = f.To;
    s.Body = f.Body;
    s.Attachments = f.Attachments;  // the sender stays the user's own
    Openforward(s);
  };
  // The address book of the account the message was sent to.
  w->Pickrecipient = [this, to = r.To](std::string& recipient) {
    Addressbook()->Pick(Addressbookforaddress(Loadusers(Paths().Datadirectory), to), recipient);
  };
  // Taken once, when the window opens, so the prepared answer still reads this message if the
  // mailbox window later shows another mailbox.
  const int boxnumber = mailboxwindow_->mailboxviewer()->Mailboxnumber();
  w->Preparedhook = [this, boxnumber, number]() { Preparedanswer(boxnumber, number); };
  // Every trusted attachment is handed to its viewer as soon as the message opens, with the name
  // cut to at most 255 characters. A result below 32 is reported in the status bar.
  for (const auto& f : hm.Files)
    if (reader::Openattachment(f.substr(0, 255), "", dir, compose::kShowNormal, hm, this) < 32)
      Setstatus(0, "Kein externer Viewer gefunden");
  // SetFlag is called with the read flag for any other flag value, and skipped when the message is
  // already marked read.
  if (r.Flag != kFlagRead) store_->SetFlag(box, number, kFlagRead);
  // When printing, the window is printed and deleted without being shown. The read flag has
  // already been set by then.
  if (print) {
    w->Drucken();
    delete w;
    return;
  }
  Addreaderchild(mdi_, w);
}

void Tmailprogramm::Showhtmlwindow(const std::string& file, const std::string& subject, const std::string& from,
                                   const std::string& to, const std::string& date,
                                   const std::vector<std::string>& files) {
  auto* w = new reader::Thtmlviewform(nullptr);
  // If the HTML view cannot load the file, the unused view is deleted and the file is shown as
  // text converted from HTML.
  if (!w->Loadfile(file, reader::THtmlmessage{subject, from, to, date, files})) {
    delete w;
    Showfilewindow(file, true);
    return;
  }
  Addreaderchild(mdi_, w);
}

void Tmailprogramm::Showviewersettings() {
  reader::Tviewersetzenform d(Paths().Datadirectory, this);
  d.exec();
}

std::string Tmailprogramm::Showlinks() {
  reader::Tlinkauswahlform d(Paths().Datadirectory, this);
  const int r = d.exec();
  // A cancelled dialog gives an empty string.
  return r == QDialog::Accepted ? d.Chosen() : std::string();
}

}  // namespace quill
