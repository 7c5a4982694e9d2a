#pragma once
// The compose window: sender, To, subject, body and the carbon-copy,
// blind-copy and attachment lists of one mail. It sends the mail at once
// through the send run, files it in the unsent mailbox when it is closed
// (after asking), saves it as a saved mail file or plain text, loads such
// files, applies text modules and converts umlauts, and prints the body.
// Everything it needs of the running program comes through TComposeHost.
//
// Several may be open at once; each is a child window of the main window
// and is freed when it closes. Texts are program text (Windows-1252).
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compose/mailroutines.h"

class QAction;
class QComboBox;
class QMenu;
class QMenuBar;
class QPrinter;
class QToolBar;
class QToolButton;

namespace quill {
namespace compose {
struct TSavedmail;
}

class TFindreplace;
class Tnmailbox;
class TTexteditor;
struct TOutgoing;

// The running program as a compose window sees it (the main window).
class TComposeHost : public compose::TMailEnvironment {
 public:
  // Program text for the message boxes; the compose window shows them itself.
  void Information(const std::string& text) override;
  void Error(const std::string& text) override;

  virtual Tnmailbox& Store() = 0;
  // The active user's reply-to address ("" for none).
  virtual std::string Replyto() const = 0;
  // The text modules of "textbausteine.txt".
  virtual std::vector<std::string> Textmodules() const = 0;
  // True while a fetch or send runs.
  virtual bool Transferbusy() const = 0;
  // Sends one mail through the accounts' SMTP servers; true when a server took it.
  virtual bool Sendnow(const TOutgoing& mail) = 0;
  // The status bar's two panels.
  virtual void Setstatus(int panel, const std::string& text) { (void)panel, (void)text; }
  // Commands that belong to the main window; an empty function leaves the
  // window's menu entry disabled.
  std::function<void()> Newwindow, Openfile, Saveall, Fetch, Sendall, Cancelsend, Addressbook;
  // The address book as a picker: the input field starts with `text`; false
  // when nothing was chosen. Empty: double clicks on To do nothing.
  std::function<bool(std::string& text)> Pickaddress;
  // The copy-list editor: the list is edited in place; false when cancelled.
  std::function<bool(std::vector<std::string>& list)> Editcopylist;
  // The link collection, modal: the chosen entry ("" when none).
  std::function<std::string()> Chooselink;
  // The printer the body goes to, made once per program; null: no printing.
  std::function<QPrinter*()> Printer;
  // The main window's caption (the print title).
  std::function<std::string()> Printtitle;
};

// How a forward is set up (the message window fills it).
struct TForwardSetup {
  std::string Caption, Subject, To, Sender;
  std::vector<std::string> Body;
  std::vector<std::string> Attachments;  // full paths of the files to send along
};

class Tmailformular : public QWidget {
  Q_OBJECT
 public:
  explicit Tmailformular(TComposeHost& host, QWidget* parent = nullptr);
  ~Tmailformular() override;

  // ---- Ways the window is set up (call one, then show it) ----
  // A new mail: the business card, caption "Neue Nachricht", the own sender.
  // With a name or address the To field is set too.
  void Setupnew(const std::string& to_name = {}, const std::string& to_address = {});
  // A new mail from a mailto URL (RFC 6068).
  void Setupmailto(const std::string& url);
  // A reply as Quotereply hands it over.
  void Setupreply(const compose::TReplySetup& setup);
  // A forward of a message with its attachments.
  void Setupforward(const TForwardSetup& setup);
  // A prepared answer: the saved mail file, then the reply subject of the
  // answered mail, its sender as To and its date.
  void Setupprepared(const std::string& file, const std::string& subject, const std::string& date,
                     const std::string& from_name, const std::string& from_address);
  // A mail with the given body (wrapped to the line width) and fields.
  void Setupwithtext(const std::string& date, const std::string& title, const std::vector<std::string>& lines,
                     const std::string& subject, const std::string& to_address, const std::string& to_name,
                     const std::string& sender_address, const std::string& sender_name);
  // Loads a file: ".EML" (any case) as a saved mail, anything else as body text.
  void Loadfile(const std::string& path);
  // Edits a stored mail again: fields, the body and, from the "Y-Start"
  // blocks of an unsent text, the three lists.
  void Setupstored(const std::string& subject, const std::string& to, const std::string& from,
                   const std::vector<std::string>& text);
  // Text modules, then the window is ready to be shown.
  void Finishsetup();

