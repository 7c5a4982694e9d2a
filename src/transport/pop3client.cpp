#include "transport/pop3client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "message/mailmessage.h"

#include <QCoreApplication>

namespace quill {

namespace {

const std::string kCrLf = "\r\n";
const std::string kEndOfMulti = "\r\n.\r\n";

// Reply bounds: a status line is at most 512 bytes (RFC 1939, 3); a listing
// holds a short line per message; a message arrives with at most one dot
// added per line, so twice its listed size is plenty.
constexpr size_t kMaxStatusReply = 64 * 1024;
constexpr size_t kMaxListing = 64 * 1024 * 1024;
constexpr size_t kMaxUnlistedMessage = 256 * 1024 * 1024;
constexpr int64_t kMessageSlack = 1024 * 1024;
// The overall deadline of a step beside the idle time-out, which restarts
// with every chunk: twice the time-out, plus one second per 16 KB expected.
constexpr int64_t kSlowestBytesPerSecond = 16 * 1024;

// The start of a reply for an error text; an endless reply is not shown whole.
std::string ReplyStart(const std::string& reply) {
  constexpr size_t kShown = 200;
  return reply.size() <= kShown ? reply : reply.substr(0, kShown) + "...";
}

bool StartsWith(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Splits at CR, LF or CR LF; a final line break adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text, start, i - start);
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  if (start < n) lines.emplace_back(text, start, n - start);
  return lines;
}

std::string TrimText(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return text.substr(b, e - b);
}

bool ToInt(const std::string& text, int64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  size_t i = 0;
  bool negative = false;
  if (text[0] == '-' || text[0] == '+') {
    negative = text[0] == '-';
    i = 1;
    if (text.size() == 1) return false;
  }
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

}  // namespace

std::vector<std::string> Pop3Lines(const std::string& text) { return SplitLines(text); }

std::string Pop3ReplyBody(std::string_view reply) {
  std::string out;
  out.reserve(reply.size());
  const char* p = reply.data();
  const size_t n = reply.size();
  // The end of the line starting at `from` (at its CR or LF, or n) and the
  // start of the next one.
  auto line_end = [&](size_t from, size_t& next) {
    const void* lf = std::memchr(p + from, '\n', n - from);
    const size_t l = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
    const void* cr = std::memchr(p + from, '\r', l - from);
    if (cr) {
      const size_t c = static_cast<size_t>(static_cast<const char*>(cr) - p);
      next = c + 1 < n && p[c + 1] == '\n' ? c + 2 : c + 1;
      return c;
    }
    next = l < n ? l + 1 : n;
    return l;
  };
  // Lines that need no change (CR LF-terminated, not dot-stuffed) are
  // copied in runs; every line but the status line and the end line is
  // written.
  size_t run_b = 0, run_e = 0;
  auto flush = [&] {
    out.append(p + run_b, run_e - run_b);
    run_b = run_e = 0;
  };
  size_t next = 0;
  line_end(0, next);  // the status line
  bool pending = false;
  size_t pb = 0, pe = 0, pn = 0;
  for (size_t pos = next; pos < n; pos = next) {
    const size_t e = line_end(pos, next);
    if (pending) {
      const bool stuffed = pe - pb >= 2 && p[pb] == '.' && p[pb + 1] == '.';
      if (!stuffed && pn == pe + 2) {
        if (run_e != pb) {
          flush();
          run_b = pb;
        }
        run_e = pn;
      } else {
        flush();
        out.append(p + pb + (stuffed ? 1 : 0), pe - pb - (stuffed ? 1 : 0));
        out += kCrLf;
      }
    }
    pending = true;
    pb = pos;
    pe = e;
    pn = next;
  }
  flush();
  return out;
}

void ParsePop3Listing(const std::string& reply, int& count, TMessageSize& sizes) {
  sizes.clear();
  const std::vector<std::string> lines = SplitLines(reply);
  if (lines.size() < 3) {
    count = 0;
    return;
  }
  std::string last = TrimText(lines[lines.size() - 2]);
  last = last.substr(0, last.find(' '));
  int64_t listedCount = 0;
  // The count and sizes come only from what the server listed: at login no
  // message is deleted yet, so numbers run from 1 to the listed lines
  // (RFC 1939, 5). A larger number is a broken or hostile reply.
  const int64_t listed = static_cast<int64_t>(lines.size()) - 2;
  count = ToInt(last, listedCount) && listedCount <= listed ? static_cast<int>(listedCount) : -1;
  if (count > 0) {
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      const std::string& line = lines[i];
      const size_t space = line.find(' ');
      int64_t number = 0;
      if (!ToInt(line.substr(0, space), number)) continue;
      int64_t size = 0;
      if (space != std::string::npos && !ToInt(line.substr(space + 1, 99), size)) size = 0;
      // A number far beyond the count is a broken reply, not a reason to
      // allocate gigabytes.
      if (number < 0 || number > listed) continue;
      sizes.resize(static_cast<size_t>(number) + 1, 0);
      if (number > 0) sizes[static_cast<size_t>(number)] = size;
    }
  }
  if (!sizes.empty()) sizes[0] = 0;
}

