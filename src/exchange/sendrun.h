#pragma once
// The send run: queued mail of the unsent mailbox goes out over SMTP, each
// message through the accounts' servers in file order until one accepts it;
// sent mail moves to the sent mailbox with "O", a failed message stays
// queued with "E". The fetch run owns one send run and ends with it, so one
// busy mark covers both (TFetchRun::Unsent_Send). No widgets: it reports
// through the fetch run's observer.
//
// All texts are Windows-1252 program text.
#include <memory>
#include <string>
#include <vector>

#include "config/users.h"
#include "exchange/fetchrun.h"
#include "store/nmailbox.h"

namespace quill {

class TSmtpClient;
class TMailMessage;

// A mail as the compose window has it.
struct TOutgoing {
  std::string From;     // the sender text ("Name <a@b>" or a bare address)
  std::string To;       // the To field
  std::string Replyto;  // may be empty
  std::string Subject;
  std::vector<std::string> Cc, Bcc, Attachments;  // in list order
  std::vector<std::string> Body;
  bool Encrypt = false;
};

// Stores a mail in the unsent mailbox as the compose window does: the
// sender text (the user's bare address becomes name and address), the To
// field trimmed, or the first Cc entry when it is empty (a blind copy never
// becomes To), a random UIDL, the encrypted mark, the date, "Q", and the text
// in the "Y-Start" layout. MailboxMissing with "Kein Empfänger eingetragen !"
// when there is no recipient at all.
TStoreResult Queueunsent(Tnmailbox& store, TOutgoing mail, const std::string& own_name,
                         const std::string& own_address, const std::string& now_text);

// A line of "x-header.txt" with the from text put in for "%s" ("%%" is a
// percent sign); empty when the line would break the message (a line break
// inside, no colon, nothing before it, blanks in the name).
std::string Formatxheader(const std::string& line, const std::string& from);

// The scrambling of an encrypted mail: x(n+1) = x(n) * 134775813 + 1 mod 2^32
// from the seed, each byte XORed with the top 8 bits of the next value.
std::string Scramble(const std::string& text, uint32_t seed);

// Connects the prepared client (host, port, credentials set); a server that
// offers no encryption gets the password only when it was allowed before,
// by env.Allowplain, or now by the observer (then kept in the settings file).
bool Connectsmtp(TSmtpClient& smtp, const TFetchEnvironment& env, TFetchObserver& o);

struct TSendSummary {
  int Sent = 0;
  int Failed = 0;
  std::string Text;  // "N Nachrichten erfolgreich und\r\nM nicht erfolgreich zugestellt." when any was sent
};

class TSendRun {
 public:
  TSendRun(Tnmailbox& store, const TFetchEnvironment& env);
  ~TSendRun();

  // Fills the message from a compose window's mail; false with a German
  // reason (through the observer) when it cannot be sent.
  bool Nachricht_Vorbereiten(const TOutgoing& mail, TFetchObserver& o);
  // Fills the message from an unsent entry.
  bool Unsent_Laden(const TStoredMessage& stored, TFetchObserver& o);
  // Sends the prepared message through the accounts in turn.
  bool Nachricht_Versenden(TFetchObserver& o);
  // The send run over the unsent mailbox.
  TSendSummary Unsent_Versenden(TFetchObserver& o);

  void Cancel();
  const std::vector<std::string>& Smtplog() const { return log_; }
  bool Writelog() const;
  TMailMessage& Message() { return *message_; }

 private:
  bool Mail_Senden(const TUser& account, TFetchObserver& o);
  void SMTP_Fehler(const std::string& context, TFetchObserver& o);
  void SMTP_Protokoll();
  bool Mail_Verschluesseln(TFetchObserver& o);
  bool Finish(const std::string& from_text, TFetchObserver& o);
  void Row(TFetchObserver& o, bool sent, const std::string& why = {});
  void Log(const std::string& line) { log_.push_back(line); }

  Tnmailbox& store_;
  const TFetchEnvironment& env_;
  std::unique_ptr<TSmtpClient> smtp_;
  std::unique_ptr<TMailMessage> message_;
  std::vector<std::string> envelope_;  // every recipient address
  std::string shown_recipients_;       // To and Cc as displayed in the rows
  std::vector<std::string> log_;
  bool cancel_ = false;
};

}  // namespace quill