  // ---- Fields ----
  std::string Sender() const { return sender_; }
  void SetSender(const std::string& text);
  std::string To() const;
  void SetTo(const std::string& text);
  std::string Subject() const;
  void SetSubject(const std::string& text);
  std::vector<std::string> Body() const;
  void SetBody(const std::vector<std::string>& lines);
  std::vector<std::string> Cc, Bcc, Attachments;
  std::string Filename() const { return filename_; }
  std::string Datevalue() const { return datevalue_; }
  bool Encrypted() const;
  void SetEncrypted(bool on);
  bool Sent() const { return sent_; }
  TTexteditor* Editor() const { return body_; }
  QLineEdit* Tofield() const { return mailto_; }
  QLineEdit* Subjectfield() const { return betreff_; }
  QComboBox* Fontsizebox() const { return fontgroesse_; }
  QAction* Command(const QString& caption) const;  // by caption without "&"
  // Hints of the three list buttons (the entries, one per line).
  QString Listhint(int which) const;  // 0 attachments, 1 Cc, 2 Bcc

  // ---- Commands ----
  void Textbausteine_Ersetzen_Mailwin();
  void Umlaute_umwandeln();
  // "&Prüfen": the body in the spell-check window, and back.
  void Pruefen();
  // Send now; true when the mail went out and its copy is in the sent mailbox.
  bool Senden();
  // Files the mail in the unsent mailbox; true when the store reported it stored.
  bool Store_unsent();
  // Keeps the mail without asking anybody (the program is being ended): in
  // the unsent mailbox, or when that fails as a saved mail file in the data
  // directory; the window then closes without its question. The path of the
  // file, or "" when the mailbox took it.
  std::string Keepforlater();
  // The save dialog, then Savefile.
  void Speichern();
  bool Savefile(const std::string& path);
  void Attachments_bearbeiten();
  void Copylist_bearbeiten(bool bcc);
  void Absender_aendern();
  void Einfuegen_zitiert();
  // Inserts the link chosen in the link collection at the caret.
  void Link_einsetzen();
  void Drucken();
  void Druckersetup();
  void Fontsize(int size);
  // Adds dropped files (file URLs) to the attachment list.
  void Addfiles(const QList<QUrl>& urls);

 protected:
  void closeEvent(QCloseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QAction* Add(QMenu* menu, const QString& caption, const QKeySequence& key, std::function<void()> action,
               QToolBar* bar = nullptr);
  void Updatecaption();
  void Updatehints();
  void Updatestatus();
  void Loadbusinesscard();
  std::string Ownsender() const;
  TOutgoing Outgoing() const;
  // The window's fields as a saved mail file holds them.
  compose::TSavedmail Savedmail() const;

  TComposeHost& host_;
  std::string sender_;
  std::string filename_;
  std::string datevalue_;
  std::string caption_;
  bool sent_ = false;
  bool closing_ = false;
  QLabel* mailgroup_;
  QLineEdit* mailto_;
  QLineEdit* betreff_;
  TTexteditor* body_;
  TFindreplace* finder_ = nullptr;  // "&Suchen", "E&rsetzen", "&Weitersuchen" on the body
  QComboBox* fontgroesse_;
  QMenuBar* menu_;
  QAction* chiffre_ = nullptr;
  QToolButton* listbuttons_[3] = {nullptr, nullptr, nullptr};
  std::map<QString, QAction*> commands_;
};

}  // namespace quill
