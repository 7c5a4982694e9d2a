/*
 * TSocketTalk turns a QSslSocket into one request-and-reply step at a time. Talk, ExpectData or
 * ExpectMore arm a step (its kind, terminator and idle timer), SocketReadyRead appends bytes to
 * ReceivedText, and the step ends when StepComplete finds the reply whole, when the idle timer
 * fires, on a socket error, on a disconnect or through StopTalk. WaitTalk runs the event loop
 * until Talking drops or Done is set. The owning client learns of each ending through
 * OnReceiveData, OnEndOfData, OnTalkError and OnDisconnect, and reads Done and ReceivedText
 * afterwards. Helpers cover TLS setup, the local name for greetings, host:port splitting and the
 * default CA file.
 */
#include "transport/sockettalk.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <sys/socket.h>
#include <algorithm>
#include <cstdlib>

#include "config/paths.h"
#include "platform/files.h"
#include "platform/qtext.h"

namespace quill {

namespace {

const std::string kCrLf = "\r\n";

// German description of a certificate problem; Windows-1252 text.
std::string CertificateProblem(const QSslError& error, const std::string& host) {
  switch (error.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
      return "Das Zertifikat des Servers " + host +
             " ist nicht vertrauensw\xFC" "rdig (selbst signiert oder von einer unbekannten Stelle ausgestellt).";
    case QSslError::HostNameMismatch:
      return "Das Zertifikat des Servers gilt nicht f\xFC" "r den Namen " + host + ".";
    case QSslError::CertificateExpired:
      return "Das Zertifikat des Servers " + host + " ist abgelaufen.";
    case QSslError::CertificateNotYetValid:
      return "Das Zertifikat des Servers " + host + " ist noch nicht g\xFC" "ltig.";
    case QSslError::CertificateRevoked:
      return "Das Zertifikat des Servers " + host + " wurde widerrufen.";
    default:
      return "Das Zertifikat des Servers " + host + " wurde nicht anerkannt: " +
             FromQ(error.errorString()) + ".";
  }
}

// Only the short reason; SocketError appends Qt's own errorString in parentheses after it.
std::string SocketProblem(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return "Der Server hat die Verbindung abgelehnt.";
    case QAbstractSocket::HostNotFoundError: return "Der Servername ist unbekannt.";
    case QAbstractSocket::SocketTimeoutError: return "Der Server antwortet nicht.";
    case QAbstractSocket::NetworkError: return "Das Netzwerk ist nicht erreichbar.";
    default: return "Die Verbindung ist gest\xF6rt.";
  }
}

}  // namespace

// The socket is a child of this object, and the single-shot timer is the idle time-out of the
// armed step, which TimerFired turns into a failure.
TSocketTalk::TSocketTalk(QObject* owner) : QObject(owner), socket_(new QSslSocket(this)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &TSocketTalk::TimerFired);
  connect(socket_, &QSslSocket::readyRead, this, &TSocketTalk::SocketReadyRead);
  connect(socket_, &QSslSocket::disconnected, this, &TSocketTalk::SocketDisconnected);
  connect(socket_, &QSslSocket::errorOccurred, this,
          [this](QAbstractSocket::SocketError e) { SocketError(static_cast<int>(e)); });
  // Each sentence appears once, found by a substring check on `seen`; the CA note is added so an
  // unreadable certificate file shows up beside the rejection, and tls_failed_ stops SocketError
  // from replacing this text with its generic handshake message.
  connect(socket_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
    // Not ignoring them makes Qt abort the handshake; nothing is sent.
    std::string text = "TLS-Fehler: ";
    std::string seen;
    for (const QSslError& e : errors) {
      std::string one = CertificateProblem(e, PeerName);
      if (seen.find(one) != std::string::npos) continue;
      if (!seen.empty()) text += " ";
      text += one;
      seen += one;
    }
    if (!ca_note_.empty()) text += " " + ca_note_;
    tls_failed_ = true;
    ReceivedText = text;
  });
  // Only a STARTTLS handshake step ends here; with implicit TLS the greeting step stays armed and
  // ends when the greeting arrives.
  connect(socket_, &QSslSocket::encrypted, this, [this] {
    if (TalkKind == tkTlsHandshake) {
      timer_.stop();
      Done = true;
      Talking = false;
      TalkKind = 0;
    }
  });
}

