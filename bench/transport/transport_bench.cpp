// transport_bench: the POP3 and SMTP clients against Python's poplib and
// smtplib, side by side in one run.
//   POP3: a private dovecot (scripts/servers) with 2,000 messages of about
//         3.5 kB and 20 of 1 MB; TOP 0 of every message, UIDL of every
//         message, RETR of every message.
//   SMTP: 500 messages of 4 kB and one of 10 MB to a minimal sink server of
//         our own (a thread of this process).
// Each side runs ten times, alternating; the best time of each counts.
// Prints seconds, the ratio ours/peer (at most 1.0 is the target), RETR
// throughput beside bulk loopback throughput, and dot-stuffing and receive
// cost per MB at 3 and 30 MB (equal figures mean linear work).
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
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "message/mailmessage.h"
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

// A minimal SMTP server: accepts anything, throws the data away.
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
    bool data = false;
    std::vector<char> buf(1 << 16);
    for (;;) {
      const ssize_t n = read(c, buf.data(), buf.size());
      if (n <= 0) return;
      pending.append(buf.data(), static_cast<size_t>(n));
      for (;;) {
        if (data) {
          const size_t end = pending.find("\r\n.\r\n");
          if (end == std::string::npos) {
            if (pending.size() > 4) pending.erase(0, pending.size() - 4);
            break;
          }
          pending.erase(0, end + 5);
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

struct Pop3Times {
  double top = 1e9, uidl = 1e9, retr = 1e9, retrSmall = 1e9, retrBig = 1e9;
  double bytes = 0;
};

Pop3Times OursPop3(int port, int count) {
  Pop3Times t;
  TPop3Client client;
  client.Host = "127.0.0.1";
  client.Port = port;
  client.UserName = "anna";
  client.Password = "geheim";
  client.SetTimeOut(60);
  if (!client.Connect() || !client.Login() || client.MessageCount != count) {
    std::fprintf(stderr, "POP3: %s\n", client.LastResponse().c_str());
    std::exit(1);
  }
  double s = Now();
  for (int n = 1; n <= count; ++n) client.RetrieveTop(n, 0);
  t.top = Now() - s;
  s = Now();
  for (int n = 1; n <= count; ++n) client.UniqueId(n);
  t.uidl = Now() - s;
  s = Now();
  double small = 0, big = 0, smallBytes = 0, bigBytes = 0;
  for (int n = 1; n <= count; ++n) {
    const double one = Now();
    client.Retrieve(n);
    const double took = Now() - one;
    t.bytes += client.RetrievedText.size();
    (client.RetrievedText.size() > 500000 ? big : small) += took;
    (client.RetrievedText.size() > 500000 ? bigBytes : smallBytes) += client.RetrievedText.size();
  }
  t.retr = Now() - s;
  t.retrSmall = smallBytes / small;
  t.retrBig = bigBytes / big;
  client.Quit();
  return t;
}

void Row(const char* what, double ours, double peer) {
  std::printf("%-34s %10.3f s %10.3f s %8.2f\n", what, ours, peer, ours / peer);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string source = QUILLPOST_SOURCE_DIR;
  const std::string py = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const std::string state = "/tmp/quillpost-transport-bench-" + std::to_string(getpid());
  fs::create_directories(state);
  const std::vector<int> p = FreePorts(6);
  std::string start = "bash '" + source + "/scripts/servers/start.sh' '" + state + "'";
  for (int port : p) start += " " + std::to_string(port);
  if (std::system((start + " >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "Testserver starten nicht\n");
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
  for (int n = 1; n <= count; ++n) {
    const bool big = n % (count / kBig) == 0;
    const std::string mail = Mail(n, big ? 1000000 : 3300);
    char name[64];
    std::snprintf(name, sizeof name, "%d.M%06dP1.bench", 1700000000 + n, n);
    std::ofstream(maildir + "tmp/" + name, std::ios::binary) << mail;
    if (pw) (void)!chown((maildir + "tmp/" + name).c_str(), pw->pw_uid, pw->pw_gid);
    fs::rename(maildir + "tmp/" + name, maildir + "new/" + name);
  }

  std::printf("POP3: %d messages of about 3.5 kB and %d of 1 MB, dovecot on loopback\n", kSmall, kBig);
  OursPop3(p[0], count);  // lets dovecot build its index first
  Pop3Times ours;
  double peerTop = 1e9, peerUidl = 1e9, peerRetr = 1e9;
  for (int round = 0; round < 10; ++round) {
    const Pop3Times o = OursPop3(p[0], count);
    ours.top = std::min(ours.top, o.top);
    ours.uidl = std::min(ours.uidl, o.uidl);
    if (o.retr < ours.retr) ours = Pop3Times{ours.top, ours.uidl, o.retr, o.retrSmall, o.retrBig, o.bytes};
    const std::string json = Run(py + " '" + source + "/bench/transport/peers.py' pop3 " + std::to_string(p[0]) +
                                 " anna geheim " + std::to_string(count));
    peerTop = std::min(peerTop, JsonNumber(json, "top"));
    peerUidl = std::min(peerUidl, JsonNumber(json, "uidl"));
    peerRetr = std::min(peerRetr, JsonNumber(json, "retr"));
  }
  std::printf("%-34s %12s %12s %8s\n", "", "Quillpost", "poplib", "ratio");
  Row("TOP 0 of every message", ours.top, peerTop);
  Row("UIDL of every message", ours.uidl, peerUidl);
  Row("RETR of every message", ours.retr, peerRetr);
  const double loop = LoopbackThroughput();
  std::printf("RETR throughput: %.1f MB/s overall (%.1f MB/s for 3.5 kB messages, %.1f MB/s for 1 MB); "
              "bulk loopback %.0f MB/s\n",
              ours.bytes / ours.retr / 1e6, ours.retrSmall / 1e6, ours.retrBig / 1e6, loop / 1e6);

  // SMTP against the sink.
  SmtpSink sink;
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
  std::ofstream(smallFile, std::ios::binary) << small[0]->SourceText();
  std::ofstream(bigFile, std::ios::binary) << big.SourceText();

  double oursSmall = 1e9, oursBig = 1e9, peerSmall = 1e9, peerBig = 1e9;
  for (int round = 0; round < 10; ++round) {
    TSmtpClient client;
    client.Host = "127.0.0.1";
    client.Port = sink.Port();
    client.PacketSize = 102400;
    client.SetTimeOut(60);
    if (!client.Connect()) {
      std::fprintf(stderr, "SMTP: %s\n", client.LastResponse().c_str());
      return 1;
    }
    double s = Now();
    for (auto& m : small) {
      client.MailMessage = m.get();
      if (!client.SendMessage()) return 1;
    }
    oursSmall = std::min(oursSmall, Now() - s);
    client.MailMessage = &big;
    s = Now();
    if (!client.SendMessage()) return 1;
    oursBig = std::min(oursBig, Now() - s);
    client.Quit();
    const std::string json = Run(py + " '" + source + "/bench/transport/peers.py' smtp " +
                                 std::to_string(sink.Port()) + " '" + smallFile + "' " +
                                 std::to_string(kSmtpSmall) + " '" + bigFile + "'");
    peerSmall = std::min(peerSmall, JsonNumber(json, "small"));
    peerBig = std::min(peerBig, JsonNumber(json, "big"));
  }
  std::printf("\nSMTP: %d messages of 4 kB and one of 10 MB to a sink on loopback\n", kSmtpSmall);
  std::printf("%-34s %12s %12s %8s\n", "", "Quillpost", "smtplib", "ratio");
  Row("500 messages of 4 kB", oursSmall, peerSmall);
  Row("one message of 10 MB", oursBig, peerBig);

  // Linear work: cost per MB at 1 MB and at 10 MB.
  std::printf("\nLinearity (ms per MB at 3 MB / 30 MB):\n");
  for (const char* what : {"dot-stuffing", "reply body (unstuffing)"}) {
    double perMb[2];
    int i = 0;
    for (size_t size : {size_t(3000000), size_t(30000000)}) {
      const std::string text = "+OK\r\n" + Body(size, 3) + ".\r\n";
      double best = 1e9;
      size_t produced = 0;
      for (int r = 0; r < 5; ++r) {
        const double s = Now();
        produced += (what[0] == 'd' ? DotStuffedData(text) : Pop3ReplyBody(text)).size();
        best = std::min(best, Now() - s);
      }
      perMb[i++] = produced ? best / (size / 1e6) * 1000 : 0;
    }
    std::printf("  %-26s %8.3f %8.3f\n", what, perMb[0], perMb[1]);
  }
  return 0;
}