std::vector<std::string> ParsePop3Uidls(const std::string& reply, int messageCount) {
  std::vector<std::string> ids;
  const std::vector<std::string> lines = SplitLines(Pop3ReplyBody(reply));
  for (const std::string& line : lines) {
    const size_t space = line.find(' ');
    int64_t number = 0;
    if (space == std::string::npos || !ToInt(line.substr(0, space), number)) continue;
    // A number far beyond the listed messages is a broken reply, not a reason
    // to allocate.
    if (number < 1 || number > static_cast<int64_t>(lines.size()) + std::max(messageCount, 0)) continue;
    if (ids.size() <= static_cast<size_t>(number)) ids.resize(static_cast<size_t>(number) + 1);
    ids[static_cast<size_t>(number)] = TrimText(line.substr(space + 1));
  }
  if (ids.empty()) ids.resize(1);
  return ids;
}

bool Pop3CapaOffers(const std::string& reply, std::string_view capability) {
  for (const std::string& line : SplitLines(Pop3ReplyBody(reply))) {
    std::string word = TrimText(line);
    word = word.substr(0, word.find_first_of(" \t"));
    if (word.size() != capability.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(word[i])) ==
             std::toupper(static_cast<unsigned char>(capability[i]));
    if (same) return true;
  }
  return false;
}

bool Pop3CapaOffersStls(const std::string& reply) { return Pop3CapaOffers(reply, "STLS"); }

size_t Pop3ReplyLength(std::string_view text, bool multiLine, size_t& searched) {
  const size_t eol = text.find("\r\n");
  if (eol == std::string_view::npos) return 0;
  if (!multiLine || text.compare(0, 3, "+OK") != 0) return eol + 2;
  // The end line may have begun in the part looked at before. Its dot is
  // looked for first: base64 has none, so most of a long reply is passed at
  // the speed of memchr.
  const char* base = text.data();
  const size_t size = text.size();
  for (size_t at = std::max(eol, searched > 4 ? searched - 4 : size_t{0});;) {
    const void* dot = at < size ? std::memchr(base + at, '.', size - at) : nullptr;
    if (!dot) {
      searched = size;
      return 0;
    }
    const size_t k = static_cast<size_t>(static_cast<const char*>(dot) - base);
    if (k + 2 >= size) {  // the line may go on in what comes next
      searched = k + 2;
      return 0;
    }
    if (k >= eol + 2 && base[k - 2] == '\r' && base[k - 1] == '\n' && base[k + 1] == '\r' && base[k + 2] == '\n')
      return k + 3;
    at = k + 1;
  }
}

