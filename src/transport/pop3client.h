#pragma once
// TPop3Client: a POP3 client (RFC 1939) for the fetch run. Each operation is
// one synchronous call returning a success flag; while it waits, Qt's event
// loop keeps running. Nothing throws and nothing is shown: callers read
// LastResponse for the server's words.
//
// Port 995, or UseTls, means POP3 over implicit TLS (RFC 8314); on any other
// port Login switches to TLS with STLS (RFC 2595) when the server's CAPA
// reply offers it. A password is sent over a plain connection only when
// AllowPlain is set. Host may carry a port as "host:port".
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/sockettalk.h"

namespace quill {

class TMailMessage;

// Listed sizes, indexed by message number; entry 0 is 0.
using TMessageSize = std::vector<int64_t>;

class TPop3Client : public QObject {
 public:
  explicit TPop3Client(QObject* owner = nullptr);

  // Filled by Retrieve (parsed) and RetrieveTop (raw header lines); may be null.
  TMailMessage* MailMessage = nullptr;
  // Messages found by the last LIST; -1 when unknown.
  int MessageCount = -1;
  int64_t CurrentSize = 0;
  TMessageSize MessageSizes;
  bool Connected = false;
  bool LoggedIn = false;
  // Last RETR or TOP reply without status and end line, dot-unstuffed, CR LF lines.
  std::string RetrievedText;
  std::string UserName;
  std::string Password;
  int Port = 110;
  std::string Host;
  bool DeleteOnRetrieve = false;
  // Implicit TLS on any port (995 implies it).
  bool UseTls = false;
  // Extra trusted CA certificates (PEM file); empty: DefaultCaFile().
  std::string CaFile;
  // The user allowed this server to receive the password unencrypted.
  bool AllowPlain = false;
  // Set by Login when it sent no password because the connection stayed
  // unencrypted and AllowPlain was off.
  bool PlainRefused = false;

  int TimeOut() const { return talk_.TimeOut; }
  void SetTimeOut(int seconds) { talk_.TimeOut = seconds; }
  void SetOnProgress(TProgressEvent handler) { talk_.OnProgress = std::move(handler); }

  // Every operation refuses (returns false, sends nothing) while another
  // one of this client waits for its reply: the waits run the event loop, so
  // a button or timer could otherwise start a second command in the middle
  // of the first and reset its reply.
  bool Connect();
  bool Login();
  bool Quit();
  void CloseConnection();
  bool Retrieve(int number);
  bool RetrieveTop(int number, int lines);
  bool DeleteOnServer(int number);
  std::string UniqueId(int number);
  // Every message's unique id with one "UIDL" listing (RFC 1939, 7), by
  // message number (entry 0 empty). False when the server refuses it.
  bool UniqueIds(std::vector<std::string>& ids);
  // The last reply (after Connect the greeting, after a failure the reason).
  std::string LastResponse() const { return talk_.ReceivedText; }

  TSocketTalk& Talk() { return talk_; }

 private:
  bool Ready(bool needLogin) const;
  bool Step(const std::string& command, const std::string& terminator, uint8_t kind);
  // Waits for the armed step within its overall deadline; a step cut off
  // (deadline, reply too long) closes the connection, whose conversation is
  // out of step then, and leaves the reason in LastResponse.
  void Wait(int64_t expectedBytes);
  bool FetchReply(const std::string& command, int number);
  // CAPA, then STLS and the TLS handshake when offered.
  bool Secure();

  TSocketTalk talk_;
  QTimer deadline_;
  std::string cut_reason_;
};

// The lines of a multi-line POP3 reply without its status and end line, with
// one leading dot removed from ".."-lines, joined with CR LF. Line breaks are
// CR, LF or CR LF. Linear in the size of the reply.
std::string Pop3ReplyBody(const std::string& reply);
// A whole LIST reply: the message count (-1 when the reply does not add up)
// and the sizes by number; only what the server listed counts.
void ParsePop3Listing(const std::string& reply, int& count, TMessageSize& sizes);
// A whole UIDL listing: ids by message number, entry 0 empty.
std::vector<std::string> ParsePop3Uidls(const std::string& reply, int messageCount);
// Whether a whole CAPA reply (RFC 2449) offers STLS (RFC 2595).
bool Pop3CapaOffersStls(const std::string& reply);

}  // namespace quill
