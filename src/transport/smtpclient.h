#pragma once
// TSmtpClient: an SMTP client (RFC 5321) for the send run. Connect greets
// the server and, in automatic handshaking, logs in; SendMessage transmits
// the connected TMailMessage. Each operation is one synchronous call that
// returns a success flag while Qt's event loop keeps running; nothing throws,
// callers read LastResponse for the server's words.
//
// Port 465, or UseTls, means implicit TLS (RFC 8314); on any other port the
// client upgrades with STARTTLS (RFC 3207) when the server offers it. A
// password is sent over a plain connection only when AllowPlain is set; a
// server that offers no AUTH gets none. Host may carry a port as "host:port".
#include <QObject>
#include <QTimer>
#include <string>
#include <vector>

#include "transport/sockettalk.h"

namespace quill {

enum THandshaking { hsAuto, hsManual };

class TSmtpClient : public QObject {
 public:
  explicit TSmtpClient(QObject* owner = nullptr);

  TMailMessage* MailMessage = nullptr;
  bool Connected = false;
  // Bytes per chunk of the message data.
  int PacketSize = 4096;
  bool AuthAccepted = false;
  THandshaking Handshaking = hsAuto;
  std::string UserName;
  std::string Password;
  int Port = 25;
  std::string Host;
  // Implicit TLS on any port (465 implies it).
  bool UseTls = false;
  // Extra trusted CA certificates (PEM file); empty: DefaultCaFile().
  std::string CaFile;
  // The user allowed this server to receive the password unencrypted.
  bool AllowPlain = false;
  // Set by Connect when the handshake stopped before AUTH because the
  // connection stayed unencrypted and AllowPlain was off.
  bool PlainRefused = false;

  int TimeOut() const { return talk_.TimeOut; }
  void SetTimeOut(int seconds) { talk_.TimeOut = seconds; }
  void SetOnProgress(TProgressEvent handler) { talk_.OnProgress = std::move(handler); }

  // Every operation refuses (returns false, sends nothing) while another
  // one of this client waits for its reply: the waits run the event loop, so
  // a button or timer could otherwise start a second command in the middle
  // of the first and reset its reply.
  bool Connect();
  bool Quit();
  void CloseConnection();
  // Handshake steps; Connect runs them in automatic handshaking.
  bool Helo();
  bool Ehlo();
  bool StartTls();
  bool AuthLogin();
  bool SendLogin();
  bool AuthPlain();
  // Sends MailMessage to its To, Cc and Bcc addresses from its From address.
  bool SendMessage();
  // Sends MailMessage from sender to the comma-separated recipients.
  bool SendMessageTo(const std::string& sender, const std::string& recipients);
  // The last reply; after an automatic handshake every reply of it.
  std::string LastResponse() const { return talk_.ReceivedText; }

  // What the last EHLO reply offered.
  bool OffersStartTls() const { return offers_starttls_; }
  bool OffersAuthLogin() const { return offers_login_; }
  bool OffersAuthPlain() const { return offers_plain_; }

  TSocketTalk& Talk() { return talk_; }

 private:
  bool Ready() const;
  bool Step(const std::string& command, uint8_t kind);
  // Waits for the armed step within its overall deadline; a step cut off
  // (deadline, reply too long) closes the connection and leaves the reason
  // in LastResponse.
  void Wait();
  bool Handshake();

  TSocketTalk talk_;
  QTimer deadline_;
  std::string cut_reason_;
  bool offers_starttls_ = false;
  bool offers_login_ = false;
  bool offers_plain_ = false;
  // A MAIL FROM was sent and its transaction did not end with the data
  // accepted: the next message starts with RSET.
  bool transaction_open_ = false;
};

// The code of a reply: exactly three digits followed by a blank, "-" or the
// line end; 0 for anything else ("2500 x" is no 250).
int SmtpReplyCode(std::string_view reply);
// What an EHLO reply offers.
struct TEhloOffers {
  bool Starttls = false, Login = false, Plain = false;
};
TEhloOffers ParseEhlo(std::string_view reply);

// Recipients of a comma text (commas or blanks separate, double quotes
// group), sorted ignoring case, duplicates (ignoring case) dropped.
std::vector<std::string> SortedRecipients(const std::string& commaText);
// The DATA of a message: a "." doubled at the start of every line, then the
// end line. A text ending in CR LF gets ".\r\n", another "\r\n.\r\n".
// One pass, linear in the size.
std::string DotStuffedData(const std::string& source);

}  // namespace quill