TPop3Client::TPop3Client(QObject* owner) : QObject(owner), talk_(this) {
  talk_.ProgressSender = this;
  talk_.OnEndOfData = [](TSocketTalk*, uint8_t kind, bool& done, const std::string& text) {
    if ((kind >= 1 && kind <= 8) || kind == TSocketTalk::tkQuit || kind == TSocketTalk::tkStartTls)
      done = StartsWith(text, "+OK");
    if (kind == TSocketTalk::tkPipeline) done = true;  // each reply is looked at by ReadAhead
  };
  // An error reply ends a multi-line wait that would otherwise last until the
  // time-out. The whole reply is looked at, so "-ERR" split over two reads
  // is still seen.
  talk_.OnReceiveData = [this](TSocketTalk* talk, uint8_t kind, bool& done, std::string_view) {
    if (!talk->Talking) return;
    if (kind != TSocketTalk::tkPipeline && StartsWith(talk->ReceivedText, "-ERR") &&
        EndsWith(talk->ReceivedText, kCrLf)) {
      done = false;
      talk->StopTalk();
      return;
    }
    size_t limit = kMaxStatusReply;
    if (kind == TSocketTalk::tkList) limit = kMaxListing;
    if (kind == TSocketTalk::tkRetr)
      limit = CurrentSize > 0 ? static_cast<size_t>(CurrentSize) * 2 + kMessageSlack : kMaxUnlistedMessage;
    if (kind == TSocketTalk::tkPipeline) limit = ahead_limit_;
    // The status line of a multi-line reply is bounded like any other.
    const std::string& text = talk->ReceivedText;
    if (text.size() > kMaxStatusReply && text.find(kCrLf) > kMaxStatusReply) limit = kMaxStatusReply;
    if (text.size() > limit) {
      cut_reason_ = "Die Antwort des Servers ist zu lang (mehr als " + std::to_string(limit) +
                    " Bytes): " + ReplyStart(talk->ReceivedText);
      done = false;
      talk->StopTalk();
    }
  };
  talk_.OnTalkError = [](TSocketTalk* talk, uint8_t, uint8_t) { talk->StopTalk(); };
  talk_.OnDisconnect = [this](TSocketTalk*) {
    // The replies of commands sent ahead will never come.
    ahead_.clear();
    MessageCount = -1;
    Connected = false;
    LoggedIn = false;
    CurrentSize = 0;
    MessageSizes.clear();
  };
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] {
    if (!talk_.Talking) return;
    cut_reason_ = "Zeit\xFC" "berschreitung: Die Antwort des Servers kam nicht innerhalb von " +
                  std::to_string(deadline_.interval() / 1000) + " Sekunden an: " +
                  ReplyStart(talk_.ReceivedText);
    talk_.StopTalk();
  });
}

void TPop3Client::Wait(int64_t expectedBytes) {
  cut_reason_.clear();
  const int64_t seconds = 2 * static_cast<int64_t>(talk_.TimeOut) + expectedBytes / kSlowestBytesPerSecond;
  deadline_.start(static_cast<int>(std::min<int64_t>(seconds, 24 * 3600) * 1000));
  talk_.WaitTalk();
  deadline_.stop();
  if (!cut_reason_.empty()) {
    talk_.Close();
    Connected = false;
    LoggedIn = false;
    talk_.Done = false;
    talk_.ReceivedText = cut_reason_;
  }
}

bool TPop3Client::Ready(bool needLogin) const {
  if (!Connected || !talk_.Active()) return false;
  return !needLogin || LoggedIn;
}

bool TPop3Client::Step(const std::string& command, const std::string& terminator, uint8_t kind) {
  if (talk_.Talking) return false;  // busy: see the class comment
  // Replies still on their way come first; this command's reply follows them.
  if (!ahead_.empty() && !Drain()) return false;
  reply_ahead_ = false;
  ahead_start_ = searched_ = 0;  // Talk starts the received text afresh
  talk_.Talk(command, terminator, kind);
  Wait(kind == TSocketTalk::tkRetr ? CurrentSize : 0);
  return talk_.Done;
}

bool TPop3Client::Connect() {
  if (Connected || talk_.Active() || Host.empty()) return false;
  std::string host;
  int port = Port;
  SplitHostPort(Host, Port, host, port);
  if (host.empty()) return false;
  talk_.CaFile = CaFile.empty() ? DefaultCaFile() : CaFile;
  pipelining_ = -1;
  ahead_.clear();
  arrived_.clear();
  reply_ahead_ = false;
  ahead_start_ = searched_ = 0;
  talk_.ExpectData(TSocketTalk::tkGreeting);
  // The greeting is one line; waiting for its CR LF keeps a greeting split
  // by the network from failing the connection.
  talk_.Terminator = kCrLf;
  talk_.Open(host, port, UseTls || port == 995);
  Wait(0);
  Connected = talk_.Done;
  // A refused greeting leaves no half-open connection behind, so the next
  // Connect can run.
  if (!Connected) talk_.Close();
  return Connected;
}

// The text a refused clear-text login leaves in LastResponse.
static std::string PlainRefusedText(const std::string& host) {
  return "Der Server " + host +
         " bietet keine Verschl\xFCsselung an (STLS). Das Passwort wurde nicht gesendet, "
         "weil es sonst unverschl\xFCsselt \xFC" "bertragen w\xFC" "rde.";
}

