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
#include <deque>
#include <string>
#include <string_view>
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
  std::string LastResponse() const { return reply_ahead_ ? last_reply_ : talk_.ReceivedText; }

  // Commands sent ahead of their replies (RFC 2449 PIPELINING): a run over
  // many messages sends the next TOPs, RETRs or DELEs in one write and
  // takes their replies as it comes to them, instead of waiting a round
  // trip for each. Retrieve, RetrieveTop and DeleteOnServer take the reply
  // of a command sent ahead for the same message; any other command first
  // reads every reply still on its way. The replies are those the server
  // would have given one by one.
  //
  // Whether the server takes commands ahead; asks CAPA once per connection
  // when the answer is not known yet (after STLS the answer from before it
  // no longer counts, RFC 2595 4).
  bool Pipelining();
  // Sends TOP number lines (lines >= 0) or RETR (lines < 0) for every
  // number in one write. False, sending nothing, without pipelining.
  bool SendAhead(const std::vector<int>& numbers, int lines);
  // The same for DELE.
  bool DeleteAhead(const std::vector<int>& numbers);
  // The dot-unstuffed text of a TOP or RETR sent ahead, without using it
  // up, waiting for it if need be (without `wait`: only when it has come
  // already); null when it was not sent ahead, the server refused it, the
  // connection failed, or, without `wait`, it has not come yet.
  const std::string* PeekAhead(int number, int lines, bool wait = true);
  // Commands sent ahead whose replies are not read yet.
  size_t Ahead() const { return ahead_.size(); }

  TSocketTalk& Talk() { return talk_; }

 private:
  bool Ready(bool needLogin) const;
  bool Step(const std::string& command, const std::string& terminator, uint8_t kind);
  // Waits for the armed step within its overall deadline; a step cut off
  // (deadline, reply too long) closes the connection, whose conversation is
  // out of step then, and leaves the reason in LastResponse.
  void Wait(int64_t expectedBytes);
  // lines: TOP lines, -1 for RETR.
  bool FetchReply(const std::string& command, int number, int lines);
  // CAPA, then STLS and the TLS handshake when offered.
  bool Secure();

  struct Command {
    uint8_t kind = 0;  // tkRetr (TOP and RETR) or tkDele
    int number = 0;
    int lines = -1;    // TOP lines, -1 for RETR
    int64_t size = 0;  // listed size
  };
  struct Arrived {
    Command command;
    bool ok = false;
    std::string status;  // the status line
    std::string text;    // the dot-unstuffed body
  };
  bool SendCommands(const std::vector<Command>& commands);
  // Reads the reply of the oldest command sent ahead; false when the
  // connection failed (it is closed then, LastResponse names why). Without
  // `wait`, takes it only when it is whole already; false otherwise.
  bool ReadAhead(bool wait = true);
  // Reads every reply still on its way.
  bool Drain();
  // Finds the reply of a command sent ahead, reading as far as needed.
  // Null when it was never sent ahead; then `failed` tells whether the
  // connection broke on the way.
  Arrived* Find(const Command& command, bool& failed, bool wait = true);
  // The reply to `command` when commands are on their way or have come:
  // found among them, or sent ahead behind them and read. Null when it goes
  // one by one; then `failed` tells whether the connection broke.
  Arrived* Replyahead(const Command& command, bool& failed);
  // Takes a found reply as the last reply of the client.
  bool Claim(Arrived* arrived, const Command& command);

  TSocketTalk talk_;
  QTimer deadline_;
  std::string cut_reason_;
  std::deque<Command> ahead_;
  std::deque<Arrived> arrived_;
  int pipelining_ = -1;  // unknown
  size_t searched_ = 0;
  // Where the replies not read yet begin in the received text; what lies
  // before is dropped in large steps, not after every reply.
  size_t ahead_start_ = 0;
  size_t ahead_limit_ = 0;
  bool reply_ahead_ = false;
  std::string last_reply_;
};

// The lines of a multi-line POP3 reply without its status and end line, with
// one leading dot removed from ".."-lines, joined with CR LF. Line breaks are
// CR, LF or CR LF. Linear in the size of the reply.
std::string Pop3ReplyBody(std::string_view reply);
// Lines split at CR, LF or CR LF (a final line break adds no empty line).
std::vector<std::string> Pop3Lines(const std::string& text);
// A whole LIST reply: the message count (-1 when the reply does not add up)
// and the sizes by number; only what the server listed counts.
void ParsePop3Listing(const std::string& reply, int& count, TMessageSize& sizes);
// A whole UIDL listing: ids by message number, entry 0 empty.
std::vector<std::string> ParsePop3Uidls(const std::string& reply, int messageCount);
// Whether a whole CAPA reply (RFC 2449) offers STLS (RFC 2595).
bool Pop3CapaOffersStls(const std::string& reply);
// Whether a whole CAPA reply names a capability (its first word, any case).
bool Pop3CapaOffers(const std::string& reply, std::string_view capability);
// The length of the first whole reply at the start of a stream of replies,
// 0 while it is incomplete. A positive reply to a multi-line command ends
// with the line "."; any other reply is its status line. `searched` carries
// how far an earlier call over the same growing text looked (start at 0),
// so a long reply is scanned once however it is split.
size_t Pop3ReplyLength(std::string_view text, bool multiLine, size_t& searched);

}  // namespace quill
