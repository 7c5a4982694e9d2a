// transport_bench: the POP3 and SMTP clients against Python's poplib and
// smtplib, side by side, in rounds that alternate which side goes first.
//   POP3: a private dovecot (scripts/servers) with 2,000 messages of about
//         3.5 kB and 20 of 1 MB; TOP 0 of every message, UIDL of every
//         message, RETR of every message. Every RETR and TOP text of both
//         sides is compared with the mail stored on the server, and the
//         UIDLs of both sides with each other.
//   SMTP: 500 messages of 4 kB and one of 10 MB to a minimal sink server of
//         our own (a thread of this process), then 100 of 4 kB and the
//         10 MB one to the aiosmtpd server of scripts/servers. What each
//         server received is compared with what each side sent.
// Prints min / median / max of each ratio ours/peer (at most 1.0 is the
// target), RETR throughput beside bulk loopback throughput, and dot-stuffing
// and receive cost per MB at 3 and 30 MB (equal figures mean linear work).
// Any wrong transfer ends the run with exit status 1.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <utility>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "benchharness.h"
#include "message/mailmessage.h"
#include "message/sha256.h"
#include "transport/pop3client.h"
#include "transport/smtpclient.h"

using namespace quill;
namespace fs = std::filesystem;

namespace {

const int kSmall = 2000, kBig = 20, kSmtpSmall = 500;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<int> FreePorts(int count) {
  std::vector<std::unique_ptr<QTcpServer>> holders;
  std::vector<int> ports;
  for (int i = 0; i < count; ++i) {
    holders.push_back(std::make_unique<QTcpServer>());
    holders.back()->listen(QHostAddress::LocalHost, 0);
    ports.push_back(holders.back()->serverPort());
  }
  return ports;
}

std::string Run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

double JsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  return at == std::string::npos ? -1 : std::atof(json.c_str() + at + key.size() + 3);
}