bool TPop3Client::Secure() {
  if (talk_.Encrypted()) return true;
  // CAPA (RFC 2449) may be refused by an old server; that server offers no STLS.
  const bool capa = Step("CAPA" + kCrLf, kEndOfMulti, TSocketTalk::tkList);
  const bool offers = capa && Pop3CapaOffersStls(talk_.ReceivedText);
  pipelining_ = capa && Pop3CapaOffers(talk_.ReceivedText, "PIPELINING") ? 1 : 0;
  if (!Connected || !talk_.Active()) return false;  // the CAPA reply broke the conversation
  if (!offers) return true;
  pipelining_ = -1;  // what the server said before TLS no longer counts
  if (!Step("STLS" + kCrLf, kCrLf, TSocketTalk::tkStartTls)) return false;
  const std::string reply = talk_.ReceivedText;
  if (!talk_.StartEncryption()) {  // ReceivedText names the problem
    Connected = false;
    return false;
  }
  talk_.ReceivedText = reply;
  return true;
}

bool TPop3Client::Login() {
  PlainRefused = false;
  if (!Ready(false)) return false;
  if (!Secure()) return false;
  if (!talk_.Encrypted() && !AllowPlain) {
    PlainRefused = true;
    std::string host;
    int port = Port;
    SplitHostPort(Host, Port, host, port);
    talk_.ReceivedText = PlainRefusedText(host + ":" + std::to_string(port));
    return false;
  }
  if (!Step("USER " + UserName + kCrLf, kCrLf, TSocketTalk::tkUser)) return false;
  if (!Step("PASS " + Password + kCrLf, kCrLf, TSocketTalk::tkPass)) return false;
  LoggedIn = true;
  if (Step("LIST" + kCrLf, kEndOfMulti, TSocketTalk::tkList))
    ParsePop3Listing(talk_.ReceivedText, MessageCount, MessageSizes);
  return LoggedIn;
}

bool TPop3Client::FetchReply(const std::string& command, int number, int lines) {
  RetrievedText.clear();
  if (!Ready(true)) return false;
  CurrentSize = number >= 0 && static_cast<size_t>(number) < MessageSizes.size()
                    ? MessageSizes[static_cast<size_t>(number)]
                    : 0;
  talk_.ExpectedSize = CurrentSize;
  Command wanted;
  wanted.kind = TSocketTalk::tkRetr;
  wanted.number = number;
  wanted.lines = lines;
  wanted.size = CurrentSize;
  bool failed = false;
  if (Arrived* found = Replyahead(wanted, failed)) {
    RetrievedText = std::move(found->text);  // empty for a refusal
    return Claim(found, wanted);
  }
  if (failed) return false;
  if (!Step(command, kEndOfMulti, TSocketTalk::tkRetr)) return false;
  RetrievedText = Pop3ReplyBody(talk_.ReceivedText);
  return true;
}

bool TPop3Client::Pipelining() {
  if (pipelining_ < 0 && Ready(true) && !talk_.Talking) {
    const bool capa = Step("CAPA" + kCrLf, kEndOfMulti, TSocketTalk::tkList);
    pipelining_ = capa && Pop3CapaOffers(talk_.ReceivedText, "PIPELINING") ? 1 : 0;
  }
  return pipelining_ == 1;
}

bool TPop3Client::SendCommands(const std::vector<Command>& commands) {
  if (commands.empty()) return true;
  if (!Ready(true) || talk_.Talking || !Pipelining()) return false;
  if (ahead_.empty()) {
    // What is in the buffer now is the reply of the last command taken one
    // by one; the stream of replies starts after it.
    if (!reply_ahead_) last_reply_ = talk_.ReceivedText;
    reply_ahead_ = true;
    talk_.ReceivedText.clear();
    ahead_start_ = 0;
    searched_ = 0;
  }
  std::string bytes;
  for (const Command& c : commands) {
    if (c.kind == TSocketTalk::tkDele)
      bytes += "DELE " + std::to_string(c.number) + kCrLf;
    else if (c.lines >= 0)
      bytes += "TOP " + std::to_string(c.number) + " " + std::to_string(c.lines) + kCrLf;
    else
      bytes += "RETR " + std::to_string(c.number) + kCrLf;
    ahead_.push_back(c);
  }
  talk_.Send(bytes);
  return true;
}