TSocketTalk::~TSocketTalk() {
  // No handler may run into a half-destroyed owner.
  OnDisconnect = nullptr;
  OnTalkError = nullptr;
  // Cut loose before abort, so the disconnected signal that abort may emit never reaches
  // SocketDisconnected of an object being destroyed.
  socket_->disconnect(this);
  socket_->abort();
}

void TSocketTalk::SendBytes(const char* data, int64_t length) {
  // Sending on a closed connection sends nothing (and never spins).
  if (socket_->state() != QAbstractSocket::ConnectedState) return;
  // A plain connection with nothing queued takes the bytes straight into the
  // kernel: Qt's buffered path costs several wake-ups of the event loop per
  // command, which is most of a short POP3 round trip. Whatever the kernel
  // does not take now goes through Qt's buffer as usual.
  if (socket_->mode() == QSslSocket::UnencryptedMode && socket_->bytesToWrite() == 0) {
    const qintptr fd = socket_->socketDescriptor();
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE, and MSG_DONTWAIT
    // keeps the loop from blocking; on n <= 0 the rest goes to Qt. For 100 bytes of which the
    // kernel takes 60, the remaining 40 are written through the socket below.
    while (fd >= 0 && length > 0) {
      const ssize_t n = ::send(static_cast<int>(fd), data, static_cast<size_t>(length),
                               MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n <= 0) break;
      data += n;
      length -= n;
    }
    if (length == 0) return;
  }
  socket_->write(data, length);
  // Hands the bytes to the system now instead of on the next turn of the
  // event loop: one round trip less per command.
  socket_->flush();
}

// The reply state is reset before anything is sent, so a reply that arrives during a chunked send
// lands in the new ReceivedText. Chunking applies only when SendPacketSize is positive and below
// the length: 10000 bytes at 4096 go as 4096, 4096 and 1808, with progress 0, 4096, 8192, 10000
// and once more 10000. Resetting SendPacketSize at the end limits it to this one call.
void TSocketTalk::Talk(const std::string& command, const std::string& terminator, uint8_t talkKind) {
  Terminator = terminator;
  TalkKind = talkKind;
  ReceivedText.clear();
  timer_.setInterval(TimeOut * 1000);
  LastError = ekNone;
  Talking = true;
  Done = false;
  const int64_t length = static_cast<int64_t>(command.size());
  if (SendPacketSize > 0 && SendPacketSize < length) {
    const int64_t packet = SendPacketSize;
    if (OnProgress) OnProgress(ProgressSender, length, 0);
    int64_t pos = 0;
    bool complete = true;
    while (pos < length) {
      QCoreApplication::processEvents();
      // A dropped connection or a step ended meanwhile (deadline, error, StopTalk) stops the send;
      // `complete` then withholds the final progress call.
      if (socket_->state() != QAbstractSocket::ConnectedState || !Talking) {
        complete = false;
        break;
      }
      const int64_t chunk = std::min(packet, length - pos);
      // The idle timer runs only while one chunk drains, so a peer that stops reading ends the
      // step through TimerFired and the drain loop exits.
      timer_.start();
      SendBytes(command.data() + pos, chunk);
      // Flow control: let the socket drain to about one packet before the
      // next one, so progress means bytes on their way and the time-out
      // catches a peer that stops reading.
      while (Talking && socket_->state() == QAbstractSocket::ConnectedState &&
             socket_->bytesToWrite() > packet) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      }
      timer_.stop();
      pos += chunk;
      if (OnProgress) OnProgress(ProgressSender, length, pos);
    }
    if (complete && OnProgress) OnProgress(ProgressSender, length, length);
  } else {
    SendBytes(command.data(), length);
  }
  SendPacketSize = 0;
}

