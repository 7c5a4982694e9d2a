#include "transport/smtpclient.h"

#include <algorithm>
#include <cstdlib>

#include "message/codecs.h"
#include "message/mailmessage.h"

namespace quill {

namespace {

const std::string kCrLf = "\r\n";


char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int CompareNoCase(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(Lower(a[i]));
    const unsigned char y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Base64 of the whole text on one line; user names and passwords of any
// length go out complete.
std::string Base64Line(const std::string& text) {
  std::string out = Base64EncodeStream(text);
  out.erase(std::remove_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }),
            out.end());
  return out;
}

}  // namespace

// RFC 5321, 4.2.
int SmtpReplyCode(std::string_view reply) {
  if (reply.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (reply[i] < '0' || reply[i] > '9') return 0;
    code = code * 10 + (reply[i] - '0');
  }
  if (reply.size() > 3 && reply[3] != ' ' && reply[3] != '-' && reply[3] != '\r' &&
      reply[3] != '\n')
    return 0;
  return code;
}

TEhloOffers ParseEhlo(std::string_view reply) {
  // Extension lines (RFC 5321 4.1.1.1): "250-STARTTLS", "250 AUTH LOGIN PLAIN",
  // also the old "250-AUTH=LOGIN". The first line is the greeting.
  TEhloOffers offers;
  size_t start = 0;
  bool first = true;
  while (start < reply.size()) {
    size_t end = reply.find("\r\n", start);
    if (end == std::string_view::npos) end = reply.size();
    if (!first && end - start > 4) {
      const std::string line = Upper(std::string(reply.substr(start + 4, end - start - 4)));
      if (line == "STARTTLS") offers.Starttls = true;
      if (line.rfind("AUTH", 0) == 0 && line.size() > 4 && (line[4] == ' ' || line[4] == '=')) {
        const std::string mechs = " " + line.substr(5) + " ";
        if (mechs.find(" LOGIN ") != std::string::npos) offers.Login = true;
        if (mechs.find(" PLAIN ") != std::string::npos) offers.Plain = true;
      }
    }
    first = false;
    start = end + 2;
  }
  return offers;
}

namespace {

// The step of "RSET" (RFC 5321, 4.1.1.5), which expects 250 like HELO.
constexpr uint8_t kRsetStep = 40;

// A reply line is at most 512 bytes (RFC 5321, 4.5.3.1.5); a multi-line
// reply (EHLO) has a few dozen lines. Anything far beyond is no SMTP server.
constexpr size_t kMaxReply = 64 * 1024;

// The start of a reply for an error text; an endless reply is not shown whole.
std::string ReplyStart(const std::string& reply) {
  constexpr size_t kShown = 200;
  return reply.size() <= kShown ? reply : reply.substr(0, kShown) + "...";
}

}  // namespace

