#pragma once
// The users dialog: edits the active user and the list of users
// ("e-mail.usr"). It lives for the whole run; the active user itself is the
// process-wide record of config/users.h.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "config/users.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;

namespace quill {

class Tmaileditform;
class Tnmailbox;

class Teinstellungsdialog : public QDialog {
  Q_OBJECT
 public:
  // Reads the active user from the settings file and loads the user list.
  explicit Teinstellungsdialog(QWidget* parent = nullptr);

  // The fields, named after what they hold.
  QLineEdit* Mailadresse = nullptr;
  QLineEdit* Kopie = nullptr;
  QLineEdit* Name = nullptr;
  QLineEdit* Benutzername = nullptr;
  QLineEdit* Adressbuch = nullptr;
  QLineEdit* Passwort = nullptr;
  QLineEdit* Visitenkarte = nullptr;
  QLineEdit* Popserver = nullptr;
  QLineEdit* Standardantwort = nullptr;
  QLineEdit* Smtpserver = nullptr;
  QLineEdit* Bestaetigung = nullptr;
  QLineEdit* Rueckantwort = nullptr;
  QLineEdit* Attachmentdir = nullptr;
  QCheckBox* Antwortloeschen = nullptr;
  QListWidget* Userliste = nullptr;
  QAction* Zeigepasswort = nullptr;

  const std::vector<TUser>& Users() const { return users_; }

  // Copies every field into the active user.
  void Takefields();
  void Fillfields(const TUser& user);
  // Clicking a user in the list (also done by OK).
  void Userclick(int row);
  void Hinzufuegen();
  void Aendern();
  void Entfernen();
  void Nachoben();
  void Nachunten();
  void Visitenkarteaendern();
  void Visitenkarteauswaehlen();
  void Adressbuchauswaehlen();
  void Passwortzeigen();
  void Attachmentdirectory();
  void Attachmentdirleeren();
  // What leaving a field does (extensions, the reply-to check).
  void Leavefield(QLineEdit* field);
  void Ok();

  // Set by the main window: puts the active user into the active compose
  // window, and where the stored mail is read from for cleaning the
  // attachment directory (null: a store over the data directory).
  std::function<void()> Applyactiveuser;
  std::function<Tnmailbox*()> Store;
  // Runs the text window that edits a business card modally; tests replace it.
  static std::function<void(Tmaileditform*)>& Modalhook();
  // Chooses a file of the extension in the file choice window; returns ""
  // when cancelled. Tests replace it.
  static std::function<std::string(QWidget*, const std::string& ext, const std::string& current)>&
  Choosehook();

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Filllist(int select);
  void Setmaincaption();
  std::string Choose(const std::string& ext, const std::string& current);
  int Selected() const;
  std::vector<TUser> users_;
  bool leaving_ = false;
};

// The text shown when the list would exceed its size.
inline constexpr const char* kTooManyUsers =
    "Es k\xF6nnen h\xF6" "chstens 100 Benutzer angelegt werden. Bitte entfernen Sie zuerst einen Benutzer !";

}  // namespace quill