// Arms a step without touching ReceivedText and without starting the timer; ExpectData clears the
// text first, ExpectMore keeps what has come already.
void TSocketTalk::Arm(uint8_t talkKind) {
  Terminator.clear();
  ExpectedSize = 0;
  LastError = ekNone;
  TalkKind = talkKind;
  Talking = true;
  Done = false;
  timer_.setInterval(TimeOut * 1000);
}

void TSocketTalk::ExpectData(uint8_t talkKind) {
  ReceivedText.clear();
  Arm(talkKind);
  timer_.start();
}

// When the received text already holds a whole reply (several replies came in one read), the step
// ends at once, without waiting, and OnEndOfData sets Done.
void TSocketTalk::ExpectMore(uint8_t talkKind) {
  Arm(talkKind);
  if (StepComplete()) {
    Talking = false;
    if (OnEndOfData) OnEndOfData(this, TalkKind, Done, ReceivedText);
    TalkKind = 0;
    return;
  }
  timer_.start();
}

void TSocketTalk::WaitTalk() {
  // Without an event loop nothing could ever arrive; fail instead of spinning.
  if (!QCoreApplication::instance()) {
    StopTalk();
    return;
  }
  timer_.setInterval(TimeOut * 1000);
  // The timer is started here when it is not running, since Talk only sets its interval; each turn
  // blocks until some event arrives.
  while (Talking && !Done) {
    if (!timer_.isActive()) timer_.start();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  timer_.stop();
}

void TSocketTalk::StopTalk() {
  timer_.stop();
  LastError = ekNone;
  TalkKind = 0;
  Terminator.clear();
  ExpectedSize = 0;
  Talking = false;
  Done = false;
}

// The text must end with the terminator (CR LF when empty). For multi-line CR LF replies the last
// line decides: a '-' at its fourth byte marks a continuation. "250-A\r\n" is incomplete,
// "250-A\r\n250 B\r\n" complete; a last line under four bytes counts as complete. Searching from
// size-3 skips the final CR LF.
bool Replycomplete(std::string_view text, std::string_view terminator, bool multiLine) {
  const std::string_view end = terminator.empty() ? std::string_view("\r\n") : terminator;
  if (text.size() < end.size() || text.substr(text.size() - end.size()) != end) return false;
  if (!multiLine || end != "\r\n") return true;
  size_t start = 0;
  if (text.size() > 2) {
    const size_t prev = text.rfind("\r\n", text.size() - 3);
    if (prev != std::string_view::npos) start = prev + 2;
  }
  const size_t lineLength = text.size() - 2 - start;
  return lineLength < 4 || text[start + 3] != '-';
}

// A Completion callback overrides every other rule; without a terminator and without multi-line
// replies any data ends the step.
bool TSocketTalk::StepComplete() const {
  if (Completion) return Completion(ReceivedText);
  if (Terminator.empty() && !MultiLineReplies) return true;
  return Replycomplete(ReceivedText, Terminator, MultiLineReplies);
}

// The string grows by the available bytes and shrinks back to what read delivered, so a short or
// failed read leaves no garbage behind.
void TSocketTalk::SocketReadyRead() {
  // Straight from the socket's buffer to the end of the text: a long reply
  // is copied once on its way in.
  const qint64 available = socket_->bytesAvailable();
  if (available <= 0) return;
  const size_t before = ReceivedText.size();
  ReceivedText.resize(before + static_cast<size_t>(available));
  const qint64 got = socket_->read(ReceivedText.data() + before, available);
  ReceivedText.resize(before + static_cast<size_t>(std::max<qint64>(got, 0)));
  if (got <= 0) return;
  const std::string_view chunk(ReceivedText.data() + before, static_cast<size_t>(got));
  LastError = ekNone;
  timer_.stop();
  // OnReceiveData may end the step itself with StopTalk; `wasTalking` below then keeps OnEndOfData
  // from running for it.
  if (OnReceiveData) OnReceiveData(this, TalkKind, Done, chunk);
  if (ExpectedSize > 0 && OnProgress)
    OnProgress(ProgressSender, ExpectedSize, static_cast<int64_t>(ReceivedText.size()));
  if (StepComplete()) {
    LastError = ekNone;
    ExpectedSize = 0;
    Terminator.clear();
    const bool wasTalking = Talking;
    Talking = false;
    if (wasTalking && OnEndOfData) OnEndOfData(this, TalkKind, Done, ReceivedText);
    TalkKind = 0;
  } else {
    // Restarted for the rest of the reply; if the step was stopped meanwhile, a later timer fire
    // finds Talking false and does nothing.
    timer_.start();
  }
}

void TSocketTalk::TimerFired() {
  timer_.stop();
  if (!Talking) return;
  LastError = ekLookup;  // the time-out shares the kind of a failed lookup
  ExpectedSize = 0;
  Terminator.clear();
  Talking = false;
  Done = false;
  // The time-out text is set only when nothing came, so a partial reply stays readable.
  if (ReceivedText.empty())
    ReceivedText = "Zeit\xFC" "berschreitung: Der Server hat " + std::to_string(TimeOut) +
                   " Sekunden lang nicht geantwortet.";
  if (OnTalkError) OnTalkError(this, TalkKind, ekLookup);
  TalkKind = 0;
}

void TSocketTalk::SocketError(int qtError) {
  const auto error = static_cast<QAbstractSocket::SocketError>(qtError);
  // A peer closing the connection is the disconnect event, not an error.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  uint8_t kind = ekGeneral;
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
      kind = ekConnect;
      break;
    case QAbstractSocket::HostNotFoundError:
      kind = ekLookup;
      break;
    default:
      kind = ekGeneral;
  }
  timer_.stop();
  LastError = kind;
  ExpectedSize = 0;
  Terminator.clear();
  Talking = false;
  Done = false;
  // A TLS failure keeps the more exact text from the sslErrors handler; other errors write their
  // text only when nothing was received yet.
  if (!tls_failed_) {
    if (error == QAbstractSocket::SslHandshakeFailedError) {
      tls_failed_ = true;
      ReceivedText = "TLS-Fehler: Die verschl\xFC" "sselte Verbindung zu " + PeerName +
                     " kam nicht zustande (" + FromQ(socket_->errorString()) + ").";
    } else if (ReceivedText.empty()) {
      ReceivedText = "Verbindungsfehler mit " + PeerName + ": " + SocketProblem(error) + " (" +
                     FromQ(socket_->errorString()) + ")";
    }
  }
  if (OnTalkError) OnTalkError(this, TalkKind, kind);
  TalkKind = 0;
}