std::vector<std::string> SortedRecipients(const std::string& commaText) {
  std::vector<std::string> items;
  size_t i = 0;
  const size_t n = commaText.size();
  while (i < n) {
    while (i < n && (commaText[i] == ',' || static_cast<unsigned char>(commaText[i]) <= ' ')) ++i;
    if (i >= n) break;
    std::string item;
    if (commaText[i] == '"') {
      ++i;
      while (i < n) {
        if (commaText[i] == '"') {
          if (i + 1 < n && commaText[i + 1] == '"') {
            item += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        item += commaText[i++];
      }
    } else {
      while (i < n && commaText[i] != ',' && static_cast<unsigned char>(commaText[i]) > ' ')
        item += commaText[i++];
    }
    if (!item.empty()) items.push_back(item);
  }
  std::vector<std::string> sorted;
  for (std::string& item : items) {
    auto at = std::lower_bound(sorted.begin(), sorted.end(), item,
                               [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    if (at != sorted.end() && CompareNoCase(*at, item) == 0) continue;
    sorted.insert(at, std::move(item));
  }
  return sorted;
}

std::string DotStuffedData(const std::string& source) {
  std::string out;
  out.reserve(source.size() + source.size() / 64 + 8);
  size_t from = 0;
  if (!source.empty() && source[0] == '.') out += '.';
  // Copies up to each CR LF "." and doubles that dot; whole runs at a time.
  for (size_t at = source.find("\r\n.", 0); at != std::string::npos; at = source.find("\r\n.", at + 3)) {
    out.append(source, from, at + 2 - from);
    out += '.';
    from = at + 2;
  }
  out.append(source, from, std::string::npos);
  const bool endsWithBreak =
      source.size() >= 2 && source[source.size() - 2] == '\r' && source.back() == '\n';
  out += endsWithBreak ? ".\r\n" : "\r\n.\r\n";
  return out;
}

TSmtpClient::TSmtpClient(QObject* owner) : QObject(owner), talk_(this) {
  talk_.ProgressSender = this;
  talk_.MultiLineReplies = true;
  talk_.OnEndOfData = [](TSocketTalk*, uint8_t kind, bool& done, const std::string& text) {
    int want = 0;
    switch (kind) {
      case TSocketTalk::tkGreeting: want = 220; break;
      case TSocketTalk::tkHelo:
      case TSocketTalk::tkMailFrom:
      case TSocketTalk::tkRcptTo:
      case TSocketTalk::tkEhlo:
      case kRsetStep:
      case TSocketTalk::tkMessageData: want = 250; break;
      case TSocketTalk::tkAuthUser:
      case TSocketTalk::tkAuthLogin: want = 334; break;
      case TSocketTalk::tkAuthPass:
      case TSocketTalk::tkAuthPlain: want = 235; break;
      case TSocketTalk::tkAny: done = true; return;
      case TSocketTalk::tkData: want = 354; break;
      case TSocketTalk::tkQuit: want = 221; break;
      case TSocketTalk::tkStartTls: want = 220; break;
      default: return;
    }
    done = SmtpReplyCode(text) == want;
  };
  // A permanent error ends the step at once; a 4xx reply simply does not
  // match the expected code.
  talk_.OnReceiveData = [this](TSocketTalk* talk, uint8_t, bool& done, std::string_view) {
    const std::string& reply = talk->ReceivedText;
    if (talk->Talking && reply.size() > kMaxReply) {
      cut_reason_ = "Die Antwort des Servers ist zu lang (mehr als " + std::to_string(kMaxReply) +
                    " Bytes): " + ReplyStart(reply);
      done = false;
      talk->StopTalk();
      return;
    }
    if (!talk->Talking || SmtpReplyCode(reply) <= 499) return;
    if (!Replycomplete(reply, kCrLf, true)) return;  // more lines follow
    done = false;
    talk->StopTalk();
  };
  talk_.OnTalkError = [](TSocketTalk* talk, uint8_t, uint8_t) { talk->StopTalk(); };
  talk_.OnDisconnect = [this](TSocketTalk*) { Connected = false; };
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (!talk_.Talking) return;
    cut_reason_ = "Zeit\xFC" "berschreitung: Die Antwort des Servers kam nicht innerhalb von " +
                  std::to_string(deadline_.interval() / 1000) + " Sekunden an: " +
                  ReplyStart(talk_.ReceivedText);
    talk_.StopTalk();
  });
}

bool TSmtpClient::Ready() const { return Connected && talk_.Active(); }

void TSmtpClient::Wait() {
  cut_reason_.clear();
  // Beside the idle time-out, which restarts with every chunk, a reply must
  // be complete within twice that time.
  deadline_.start(2 * talk_.TimeOut * 1000);
  talk_.WaitTalk();
  deadline_.stop();
  if (!cut_reason_.empty()) {
    talk_.Close();
    Connected = false;
    talk_.Done = false;
    talk_.ReceivedText = cut_reason_;
  }
}

bool TSmtpClient::Step(const std::string& command, uint8_t kind) {
  if (talk_.Talking) return false;  // busy: see the class comment
  talk_.Talk(command, kCrLf, kind);
  Wait();
  return talk_.Done;
}

bool TSmtpClient::Connect() {
  if (Connected || talk_.Active() || Host.empty()) return false;
  std::string host;
  int port = Port;
  SplitHostPort(Host, Port, host, port);
  if (host.empty()) return false;
  AuthAccepted = false;
  PlainRefused = false;
  transaction_open_ = false;
  offers_starttls_ = offers_login_ = offers_plain_ = false;
  talk_.CaFile = CaFile.empty() ? DefaultCaFile() : CaFile;
  talk_.ExpectData(TSocketTalk::tkGreeting);
  talk_.Open(host, port, UseTls || port == 465);
  Wait();
  if (!talk_.Done) {
    Connected = false;
    talk_.Close();
    return false;
  }
  Connected = true;
  if (Handshaking == hsManual) return true;
  const bool ok = Handshake();
  Connected = ok;
  // A failed handshake leaves no half-open session behind.
  if (!ok && talk_.Active()) {
    const std::string transcript = talk_.ReceivedText;
    talk_.Close();
    talk_.ReceivedText = transcript;
  }
  return ok;
}

bool TSmtpClient::Handshake() {
  std::string transcript = talk_.ReceivedText;
  bool extended = Ehlo();
  bool ok = extended;
  transcript += talk_.ReceivedText;
  if (!ok) {
    ok = Helo();
    transcript += talk_.ReceivedText;
  }
  // Credentials never cross the network in clear text when the server
  // offers encryption.
  if (ok && extended && offers_starttls_ && !talk_.Encrypted()) {
    ok = StartTls();
    transcript += talk_.ReceivedText;
    if (ok) {
      ok = Ehlo();
      transcript += talk_.ReceivedText;
    }
  }
  // AUTH only when the server offers it (RFC 4954) and there are
  // credentials: a server that offers none relays for us without it.
  const bool authenticate = ok && (offers_login_ || offers_plain_) && !UserName.empty();
  // A server that hides STARTTLS (or a man in the middle who removed it from
  // the EHLO reply) gets no password in clear text unless the user allowed it.
  if (authenticate && !talk_.Encrypted() && !AllowPlain) {
    PlainRefused = true;
    std::string host;
    int port = Port;
    SplitHostPort(Host, Port, host, port);
    transcript = "Der Server " + host + ":" + std::to_string(port) +
                  " bietet keine Verschl\xFCsselung an (STARTTLS). Das Passwort wurde nicht gesendet, "
                  "weil es sonst unverschl\xFCsselt \xFC" "bertragen w\xFC" "rde.";
    ok = false;
  } else if (authenticate) {
    if (offers_plain_ && !offers_login_) {
      ok = AuthPlain();
      transcript += talk_.ReceivedText;
    } else {
      ok = AuthLogin();
      transcript += talk_.ReceivedText;
      if (ok) {
        ok = SendLogin();
        transcript += talk_.ReceivedText;
      }
    }
  }
  talk_.ReceivedText = transcript;
  return ok;
}

bool TSmtpClient::Helo() {
  if (!Ready()) return false;
  return Step("HELO " + talk_.LocalHostName() + kCrLf, TSocketTalk::tkHelo);
}

bool TSmtpClient::Ehlo() {
  if (!Ready()) return false;
  offers_starttls_ = offers_login_ = offers_plain_ = false;
  if (!Step("EHLO " + talk_.LocalHostName() + kCrLf, TSocketTalk::tkEhlo)) return false;
  const TEhloOffers offers = ParseEhlo(talk_.ReceivedText);
  offers_starttls_ = offers.Starttls;
  offers_login_ = offers.Login;
  offers_plain_ = offers.Plain;
  return true;
}

bool TSmtpClient::StartTls() {
  if (!Ready()) return false;
  if (!Step("STARTTLS" + kCrLf, TSocketTalk::tkStartTls)) return false;
  const std::string reply = talk_.ReceivedText;
  if (!talk_.StartEncryption()) return false;  // ReceivedText names the problem
  talk_.ReceivedText = reply;
  return true;
}

bool TSmtpClient::AuthLogin() {
  if (!Ready()) return false;
  AuthAccepted = Step("AUTH LOGIN" + kCrLf, TSocketTalk::tkAuthLogin);
  return AuthAccepted;
}

bool TSmtpClient::SendLogin() {
  if (!Ready() || !AuthAccepted) return false;
  if (!Step(Base64Line(UserName) + kCrLf, TSocketTalk::tkAuthUser)) return false;
  return Step(Base64Line(Password) + kCrLf, TSocketTalk::tkAuthPass);
}

bool TSmtpClient::AuthPlain() {
  if (!Ready()) return false;
  // RFC 4616: authorization identity (empty), NUL, user, NUL, password.
  std::string credentials;
  credentials += '\0';
  credentials += UserName;
  credentials += '\0';
  credentials += Password;
  return Step("AUTH PLAIN " + Base64Line(credentials) + kCrLf, TSocketTalk::tkAuthPlain);
}

bool TSmtpClient::Quit() {
  if (!Ready()) return false;
  if (!Step("QUIT" + kCrLf, TSocketTalk::tkQuit)) return false;
  talk_.Close();
  Connected = false;
  return true;
}

void TSmtpClient::CloseConnection() {
  talk_.Close();
  Connected = false;
}

bool TSmtpClient::SendMessage() {
  if (!MailMessage) return false;
  std::string recipients;
  for (const TMailRecipients* list : {&MailMessage->ToList, &MailMessage->CcList, &MailMessage->BccList}) {
    const std::string text = list->AddressesText();
    if (text.empty()) continue;
    if (!recipients.empty()) recipients += ",";
    recipients += text;
  }
  return SendMessageTo(MailMessage->FromAddress(), recipients);
}

bool TSmtpClient::SendMessageTo(const std::string& sender, const std::string& recipients) {
  if (!MailMessage || MailMessage->NeedsBodyBuild) return false;
  if (!Ready()) return false;
  const std::vector<std::string> list = SortedRecipients(recipients);
  if (list.empty()) return false;
  // A transaction that failed half-way leaves its sender and recipients with
  // the server; RSET clears them before the next message (RFC 5321, 4.1.1.5).
  if (transaction_open_) {
    if (!Step("RSET" + kCrLf, kRsetStep)) return false;
    transaction_open_ = false;
  }
  // No blank after the colon (RFC 5321, 4.1.1.2): strict servers refuse it.
  transaction_open_ = true;
  if (!Step("MAIL FROM:<" + sender + ">" + kCrLf, TSocketTalk::tkMailFrom)) return false;
  for (const std::string& address : list)
    if (!Step("RCPT TO:<" + address + ">" + kCrLf, TSocketTalk::tkRcptTo)) return false;
  // An IPv6 address becomes a domain literal, so the Message-ID stays valid.
  const std::string local = talk_.LocalAddress();
  MailMessage->SetMessageId(local.find(':') != std::string::npos ? "[" + local + "]" : local);
  // Blind copies travel only in the envelope: the Bcc line leaves the
  // transmitted header and comes back afterwards.
  const std::vector<std::string> saved = MailMessage->HeaderLines;
  const int bcc = MailMessage->HeaderIndex("Bcc");
  if (bcc >= 0) MailMessage->HeaderLines.erase(MailMessage->HeaderLines.begin() + bcc);
  bool ok = false;
  if (Step("DATA" + kCrLf, TSocketTalk::tkData)) {
    const std::string data = DotStuffedData(MailMessage->SourceText());
    talk_.SendPacketSize = PacketSize;
    ok = Step(data, TSocketTalk::tkMessageData);
  }
  MailMessage->HeaderLines = saved;
  transaction_open_ = !ok;
  return ok;
}

}  // namespace quill
