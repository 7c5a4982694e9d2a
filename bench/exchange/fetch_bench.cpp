// The whole fetch run beside fetchmail: 1,000 messages (2 kB to 2 MB, some
// with attachments) in a private dovecot, fetched into a fresh store with
// filter lists of 1,000 entries each by `quillpost-tool fetch`, and by
// fetchmail (--all --keep, delivering with --bsmtp into a file) from the
// same server. Both run as fresh processes, in alternating order; each
// side's output is checked (every message stored or written once, the
// planted filter hits in the trash). Then a second run over the same store,
// which finds everything stored already.
#include <pwd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "config/users.h"
#include "platform/files.h"
#include "store/nmailbox.h"

namespace fs = std::filesystem;
using namespace quill;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 1000;

std::vector<int> FreePorts(int n) {
  std::vector<int> out;
  std::vector<int> fds;
  for (int i = 0; i < n; ++i) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    out.push_back(ntohs(a.sin_port));
    fds.push_back(fd);
  }
  for (int fd : fds) ::close(fd);
  return out;
}

std::string Base64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int line = 0;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += t[(v >> 18) & 63];
    out += t[(v >> 12) & 63];
    out += i + 1 < in.size() ? t[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? t[v & 63] : '=';
    if (++line == 19) {
      out += "\r\n";
      line = 0;
    }
  }
  return out + "\r\n";
}

// Message n: a text of 2 to 16 kB; every 10th with an attachment of 100 kB,
// every 50th one of 2 MB; every 20th has a subject the subject list filters.
std::string Mail(int n, std::mt19937& rng) {
  const bool planted = n % 20 == 0;
  std::string subject = planted ? "Sonderposten Nummer " + std::to_string(n) : "Bericht " + std::to_string(n);
  std::string head = "From: Absender " + std::to_string(n % 37) + " <a" + std::to_string(n % 37) +
                     "@example.org>\r\nTo: anna@example.org\r\nSubject: " + subject +
                     "\r\nDate: Tue, 01 Dec 2026 10:00:00 +0100\r\nMessage-ID: <" + std::to_string(n) +
                     "@bench>\r\nMIME-Version: 1.0\r\n";
  std::string text;
  const size_t want = 2000 + rng() % 14000;
  while (text.size() < want) text += "Eine Zeile Text der Nachricht " + std::to_string(n) + " mit etwas Inhalt.\r\n";
  size_t attach = n % 50 == 0 ? 2000000 : n % 10 == 0 ? 100000 : 0;
  if (attach == 0) return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
  std::string bytes(attach, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  return head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + text +
         "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"daten" +
         std::to_string(n) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(bytes) + "--b--\r\n";
}

double Seconds(const std::string& command) {
  auto t0 = Clock::now();
  const int rc = std::system(command.c_str());
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  if (rc != 0) {
    std::fprintf(stderr, "Fehlgeschlagen (%d): %s\n", rc, command.c_str());
    std::exit(1);
  }
  return s;
}

// A fresh data directory: one account, eight lists of 1,000 entries (the
// subject list with the planted word among them), settings as installed.
std::string Freshdata(const std::string& base, int port) {
  static int serial = 0;
  const std::string dir = base + "/data" + std::to_string(++serial) + "/";
  fs::create_directories(dir);
  TUser u;
  u.Mailadresse = "anna@example.org";
  u.Name = "Anna";
  u.Benutzername = "anna";
  u.Passwort = "geheim";
  u.Popserver = "127.0.0.1:" + std::to_string(port);
  u.Attachmentdir = dir + "Attachments/";
  if (!Saveusers(dir, {u})) std::exit(1);
  // dovecot's plain port offers STLS: both sides fetch over TLS (fetchmail
  // takes it too), ours checking the test certificate.
  fs::copy_file(base + "/cert.pem", dir + "zertifikate.pem", fs::copy_options::overwrite_existing);
  std::mt19937 rng(7);
  for (const char* list : {"allg_filter.lst", "absender_filter.lst", "betreff_filter.lst", "regsexp_filter.lst",
                           "body_filter.lst", "pos_absender.lst", "pos_betreff.lst", "pos_Posempfaenger.lst"}) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data += "eintrag" + std::to_string(rng() % 100000000) + "xq\r\n";
    if (std::string(list) == "betreff_filter.lst") data += "sonderposten\r\n";
    WriteFileAtomic(dir + list, data);
  }
  return dir;
}

void Checkours(const std::string& dir) {
  Tnmailbox box;
  box.LoadMailboxlist(dir);
  box.SetMailboxdirectory(dir);
  const int in = box.ReadHeader("in").Count, trash = box.ReadHeader("trash").Count;
  if (in != kMessages - kMessages / 20 || trash != kMessages / 20) {
    std::fprintf(stderr, "FALSCH: Quillpost hat %d in \"in\" und %d im Papierkorb\n", in, trash);
    std::exit(1);
  }
}