// The counter lets Close see whether this event came. Done is left alone, so a step that ended
// well keeps its result; OnDisconnect runs before the state is reset.
void TSocketTalk::SocketDisconnected() {
  ++disconnects_;
  if (OnDisconnect) OnDisconnect(this);
  timer_.stop();
  Talking = false;
  TalkKind = 0;
  Terminator.clear();
  ExpectedSize = 0;
  SendPacketSize = 0;
}

// Starts from Qt's default configuration with peer verification and adds the certificates of
// CaFile; a file without any only leaves ca_note_, shown with a later certificate rejection. Open
// and StartEncryption call it before each TLS start, so a changed CaFile takes effect.
void TSocketTalk::ApplyTlsConfiguration() {
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
  ca_note_.clear();
  if (!CaFile.empty()) {
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(
        QString::fromUtf8(OsPath(CaFile)), QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (certs.isEmpty())
      ca_note_ = "Die Zertifikatsdatei " + CaFile + " enth\xE4" "lt kein lesbares Zertifikat.";
    else
      conf.addCaCertificates(certs);
  }
  socket_->setSslConfiguration(conf);
}

// Returns at once; the caller arms a step (ExpectData) and waits for the greeting. tls_failed_ and
// the disconnect counter start anew with each connection.
void TSocketTalk::Open(const std::string& host, int port, bool useTls) {
  PeerName = host;
  tls_failed_ = false;
  disconnects_ = 0;
  const QString qhost = ToQ(host);
  if (useTls) {
    ApplyTlsConfiguration();
    socket_->connectToHostEncrypted(qhost, static_cast<quint16>(port));
  } else {
    socket_->connectToHost(qhost, static_cast<quint16>(port));
  }
}

// The tkTlsHandshake step ends with Done through the encrypted handler, or fails by error or
// time-out, leaving the reason in ReceivedText. On failure the connection is closed, since the
// conversation can no longer go on.
bool TSocketTalk::StartEncryption() {
  if (socket_->state() != QAbstractSocket::ConnectedState) return false;
  if (socket_->isEncrypted()) return true;
  Terminator.clear();
  ReceivedText.clear();
  ExpectedSize = 0;
  LastError = ekNone;
  TalkKind = tkTlsHandshake;
  Talking = true;
  Done = false;
  ApplyTlsConfiguration();
  socket_->startClientEncryption();
  WaitTalk();
  const bool ok = Done && socket_->isEncrypted();
  Done = false;
  Talking = false;
  TalkKind = 0;
  if (!ok) Close();
  return ok;
}

void TSocketTalk::Close() {
  const auto state = socket_->state();
  const int before = disconnects_;
  socket_->abort();
  // A connection still being set up emits no disconnect event; the wait on
  // it must end all the same.
  if (state != QAbstractSocket::UnconnectedState && disconnects_ == before) SocketDisconnected();
}

bool TSocketTalk::Active() const { return socket_->state() == QAbstractSocket::ConnectedState; }

bool TSocketTalk::Encrypted() const { return socket_->isEncrypted(); }

std::string TSocketTalk::LocalHostName() const {
  std::string name = FromQ(QHostInfo::localHostName());
  if (!name.empty() && name.find_first_of(" \t\r\n") == std::string::npos) return name;
  std::string literal = LocalAddress();  // an address literal, RFC 5321 4.1.3
  literal.insert(literal.begin(), '[');
  literal.push_back(']');
  return literal;
}

std::string TSocketTalk::LocalAddress() const {
  QHostAddress address = socket_->localAddress();
  bool ok = false;
  const quint32 v4 = address.toIPv4Address(&ok);
  if (ok) address = QHostAddress(v4);
  return FromQ(address.toString());
}

// "mail.example.org:587" gives that host and 587; "[2001:db8::1]:995" gives "2001:db8::1" and 995;
// "2001:db8::1" stays whole with the default port. A port that is not 1 to 65535 in digits keeps
// the default port, and for unbracketed text the whole text as host.
void SplitHostPort(const std::string& text, int defaultPort, std::string& host, int& port) {
  host = text;
  port = defaultPort;
  std::string name, rest;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return;
    name = text.substr(1, close - 1);
    host = name;
    if (close + 1 < text.size() && text[close + 1] == ':') rest = text.substr(close + 2);
  } else {
    const size_t colon = text.find(':');
    // More than one colon is a bare IPv6 address, not host:port.
    if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return;
    name = text.substr(0, colon);
    rest = text.substr(colon + 1);
  }
  if (rest.empty() || rest.size() > 5 ||
      !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return;
  const int value = std::atoi(rest.c_str());
  if (value <= 0 || value > 65535) return;
  host = name;
  port = value;
}

// The environment variable wins, then the trusted CA file in the data directory; empty means only
// Qt's default certificates.
std::string DefaultCaFile() {
  if (const char* env = std::getenv("QUILLPOST_CA_FILE"); env && *env) return env;
  const std::string& dir = Paths().Datadirectory;
  if (!dir.empty() && FileExists(dir + kTrustedCaFileName)) return dir + kTrustedCaFileName;
  return {};
}

}  // namespace quill