bool TPop3Client::SendAhead(const std::vector<int>& numbers, int lines) {
  std::vector<Command> commands;
  for (int n : numbers) {
    Command c;
    c.kind = TSocketTalk::tkRetr;
    c.number = n;
    c.lines = lines < 0 ? -1 : lines;
    c.size = n >= 0 && static_cast<size_t>(n) < MessageSizes.size() ? MessageSizes[static_cast<size_t>(n)] : 0;
    commands.push_back(c);
  }
  return SendCommands(commands);
}

bool TPop3Client::DeleteAhead(const std::vector<int>& numbers) {
  std::vector<Command> commands;
  for (int n : numbers) {
    Command c;
    c.kind = TSocketTalk::tkDele;
    c.number = n;
    commands.push_back(c);
  }
  return SendCommands(commands);
}

bool TPop3Client::ReadAhead(bool wait) {
  if (ahead_.empty()) return wait;
  if (talk_.Talking) return false;
  if (!wait) {
    // Takes in what the socket holds, so the server never stalls on a full
    // buffer while this side works, and looks whether the reply is whole.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (ahead_.empty() || talk_.Talking) return false;
    const std::string_view rest =
        std::string_view(talk_.ReceivedText).substr(std::min(ahead_start_, talk_.ReceivedText.size()));
    if (Pop3ReplyLength(rest, ahead_.front().kind != TSocketTalk::tkDele, searched_) == 0) return false;
  }
  const Command command = ahead_.front();
  const bool multi = command.kind != TSocketTalk::tkDele;
  // Everything asked for may be in the buffer at once; each reply is
  // bounded like its own command's.
  ahead_limit_ = kMaxStatusReply + ahead_start_;
  for (const Command& c : ahead_)
    ahead_limit_ += c.kind == TSocketTalk::tkDele ? kMaxStatusReply
                    : c.size > 0 ? static_cast<size_t>(c.size) * 2 + kMessageSlack
                                 : kMaxUnlistedMessage;
  // searched_ carries how far this reply was looked through already, by
  // earlier looks and waits, so a long reply is scanned once.
  talk_.Completion = [this, multi](const std::string& text) {
    return Pop3ReplyLength(std::string_view(text).substr(std::min(ahead_start_, text.size())), multi, searched_) > 0;
  };
  CurrentSize = command.size;
  talk_.ExpectMore(TSocketTalk::tkPipeline);
  talk_.ExpectedSize = multi ? command.size : 0;
  Wait(multi ? command.size : 0);
  talk_.Completion = nullptr;
  talk_.ExpectedSize = 0;
  std::string& received = talk_.ReceivedText;
  const std::string_view rest =
      std::string_view(received).substr(std::min(ahead_start_, received.size()));
  const size_t length = talk_.Done ? Pop3ReplyLength(rest, multi, searched_) : 0;
  if (length == 0) {
    // Cut off, timed out or disconnected: the conversation is out of step.
    last_reply_ = cut_reason_.empty() && talk_.Active()
                      ? "Zeit\xFC" "berschreitung: Der Server hat " + std::to_string(talk_.TimeOut) +
                            " Sekunden lang nicht geantwortet."
                      : cut_reason_.empty() ? "Die Verbindung zum Server ist abgebrochen." : cut_reason_;
    reply_ahead_ = true;
    CloseConnection();
    ahead_.clear();
    ahead_start_ = 0;
    searched_ = 0;
    return false;
  }
  Arrived a;
  a.command = command;
  const std::string_view reply = rest.substr(0, length);
  a.status.assign(reply.substr(0, reply.find("\r\n") + 2));
  a.ok = StartsWith(a.status, "+OK");
  if (a.ok && multi) a.text = Pop3ReplyBody(reply);
  ahead_start_ += length;
  searched_ = 0;  // the next reply has not been looked at
  // A server that closed right after its last reply has emptied the queue.
  if (!ahead_.empty()) ahead_.pop_front();
  if (ahead_start_ >= received.size()) {
    received.clear();
    ahead_start_ = 0;
  } else if (ahead_start_ > (1u << 20) && ahead_start_ > received.size() / 2) {
    received.erase(0, ahead_start_);
    ahead_start_ = 0;
  }
  arrived_.push_back(std::move(a));
  return true;
}

bool TPop3Client::Drain() {
  while (!ahead_.empty())
    if (!ReadAhead()) return false;
  return true;
}