void Checkpeer(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  int mails = 0;
  while (std::getline(in, line))
    if (line.rfind("MAIL FROM:", 0) == 0) ++mails;
  if (mails != kMessages) {
    std::fprintf(stderr, "FALSCH: fetchmail hat %d Nachrichten geschrieben\n", mails);
    std::exit(1);
  }
}

}  // namespace

int main() {
  const std::string source = QUILLPOST_SOURCE_DIR;
  const std::string tool = QUILLPOST_TOOL;
  if (std::system("command -v fetchmail >/dev/null") != 0) {
    std::fprintf(stderr, "fetchmail fehlt (Debian-Paket fetchmail)\n");
    return 1;
  }
  const std::string state = "/tmp/quillpost-fetch-bench-" + std::to_string(getpid());
  fs::create_directories(state);
  const std::vector<int> p = FreePorts(6);
  std::string start = "bash '" + source + "/scripts/servers/start.sh' '" + state + "'";
  for (int port : p) start += " " + std::to_string(port);
  if (std::system((start + " >/dev/null").c_str()) != 0) return 1;
  struct Stop {
    std::string command, state;
    ~Stop() {
      (void)std::system(command.c_str());
      fs::remove_all(state);
    }
  } stop{"bash '" + source + "/scripts/servers/stop.sh' '" + state + "' >/dev/null 2>&1", state};

  const passwd* pw = getpwnam("dovecot");
  const std::string maildir = state + "/mail/anna/Maildir/";
  std::mt19937 rng(42);
  size_t total = 0;
  for (int n = 1; n <= kMessages; ++n) {
    const std::string mail = Mail(n, rng);
    total += mail.size();
    char name[64];
    std::snprintf(name, sizeof name, "%d.M%06dP1.bench", 1700000000 + n, n);
    std::ofstream(maildir + "tmp/" + name, std::ios::binary) << mail;
    if (pw) (void)!chown((maildir + "tmp/" + name).c_str(), pw->pw_uid, pw->pw_gid);
    fs::rename(maildir + "tmp/" + name, maildir + "new/" + name);
  }
  const std::string rc = state + "/fetchmailrc";
  std::ofstream(rc) << "set no syslog\npoll 127.0.0.1 protocol pop3 port " << p[0]
                    << " user \"anna\" password \"geheim\" no sslcertck\n";
  fs::permissions(rc, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  auto peer = [&](int round) {
    const std::string out = state + "/bsmtp" + std::to_string(round);
    const double s = Seconds("fetchmail -s -f '" + rc + "' --all --keep --bsmtp '" + out + "' -i '" + state +
                             "/fetchids' 2>/dev/null");
    Checkpeer(out);
    fs::remove(out);
    return s;
  };
  auto ours = [&](std::string* dir_out) {
    const std::string dir = Freshdata(state, p[0]);
    const double s = Seconds("'" + tool + "' --data '" + dir + "' fetch --yes >/dev/null");
    Checkours(dir);
    if (dir_out) *dir_out = dir;
    else fs::remove_all(dir);
    return s;
  };
  std::printf("Fetch run: %d messages, %.1f MB, dovecot on loopback, filter lists of 1,000 entries\n", kMessages,
              total / 1e6);
  peer(0);  // dovecot builds its index once, for both
  std::vector<double> ratios, mine, theirs;
  std::string kept;
  for (int round = 1; round <= 4; ++round) {
    double a, b;
    if (round % 2) {
      a = ours(round == 1 ? &kept : nullptr);
      b = peer(round);
    } else {
      b = peer(round);
      a = ours(nullptr);
    }
    mine.push_back(a);
    theirs.push_back(b);
    ratios.push_back(a / b);
    std::printf("  round %d (%s first): Quillpost %.3f s, fetchmail %.3f s, ratio %.2f\n", round,
                round % 2 ? "Quillpost" : "fetchmail", a, b, a / b);
  }
  std::sort(ratios.begin(), ratios.end());
  std::printf("whole run / fetchmail: min %.2f  median %.2f  max %.2f  (target <= 0.5)\n", ratios.front(),
              (ratios[1] + ratios[2]) / 2, ratios.back());
  // Everything stored already: one UIDL listing, nothing fetched again.
  std::vector<double> again;
  for (int i = 0; i < 3; ++i) again.push_back(Seconds("'" + tool + "' --data '" + kept + "' fetch --yes >/dev/null"));
  Checkours(kept);
  std::sort(again.begin(), again.end());
  std::sort(mine.begin(), mine.end());
  std::printf("second run, all stored: %.3f s = %.1f %% of the first (median %.3f s)  (target <= 5 %%)\n", again[1],
              100.0 * again[1] / ((mine[1] + mine[2]) / 2), (mine[1] + mine[2]) / 2);
  return 0;
}