// The strings of "key": ["a", "b", ...] in a JSON text (no escapes needed).
std::vector<std::string> JsonStrings(const std::string& json, const std::string& key) {
  std::vector<std::string> out;
  size_t at = json.find("\"" + key + "\": [");
  if (at == std::string::npos) return out;
  at = json.find('[', at);
  const size_t end = json.find(']', at);
  while (true) {
    const size_t open = json.find('"', at);
    if (open == std::string::npos || open > end) break;
    const size_t close = json.find('"', open + 1);
    out.push_back(json.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  return out;
}

std::string Body(size_t size, int seed) {
  std::string line = "Zeile " + std::to_string(seed) + " mit etwas Text, wie ihn eine gew\xF6hnliche Mail enth\xE4lt.\r\n";
  std::string body;
  body.reserve(size + line.size());
  for (int i = 0; body.size() < size; ++i) body += (i % 40 == 7) ? "." + line : line;
  return body;
}

std::string Mail(int n, size_t bodySize) {
  return "From: bench@localhost\r\nTo: anna@localhost\r\nSubject: Nachricht " + std::to_string(n) +
         "\r\nMessage-ID: <" + std::to_string(n) + ".bench@localhost>\r\nDate: Sat, 12 Dec 2026 10:00:00 +0100\r\n\r\n" +
         Body(bodySize, n);
}

// A minimal SMTP server: accepts anything and keeps the SHA-256 of every
// message's data (dot-stuffing removed) for the check.
class SmtpSink {
 public:
  SmtpSink() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~SmtpSink() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int Port() const { return port_; }
  // The SHA-256 of every message received since the last call.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(received_, {});
  }

 private:
  static void Send(int c, const char* text) { (void)!write(c, text, strlen(text)); }
  void Serve() {
    while (!stop_) {
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      Session(c);
      close(c);
    }
  }
  void Session(int c) {
    Send(c, "220 sink\r\n");
    std::string pending;
    size_t searched = 0;
    bool data = false;
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t n = read(c, buf.data(), buf.size());
      if (n <= 0) return;
      pending.append(buf.data(), static_cast<size_t>(n));
      for (;;) {
        if (data) {
          const size_t end = pending.find("\r\n.\r\n", searched);
          if (end == std::string::npos) {
            searched = pending.size() > 4 ? pending.size() - 4 : 0;
            break;
          }
          // The data lines after the CR LF put in front at DATA, with their
          // line breaks, one leading dot of each line removed.
          std::string message;
          message.reserve(end);
          for (size_t at = 2; at < end + 2;) {
            size_t eol = pending.find("\r\n", at);
            if (pending[at] == '.') ++at;
            message.append(pending, at, eol + 2 - at);
            at = eol + 2;
          }
          {
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(quill::Sha256Hex(message));
          }
          pending.erase(0, end + 5);
          searched = 0;
          data = false;
          Send(c, "250 OK\r\n");
          continue;
        }
        const size_t eol = pending.find("\r\n");
        if (eol == std::string::npos) break;
        std::string verb = pending.substr(0, std::min<size_t>(4, eol));
        for (char& ch : verb) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        pending.erase(0, eol + 2);
        if (verb == "EHLO") {
          Send(c, "250-sink\r\n250 8BITMIME\r\n");
        } else if (verb == "DATA") {
          Send(c, "354 go\r\n");
          data = true;
          // The terminator may follow at once ("\r\n.\r\n" of an empty body).
          pending.insert(0, "\r\n");
        } else if (verb == "QUIT") {
          Send(c, "221 bye\r\n");
          return;
        } else if (verb == "AUTH") {
          Send(c, "502 no\r\n");
        } else {
          Send(c, "250 OK\r\n");
        }
      }
    }
  }
  int fd_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> received_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Bytes per second of one TCP stream over loopback, 1 MB writes.
double LoopbackThroughput() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 1);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const size_t total = size_t(1) << 30;
  std::thread reader([fd] {
    const int c = accept(fd, nullptr, nullptr);
    std::vector<char> buf(1 << 16);
    while (read(c, buf.data(), buf.size()) > 0) {
    }
    close(c);
  });
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  std::vector<char> chunk(1 << 20, 'x');
  const double t = Now();
  for (size_t sent = 0; sent < total; sent += chunk.size()) {
    size_t off = 0;
    while (off < chunk.size()) {
      const ssize_t n = write(s, chunk.data() + off, chunk.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  shutdown(s, SHUT_WR);
  reader.join();
  const double seconds = Now() - t;
  close(s);
  close(fd);
  return total / seconds;
}

struct Pop3Run {
  double top = 0, uidl = 0, retr = 0, retrSmall = 0, retrBig = 0;
  double bytes = 0;
  std::vector<std::string> tops, uidls, retrs;  // what was transferred, by message number
  bool failed = false;
};

// The plain port offers STLS: both sides switch to TLS, checking ca.
Pop3Run OursPop3(int port, int count, const std::string& ca) {
  Pop3Run t;
  TPop3Client client;
  client.Host = "127.0.0.1";
  client.Port = port;
  client.UserName = "anna";
  client.Password = "geheim";
  client.CaFile = ca;
  client.SetTimeOut(60);
  if (!client.Connect() || !client.Login() || client.MessageCount != count) {
    std::fprintf(stderr, "POP3: %s\n", client.LastResponse().c_str());
    t.failed = true;
    return t;
  }
  t.tops.resize(static_cast<size_t>(count));
  t.uidls.resize(static_cast<size_t>(count));
  t.retrs.resize(static_cast<size_t>(count));
  double s = Now();
  // As the fetch run sends them: the TOPs of the next 64 messages go ahead
  // in one write, refilled when half of them are answered (one by one when
  // the server does not announce PIPELINING).
  const bool ahead = client.Pipelining();
  int sent = 1;
  for (int n = 1; n <= count; ++n) {
    if (ahead && sent <= count && sent <= n + 32) {
      std::vector<int> numbers;
      for (; sent <= count && sent < n + 64; ++sent) numbers.push_back(sent);
      client.SendAhead(numbers, 0);
    }
    client.RetrieveTop(n, 0);
    t.tops[static_cast<size_t>(n - 1)] = std::move(client.RetrievedText);
  }
  t.top = Now() - s;
  s = Now();
  for (int n = 1; n <= count; ++n) t.uidls[static_cast<size_t>(n - 1)] = client.UniqueId(n);
  t.uidl = Now() - s;
  s = Now();
  double small = 0, big = 0, smallBytes = 0, bigBytes = 0;
  for (int n = 1; n <= count; ++n) {
    const double one = Now();
    client.Retrieve(n);
    const double took = Now() - one;
    const double size = static_cast<double>(client.RetrievedText.size());
    t.bytes += size;
    (size > 500000 ? big : small) += took;
    (size > 500000 ? bigBytes : smallBytes) += size;
    t.retrs[static_cast<size_t>(n - 1)] = std::move(client.RetrievedText);
  }
  t.retr = Now() - s;
  t.retrSmall = smallBytes / small;
  t.retrBig = bigBytes / big;
  client.Quit();
  return t;
}

// The number n of "Message-ID: <n.bench@localhost>" in a header, or -1.
int MailNumber(const std::string& text) {
  const std::string key = "\r\nMessage-ID: <";
  const size_t at = text.find(key);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}


}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace quill::bench;
  Verdict verdict;
  const std::string source = QUILLPOST_SOURCE_DIR;
  const std::string py = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string state = "/tmp/quillpost-transport-bench-" + std::to_string(getpid());
  fs::create_directories(state);
  const std::vector<int> p = FreePorts(6);
  std::string start = "bash '" + source + "/scripts/servers/start.sh' '" + state + "'";
  for (int port : p) start += " " + std::to_string(port);
  if (std::system((start + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "Testserver starten nicht\n");
    fs::remove_all(state);
    return 1;
  }
  struct Stop {
    std::string command, state;
    ~Stop() {
      (void)std::system(command.c_str());
      fs::remove_all(state);
    }
  } stop{"bash '" + source + "/scripts/servers/stop.sh' '" + state + "'", state};

  // The mailbox: messages written straight into the Maildir.
  const passwd* pw = getpwnam("dovecot");
  const std::string maildir = state + "/mail/anna/Maildir/";
  const int count = kSmall + kBig;
  std::vector<std::string> stored(static_cast<size_t>(count) + 1);
  for (int n = 1; n <= count; ++n) {
    const bool big = n % (count / kBig) == 0;
    const std::string mail = Mail(n, big ? 1000000 : 3300);
    stored[static_cast<size_t>(n)] = mail;
    char name[64];
    std::snprintf(name, sizeof name, "%d.M%06dP1.bench", 1700000000 + n, n);
    std::ofstream(maildir + "tmp/" + name, std::ios::binary) << mail;
    if (pw) (void)!chown((maildir + "tmp/" + name).c_str(), pw->pw_uid, pw->pw_gid);
    fs::rename(maildir + "tmp/" + name, maildir + "new/" + name);
  }

  std::printf("POP3: %d messages of about 3.5 kB and %d of 1 MB, dovecot on loopback\n", kSmall, kBig);
  OursPop3(p[0], count, state + "/cert.pem");  // lets dovecot build its index first
  Rounds top, uidl, retr;
  Pop3Run best;
  best.retr = 1e9;
  double peerBytes = 0;
  int oursWrong = 0, peerWrong = 0;
  std::string firstWrong;
  auto ours = [&] {
    Pop3Run o = OursPop3(p[0], count, state + "/cert.pem");
    if (!verdict.Check(!o.failed, "quillpost POP3 session failed")) {
      o.tops.assign(static_cast<size_t>(count), "");
      o.uidls = o.retrs = o.tops;
    }
    top.ours.push_back(o.top);
    uidl.ours.push_back(o.uidl);
    retr.ours.push_back(o.retr);
    // Each message by its Message-ID: the stored mail, and its header with
    // the empty line that ends it.
    std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
    std::string previousUidl;
    for (int i = 0; i < count; ++i) {
      const std::string& text = o.retrs[static_cast<size_t>(i)];
      const int n = MailNumber("\r\n" + text);
      const bool ok = n >= 1 && n <= count && !seen[static_cast<size_t>(n)] &&
                      text == stored[static_cast<size_t>(n)] &&
                      o.tops[static_cast<size_t>(i)] ==
                          text.substr(0, text.find("\r\n\r\n") + 4) &&
                      o.uidls[static_cast<size_t>(i)].size() == 16;
      if (ok) seen[static_cast<size_t>(n)] = true;
      if (!ok && oursWrong++ == 0) {
        const std::string& want = n >= 1 && n <= count ? stored[static_cast<size_t>(n)] : std::string();
        firstWrong = "message " + std::to_string(i + 1) + " (Message-ID " + std::to_string(n) + ", " +
                     std::to_string(text.size()) + " bytes, stored " + std::to_string(want.size()) + ", TOP " +
                     std::to_string(o.tops[static_cast<size_t>(i)].size()) + " bytes, UIDL \"" +
                     o.uidls[static_cast<size_t>(i)] + "\")";
      }
    }
    if (o.retr < best.retr) best = std::move(o);
    else best.uidls = std::move(o.uidls), best.retrs = std::move(o.retrs);
  };
  auto peer = [&] {
    const std::string json = Run(py + " '" + source + "/bench/transport/peers.py' pop3 " + std::to_string(p[0]) +
                                 " anna geheim " + std::to_string(count) + " '" + state + "/cert.pem'");
    top.peer.push_back(JsonNumber(json, "top"));
    uidl.peer.push_back(JsonNumber(json, "uidl"));
    retr.peer.push_back(JsonNumber(json, "retr"));
    peerBytes = JsonNumber(json, "bytes");
    return json;
  };
  std::vector<std::string> peerJson;
  for (int round = 0; round < 10; ++round) {
    if (round % 2 == 0) {
      ours();
      peerJson.push_back(peer());
    } else {
      peerJson.push_back(peer());
      ours();
    }
  }
  // The peer's texts, UIDLs and byte count against the checked ones of ours.
  for (const std::string& json : peerJson) {
    const std::vector<std::string> tops = JsonStrings(json, "top_sha"), retrs = JsonStrings(json, "retr_sha"),
                                   ids = JsonStrings(json, "uidl_ids");
    bool ok = tops.size() == static_cast<size_t>(count) && retrs.size() == tops.size() && ids == best.uidls &&
              JsonNumber(json, "bytes") > 0;
    for (size_t i = 0; ok && i < tops.size(); ++i) {
      const std::string& text = best.retrs[i];
      ok = retrs[i] == quill::Sha256Hex(text) &&
           tops[i] == quill::Sha256Hex(text.substr(0, text.find("\r\n\r\n") + 4));
    }
    peerWrong += !ok;
  }
  verdict.Check(oursWrong == 0, "quillpost POP3 transfers wrong in " + std::to_string(oursWrong) +
                                    " messages (first: " + firstWrong + ")");
  verdict.Check(peerWrong == 0, "poplib POP3 transfers wrong in " + std::to_string(peerWrong) + " rounds");
  std::printf("every RETR, TOP and UIDL compared: quillpost %s, poplib %s (%.0f bytes per RETR run, as the server "
              "counts them)\n",
              oursWrong ? "WRONG" : "ok", peerWrong ? "WRONG" : "ok", peerBytes);
  std::printf("%-28s %s\n", "", "seconds min / median / max");
  PrintTimes("quillpost TOP 0 (ms)", top.ours);
  PrintTimes("poplib TOP 0 (ms)", top.peer);
  PrintTimes("quillpost UIDL (ms)", uidl.ours);
  PrintTimes("poplib UIDL (ms)", uidl.peer);
  PrintTimes("quillpost RETR (ms)", retr.ours);
  PrintTimes("poplib RETR (ms)", retr.peer);
  PrintRatio("TOP 0 of every message (quillpost sends them ahead as its fetch run does), quillpost/poplib", top,
             "(target <= 1.0)");
  PrintRatio("UIDL of every message, quillpost/poplib", uidl);
  PrintRatio("RETR of every message, quillpost/poplib", retr);
  const double loop = LoopbackThroughput();
  std::printf("RETR throughput (best round): %.1f MB/s overall (%.1f MB/s for 3.5 kB messages, %.1f MB/s for 1 MB); "
              "bulk loopback %.0f MB/s\n",
              best.bytes / best.retr / 1e6, best.retrSmall / 1e6, best.retrBig / 1e6, loop / 1e6);

  // SMTP.
  std::vector<std::unique_ptr<TMailMessage>> small;
  for (int n = 0; n < kSmtpSmall; ++n) {
    auto m = std::make_unique<TMailMessage>();
    m->HeaderLines = {"From: bench@localhost", "To: sink@localhost", "Subject: Nachricht " + std::to_string(n),
                      "MIME-Version: 1.0", "Content-Type: text/plain; charset=iso-8859-1"};
    m->Body = Body(3800, n);
    small.push_back(std::move(m));
  }
  TMailMessage big;
  big.HeaderLines = {"From: bench@localhost", "To: sink@localhost", "Subject: gross", "MIME-Version: 1.0"};
  big.Body = Body(10000000, 1);
  const std::string smallFile = state + "/small.eml", bigFile = state + "/big.eml";
  const std::string smallText = small[0]->SourceText(), bigText = big.SourceText();
  std::ofstream(smallFile, std::ios::binary) << smallText;
  std::ofstream(bigFile, std::ios::binary) << bigText;
  // What a server keeps of a message: its text with a final line break.
  auto kept = [](std::string text) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    return quill::Sha256Hex(text);
  };
  const std::string smallSum = kept(smallText), bigSum = kept(bigText);

  // One SMTP comparison against a server; `received` returns the SHA-256 of
  // each message the server took since it was last asked.
  auto smtp = [&](int port, int smallCount, int rounds, const std::function<std::vector<std::string>()>& received,
                  const char* server) {
    Rounds smallRounds, bigRounds;
    int oursBad = 0, peerBad = 0;
    received();
    auto ourSide = [&] {
      TSmtpClient client;
      client.Host = "127.0.0.1";
      client.Port = port;
      // A server offering AUTH gets the client's login (smtplib sends none;
      // one exchange per connection).
      client.UserName = "anna";
      client.Password = "geheim";
      client.AllowPlain = true;  // loopback, both sides in clear
      client.PacketSize = 102400;
      client.SetTimeOut(60);
      if (!verdict.Check(client.Connect(), std::string("SMTP connection to ") + server + ": " + client.LastResponse()))
        return;
      bool sent = true;
      double s = Now();
      for (int n = 0; n < smallCount; ++n) {
        client.MailMessage = small[static_cast<size_t>(n)].get();
        sent = client.SendMessage() && sent;
      }
      smallRounds.ours.push_back(Now() - s);
      client.MailMessage = &big;
      s = Now();
      sent = client.SendMessage() && sent;
      bigRounds.ours.push_back(Now() - s);
      client.Quit();
      // Each message as sent, with the Message-ID it got for this sending.
      std::vector<std::string> want;
      for (int n = 0; n < smallCount; ++n) want.push_back(kept(small[static_cast<size_t>(n)]->SourceText()));
      want.push_back(kept(big.SourceText()));
      oursBad += !sent || received() != want;
    };
    auto peerSide = [&] {
      const std::string json = Run(py + " '" + source + "/bench/transport/peers.py' smtp " + std::to_string(port) +
                                   " '" + smallFile + "' " + std::to_string(smallCount) + " '" + bigFile + "'");
      smallRounds.peer.push_back(JsonNumber(json, "small"));
      bigRounds.peer.push_back(JsonNumber(json, "big"));
      std::vector<std::string> want(static_cast<size_t>(smallCount), smallSum);
      want.push_back(bigSum);
      peerBad += received() != want;
    };
    for (int round = 0; round < rounds; ++round) {
      if (round % 2 == 0) {
        ourSide();
        peerSide();
      } else {
        peerSide();
        ourSide();
      }
    }
    std::printf("\nSMTP to %s: %d messages of 4 kB and one of 10 MB, %d rounds; received data compared with the "
                "sent: quillpost %s, smtplib %s\n",
                server, smallCount, rounds, oursBad ? "WRONG" : "ok", peerBad ? "WRONG" : "ok");
    verdict.Check(oursBad == 0, std::string("quillpost SMTP data wrong at ") + server);
    verdict.Check(peerBad == 0, std::string("smtplib SMTP data wrong at ") + server);
    PrintTimes("quillpost 4 kB messages (ms)", smallRounds.ours);
    PrintTimes("smtplib 4 kB messages (ms)", smallRounds.peer);
    PrintTimes("quillpost 10 MB message (ms)", bigRounds.ours);
    PrintTimes("smtplib 10 MB message (ms)", bigRounds.peer);
    PrintRatio("4 kB messages, quillpost/smtplib", smallRounds);
    PrintRatio("10 MB message, quillpost/smtplib", bigRounds);
  };

  {
    SmtpSink sink;
    smtp(sink.Port(), kSmtpSmall, 10, [&] { return sink.Take(); }, "the benchmark's own sink (a thread of this program)");
  }
  // aiosmtpd keeps every message as outbox/NNNNNN.eml, numbered in arrival order.
  const std::string outbox = state + "/outbox/";
  size_t taken = 0;
  auto fromOutbox = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(outbox))
      if (e.path().extension() == ".eml") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> sums;
    for (size_t i = taken; i < names.size(); ++i) {
      std::ifstream in(outbox + names[i], std::ios::binary);
      sums.push_back(quill::Sha256Hex(std::string(std::istreambuf_iterator<char>(in), {})));
    }
    taken = names.size();
    return sums;
  };
  smtp(p[2], 100, 4, fromOutbox, "aiosmtpd (scripts/servers, plain port)");

  // Linear work: cost per MB at 3 MB and at 30 MB.
  std::printf("\nLinearity (ms per MB at 3 MB / 30 MB):\n");
  for (const char* what : {"dot-stuffing", "reply body (unstuffing)"}) {
    double perMb[2];
    int i = 0;
    for (size_t size : {size_t(3000000), size_t(30000000)}) {
      const std::string text = "+OK\r\n" + Body(size, 3) + ".\r\n";
      double bestTime = 1e9;
      size_t produced = 0;
      for (int r = 0; r < 5; ++r) {
        const double s = Now();
        produced += (what[0] == 'd' ? DotStuffedData(text) : Pop3ReplyBody(text)).size();
        bestTime = std::min(bestTime, Now() - s);
      }
      perMb[i++] = produced ? bestTime / (size / 1e6) * 1000 : 0;
    }
    std::printf("  %-26s %8.3f %8.3f\n", what, perMb[0], perMb[1]);
  }
  return verdict.Status();
}