TPop3Client::Arrived* TPop3Client::Find(const Command& command, bool& failed, bool wait) {
  failed = false;
  auto same = [&](const Command& c) {
    return c.kind == command.kind && c.number == command.number && (c.kind == TSocketTalk::tkDele || c.lines == command.lines);
  };
  for (Arrived& a : arrived_)
    if (same(a.command)) return &a;
  bool pending = false;
  for (const Command& c : ahead_) pending = pending || same(c);
  if (!pending) return nullptr;
  while (!ahead_.empty()) {
    const bool last = same(ahead_.front());
    if (!wait && !ReadAhead(false)) return nullptr;  // not here yet
    if (wait && !ReadAhead()) {
      failed = true;
      return nullptr;
    }
    if (last) return &arrived_.back();
  }
  return nullptr;
}

TPop3Client::Arrived* TPop3Client::Replyahead(const Command& command, bool& failed) {
  failed = false;
  if (ahead_.empty() && arrived_.empty()) return nullptr;
  Arrived* found = Find(command, failed);
  // Not sent ahead while others are on their way: it goes ahead too, so
  // they need not be read first.
  if (!found && !failed && !ahead_.empty() && SendCommands({command})) found = Find(command, failed);
  return found;
}

bool TPop3Client::Claim(Arrived* arrived, const Command& command) {
  last_reply_ = std::move(arrived->status);
  reply_ahead_ = true;
  const bool ok = arrived->ok;
  // The reply taken, and those of earlier messages nobody took, go.
  std::deque<Arrived> kept;
  for (Arrived& a : arrived_)
    if (&a != arrived && !(a.command.kind == command.kind && a.command.number < command.number))
      kept.push_back(std::move(a));
  arrived_.swap(kept);
  return ok;
}

const std::string* TPop3Client::PeekAhead(int number, int lines, bool wait) {
  Command wanted;
  wanted.kind = TSocketTalk::tkRetr;
  wanted.number = number;
  wanted.lines = lines < 0 ? -1 : lines;
  bool failed = false;
  Arrived* found = Find(wanted, failed, wait);
  if (!found || !found->ok) return nullptr;
  return &found->text;
}

bool TPop3Client::Retrieve(int number) {
  if (!FetchReply("RETR " + std::to_string(number) + kCrLf, number, -1)) return false;
  if (MailMessage) {
    MailMessage->Reset();
    MailMessage->ParseText(RetrievedText, true);
  }
  if (DeleteOnRetrieve) DeleteOnServer(number);
  return true;
}

bool TPop3Client::RetrieveTop(int number, int lines) {
  if (!FetchReply("TOP " + std::to_string(number) + " " + std::to_string(lines) + kCrLf, number, lines))
    return false;
  if (MailMessage) {
    MailMessage->Reset();
    MailMessage->HeaderLines = SplitLines(RetrievedText);
  }
  return true;
}

bool TPop3Client::DeleteOnServer(int number) {
  if (!Ready(true)) return false;
  Command wanted;
  wanted.kind = TSocketTalk::tkDele;
  wanted.number = number;
  bool failed = false;
  if (Arrived* found = Replyahead(wanted, failed)) return Claim(found, wanted);
  if (failed) return false;
  return Step("DELE " + std::to_string(number) + kCrLf, kCrLf, TSocketTalk::tkDele);
}

std::string TPop3Client::UniqueId(int number) {
  if (!Ready(true)) return {};
  const std::string key = std::to_string(number);
  if (!Step("UIDL " + key + kCrLf, kCrLf, TSocketTalk::tkUidl)) return {};
  const std::string& reply = talk_.ReceivedText;
  const size_t at = reply.find(key + " ");
  if (at == std::string::npos) return {};
  return TrimText(reply.substr(at + key.size() + 1));
}

bool TPop3Client::UniqueIds(std::vector<std::string>& ids) {
  ids.clear();
  if (!Ready(true)) return false;
  if (!Step("UIDL" + kCrLf, kEndOfMulti, TSocketTalk::tkList)) return false;
  ids = ParsePop3Uidls(talk_.ReceivedText, MessageCount);
  return true;
}

bool TPop3Client::Quit() {
  if (!Ready(false)) return false;
  if (!Step("QUIT" + kCrLf, kCrLf, TSocketTalk::tkQuit)) return false;
  talk_.Close();
  Connected = false;
  LoggedIn = false;
  MessageCount = -1;
  return true;
}

void TPop3Client::CloseConnection() {
  talk_.Close();
  Connected = false;
  LoggedIn = false;
  MessageCount = -1;
}

}  // namespace quill
