#pragma once
// TSocketTalk: the command-and-reply conversation of a line-oriented protocol
// (POP3, SMTP) over one TCP connection, optionally TLS-protected.
//
// Every wait runs Qt's event loop, so the window stays live while a step is
// armed, and a cancel that closes the connection ends the wait. All texts are
// wire bytes (Windows-1252 for this program) in std::string.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "message/mailmessage.h"

class QSslSocket;

namespace quill {

class TSocketTalk : public QObject {
 public:
  // Error kinds of LastError.
  enum : uint8_t {
    ekGeneral = 0, ekSend = 1, ekReceive = 2, ekConnect = 3,
    ekDisconnect = 4, ekAccept = 5, ekLookup = 6, ekNone = 7
  };
  // Step numbers (TalkKind). 20 and 21 extend the classic table for TLS and
  // AUTH PLAIN; 22 is the TLS handshake itself; 23 waits for replies of
  // commands sent ahead.
  enum : uint8_t {
    tkGreeting = 1, tkUser = 2, tkPass = 3, tkList = 5, tkRetr = 6, tkDele = 7,
    tkUidl = 8, tkHelo = 9, tkMailFrom = 10, tkRcptTo = 11, tkEhlo = 12,
    tkAuthUser = 13, tkAuthPass = 14, tkAuthLogin = 15, tkAny = 16,
    tkData = 17, tkMessageData = 18, tkQuit = 19, tkStartTls = 20,
    tkAuthPlain = 21, tkTlsHandshake = 22, tkPipeline = 23
  };

  explicit TSocketTalk(QObject* owner = nullptr);
  ~TSocketTalk() override;

  // Seconds without received data after which a step fails.
  int TimeOut = 60;
  std::string Terminator;
  // All bytes received since the last command, in arrival order.
  std::string ReceivedText;
  int64_t ExpectedSize = 0;
  int64_t SendPacketSize = 0;
  uint8_t LastError = ekNone;
  uint8_t TalkKind = 0;
  bool Talking = false;
  bool Done = false;
  // When set, a CR LF-terminated step completes only once the last line is
  // the final line of a reply (RFC 5321 4.2.1: "250-..." lines continue,
  // "250 ..." ends), so a multi-line reply split by the network never spills
  // into the following step.
  bool MultiLineReplies = false;
  // When set, decides instead of Terminator whether the step is complete
  // (several pipelined replies, RFC 2449). Looks at ReceivedText.
  std::function<bool(const std::string& received)> Completion;

  // The owner's handlers; Sender of OnProgress is ProgressSender.
  void* ProgressSender = nullptr;
  TProgressEvent OnProgress;
  std::function<void(TSocketTalk*, uint8_t kind, bool& done, const std::string& text)> OnEndOfData;
  std::function<void(TSocketTalk*, uint8_t kind, uint8_t error)> OnTalkError;
  std::function<void(TSocketTalk*, uint8_t kind, bool& done, std::string_view chunk)> OnReceiveData;
  std::function<void(TSocketTalk*)> OnDisconnect;

  // Sends a command and arms the wait for its reply; does not wait.
  void Talk(const std::string& command, const std::string& terminator, uint8_t talkKind);
  // Arms the wait without sending (the greeting after opening). Starts the
  // time-out at once.
  void ExpectData(uint8_t talkKind);
  // Arms the wait like ExpectData but keeps what was received already
  // (replies of pipelined commands that arrived ahead). Completes at once,
  // without waiting, when that is enough already.
  void ExpectMore(uint8_t talkKind);
  // Sends bytes without arming a wait (commands sent ahead of their replies).
  void Send(const std::string& bytes) { SendBytes(bytes.data(), static_cast<int64_t>(bytes.size())); }
  // Returns when the armed step has ended or Done has been set.
  void WaitTalk();
  // Ends the current step without error.
  void StopTalk();

  // Opens the connection; with useTls the TLS handshake runs right after
  // the TCP connection (implicit TLS, RFC 8314). Does not wait.
  void Open(const std::string& host, int port, bool useTls);
  // Upgrades an open plain connection to TLS (after STARTTLS / STLS) and
  // waits for the handshake. False when it failed; the connection is then
  // closed and ReceivedText names the problem.
  bool StartEncryption();
  void Close();
  bool Active() const;
  bool Encrypted() const;
  // Extra trusted CA certificate file (PEM), used besides the system store.
  std::string CaFile;
  // The name the peer certificate must carry; the host given to Open.
  std::string PeerName;

  // Local host name and numeric address of the connected socket.
  std::string LocalHostName() const;
  std::string LocalAddress() const;

 private:
  // Sets the state of a wait for a reply of the given kind.
  void Arm(uint8_t talkKind);
  void SocketReadyRead();
  void SocketError(int qtError);
  void SocketDisconnected();
  void TimerFired();
  void ApplyTlsConfiguration();
  bool StepComplete() const;
  void SendBytes(const char* data, int64_t length);

  QSslSocket* socket_ = nullptr;
  QTimer timer_;
  bool tls_failed_ = false;
  int disconnects_ = 0;
  std::string ca_note_;
};

// Whether received text is a whole reply: it ends with terminator (CR LF
// when empty); with multiLine (SMTP, RFC 5321 4.2.1) its last line is also a
// final line ("250 x", not "250-x"). Only the end is looked at, so the check
// stays cheap however long the reply grows.
bool Replycomplete(std::string_view text, std::string_view terminator, bool multiLine);

// Splits "host:port" (also "[v6]:port"); port stays defaultPort without one.
void SplitHostPort(const std::string& text, int defaultPort, std::string& host, int& port);
// File name, in the data directory, of extra trusted CA certificates (PEM).
inline constexpr const char* kTrustedCaFileName = "zertifikate.pem";
// The default extra CA file of the clients: $QUILLPOST_CA_FILE when set,
// else "zertifikate.pem" in the data directory when it exists, else empty.
std::string DefaultCaFile();

}  // namespace quill
