#pragma once
// The mailbox window: one local mailbox at a time in the list control, the
// drop-down of mailboxes, and the commands that move, copy, trash, delete,
// search, export and import messages. It also offers the store operations
// the fetch run uses. Commands whose windows are not part of the program yet
// are present and disabled.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "exchange/mailboxops.h"
#include "exchange/storing.h"
#include "store/nmailbox.h"
#include "store/ui/mailboxviewer.h"

namespace quill {

class TFilter;

// How the window asks the user; replaced in tests.
class TMailboxAsk {
 public:
  virtual ~TMailboxAsk() = default;
  virtual std::string Openfile(QWidget* parent, const QString& title, const std::string& dir, const QString& filter);
  virtual std::string Savefile(QWidget* parent, const QString& title, const std::string& dir, const QString& filter,
                               const QString& defext);
  // The search text; false when cancelled.
  virtual bool Text(QWidget* parent, const QString& title, const QString& label, std::string& value);
  // A mailbox number chosen in the chooser, 0 for none.
  virtual int Choosemailbox(QWidget* parent, const std::vector<std::string>& titles);
  virtual void Inform(QWidget* parent, const QString& text);
  virtual void Error(QWidget* parent, const QString& text);
};

// "Mailbox Auswahl": all titles; a double click chooses. In editing mode an
// entry field adds titles and the selected one can be removed.
class Tmailboxauswahlform : public QDialog {
  Q_OBJECT
 public:
  explicit Tmailboxauswahlform(QWidget* parent = nullptr);
  void Settitles(const std::vector<std::string>& titles, bool editable);
  std::vector<std::string> Titles() const;
  int Chosen() const;  // position + 1, 0 for none
  QListWidget* List() const { return list_; }

 private:
  QListWidget* list_;
  QWidget* editrow_;
};

// "Filter für Mails": a text and the fields to search.
class Tfilterform : public QDialog {
  Q_OBJECT
 public:
  explicit Tfilterform(QWidget* parent = nullptr);
  std::string Text() const;
  bool Sender, Recipient, Subject, Body;
  QLineEdit* Edit;
  QCheckBox* Boxes[4];
};

// "Verschieben / Kopieren": search term, field, move or copy, target mailbox.
class Tverschiebendialogform : public QDialog {
  Q_OBJECT
 public:
  explicit Tverschiebendialogform(const std::vector<std::string>& titles, QWidget* parent = nullptr);
  QLineEdit* Suchbegriff;
  QComboBox* Feld;     // 0 Absender, 1 Empfänger, 2 Betreff, 3 Datum
  QComboBox* Ziel;     // 0 Verschieben, 1 Kopieren
  QListWidget* Zielmailbox;
};

// The quick view: a read-only text pane beside the main window.
class Tshowmailsimple : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit Tshowmailsimple(QWidget* parent = nullptr);

 protected:
  void closeEvent(QCloseEvent* e) override;
};

class Tmailboxformular : public QWidget {
  Q_OBJECT
 public:
  // `store` and `filter` belong to the main window and outlive this window.
  Tmailboxformular(Tnmailbox& store, TFilter* filter, QWidget* mainwindow, QWidget* parent = nullptr);
  ~Tmailboxformular() override;

  Tnmailbox& MailBox() { return store_; }
  Nmailboxviewer* mailboxviewer() const { return viewer_; }
  QComboBox* auswahlbox() const { return auswahl_; }
  Tshowmailsimple* Quickview() const { return quick_; }
  QAction* Command(const QString& caption) const;  // by caption without "&"
  // Gives a command whose window lives elsewhere (the fetch run) its action
  // and enables it.
  void Setcommand(const QString& caption, std::function<void()> action);
  void SetAsk(TMailboxAsk* ask) { ask_ = ask; }
  // Opens message `number` of the shown mailbox in a message window, or
  // prints it (the main window sets it); a double click and "Öffnen" use it.
  std::function<void(int number, bool print)> Openmessage;
  // The message the open and print commands take: the focused one, else the
  // first selected; 0 when none.
  int Chosenmessage() const;
  // Line width for the quick view (the miscellaneous settings).
  int Zeilenbreite = 80;

  // Store operations for the other windows and the fetch run.
  void Mailboxen_Laden();
  void Mailbox_Anzeigen(int number);
  int Mailbox_Waehlen();
  bool UIDL_Bekannt(const std::string& uidl) { return store_.Uidlknown(uidl); }
  bool Mail_Einsortieren(int number, const TStoredRecord& record);
  // The settings account: the active user's name, address and attachment directory.
  TStoreAccount Settingsaccount() const;

  // Commands.
  void Mail_Papierkorb();
  void Papierkorb_Loeschen();
  void Mail_Delete();
  void Mail_VerschiebenClick();
  void Kopieren2Click();
  void Mailkopieren1Click();
  void AllesMarkierenClick();
  void Filter1Click();
  void Suchen1Click();
  void Mail_speichernClick();
  void ImportmailClick();
  void Mailboxesportieren1Click();
  void Mailboximportieren1Click();
  void MboxexportierenClick();
  void MboximportierenClick();
  void ErweitertesKopierenVerschieben1Click();
  void Filter_anhaengenClick();
  void Adressbuchaufnehmen();
  void auswahlboxDblClick();
  void Mailbox_wahl(const QString& text);
  void Mailboxviewermessageclick(int number);
  void Mailboxviewermessagedblclick(int number);
  // Runs the filter dialog's search: the matches are collected into "Suche".
  int Collectmatches(const std::string& text, bool sender, bool recipient, bool subject, bool body);
  // Moves or copies the messages whose field (0 sender, 1 recipient, 2 subject,
  // 3 date) contains the term; returns how many.
  int Movematching(const std::string& term, int field, bool move, int target);
  // Also asked during long copies and moves (done, total); false cancels.
  // Tests use it to watch and to cancel.
  std::function<bool(int, int)> Progresshook;
  // Where the last mailbox export went (the fallback when the chosen file failed).
  std::string Lastexportfile;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void Run(void (Tmailboxformular::*handler)());
  QAction* Add(QMenu* menu, const QString& caption, void (Tmailboxformular::*handler)(), bool toolbar = false);
  void Updatecaption();
  std::string Attachmentdir() const;
  std::vector<std::string> Titles() const;
  // Reads message n of the shown mailbox; false when it cannot be read.
  bool Read(int number, TStoredMessage& m) const;
  void Report(const TTransferResult& r);
  // An error message; while the window is being made it is shown once the
  // event loop runs.
  void Tell(const std::string& text);
  // Runs a copy or move of the list with a progress box.
  void Withprogress(const char* text, const std::function<void()>& operation);
  void Compactall();

  Tnmailbox& store_;
  TFilter* filter_;
  QWidget* main_;
  TMailboxAsk default_ask_;
  TMailboxAsk* ask_ = &default_ask_;
  QMenuBar* menu_;
  QToolBar* toolbar_;
  QComboBox* auswahl_;
  Nmailboxviewer* viewer_;
  Tshowmailsimple* quick_ = nullptr;
  std::map<QString, QAction*> commands_;
  bool compacted_ = false;
  bool starting_ = true;
  std::set<std::string> warned_;  // damaged mailboxes the user was told about
};

}  // namespace quill
