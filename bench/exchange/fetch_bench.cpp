// The whole fetch run beside fetchmail: 1,000 messages (2 kB to 2 MB, some
// with attachments) in a private dovecot, fetched into a fresh store with
// filter lists of 1,000 entries each by `quillpost-tool fetch`, and by
// fetchmail (--all --keep, delivering with --bsmtp into a file) from the
// same server. Both run as fresh processes, in rounds that alternate which
// goes first. Each side's output is checked by content in every round:
// fetchmail's file must hold every stored mail byte for byte (after its
// Received line), the store every message once with its text, the planted
// filter hits in the trash and every attachment file with the bytes that
// were sent. Then a second run over the same store, which finds everything
// stored already and must store nothing again. Any wrong result ends the
// run with exit status 1; everything written is removed.
#include <pwd.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "benchharness.h"
#include "config/inifile.h"
#include "config/users.h"
#include "exchange/fetchrun.h"
#include "exchange/filter.h"
#include "message/sha256.h"
#include "platform/files.h"
#include "store/nmailbox.h"

namespace fs = std::filesystem;
using namespace quill;
using namespace quill::bench;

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

// What was put on the server as message n.
struct Sent {
  bool planted = false;
  std::string mailSha;     // the whole stored mail
  std::string text;        // its text part, CR LF lines
  std::string attachSha;   // the attachment's bytes, empty without one
};

// Message n: a text of 2 to 16 kB; every 10th with an attachment of 100 kB,
// every 50th one of 2 MB; every 20th has a subject the subject list filters.
std::string Mail(int n, std::mt19937& rng, Sent& sent) {
  const bool planted = n % 20 == 0;
  std::string subject = planted ? "Sonderposten Nummer " + std::to_string(n) : "Bericht " + std::to_string(n);
  std::string head = "From: Absender " + std::to_string(n % 37) + " <a" + std::to_string(n % 37) +
                     "@example.org>\r\nTo: anna@example.org\r\nSubject: " + subject +
                     "\r\nDate: Tue, 01 Dec 2026 10:00:00 +0100\r\nMessage-ID: <" + std::to_string(n) +
                     "@bench>\r\nMIME-Version: 1.0\r\n";
  std::string text;
  const size_t want = 2000 + rng() % 14000;
  while (text.size() < want) text += "Eine Zeile Text der Nachricht " + std::to_string(n) + " mit etwas Inhalt.\r\n";
  sent.planted = planted;
  sent.text = text;
  size_t attach = n % 50 == 0 ? 2000000 : n % 10 == 0 ? 100000 : 0;
  std::string mail;
  if (attach == 0) {
    mail = head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
  } else {
    std::string bytes(attach, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    sent.attachSha = quill::Sha256Hex(bytes);
    mail = head + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" +
           text + "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"daten" +
           std::to_string(n) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(bytes) + "--b--\r\n";
  }
  sent.mailSha = quill::Sha256Hex(mail);
  return mail;
}

// Runs a command and returns its elapsed seconds, or -1 when it failed.
// What the previous run left unwritten goes to disk first: one side's flush
// to disk must not wait for the other side's data (fetchmail's file is never
// flushed, so without this the store's flushes would pay for it).
double Timed(const std::string& command) {
  ::sync();
  const double t = NowSeconds();
  const int rc = std::system(command.c_str());
  const double s = NowSeconds() - t;
  if (rc != 0) {
    std::printf("failed (%d): %s\n", rc, command.c_str());
    return -1;
  }
  return s;
}

// A fresh data directory: one account, eight lists of 1,000 entries (the
// subject list with the planted word among them), settings as installed.
std::string Freshdata(const std::string& base, int port) {
  static int serial = 0;
  const std::string dir = base + "data" + std::to_string(++serial) + "/";
  fs::create_directories(dir);
  TUser u;
  u.Mailadresse = "anna@example.org";
  u.Name = "Anna";
  u.Benutzername = "anna";
  u.Passwort = "geheim";
  u.Popserver = "127.0.0.1:" + std::to_string(port);
  u.Attachmentdir = dir + "Attachments/";
  if (!Saveusers(dir, {u})) return {};
  // dovecot's plain port offers STLS: both sides fetch over TLS (fetchmail
  // takes it too), ours checking the test certificate.
  fs::copy_file(base + "cert.pem", dir + "zertifikate.pem", fs::copy_options::overwrite_existing);
  std::mt19937 rng(7);
  for (const char* list : {"allg_filter.lst", "absender_filter.lst", "betreff_filter.lst", "regsexp_filter.lst",
                           "body_filter.lst", "pos_absender.lst", "pos_betreff.lst", "pos_Posempfaenger.lst"}) {
    std::string data;
    for (int i = 0; i < 1000; ++i) data += "eintrag" + std::to_string(rng() % 100000000) + "xq\r\n";
    if (std::string(list) == "betreff_filter.lst") data += "sonderposten\r\n";
    if (!WriteFileAtomic(dir + list, data)) return {};
  }
  return dir;
}

// The number after `prefix` at the start of a subject, or -1.
int NumberAfterPrefix(const std::string& subject, const std::string& prefix) {
  if (subject.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::string rest = subject.substr(prefix.size());
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(rest.c_str());
}

// Every message once, accepted ones in "in" and the planted hits in the
// trash, each with its text; every attachment file with the sent bytes.
// Empty when right, else what is wrong.
std::string Checkours(const std::string& dir, const std::vector<Sent>& sent) {
  Tnmailbox box;
  box.LoadMailboxlist(dir);
  box.SetMailboxdirectory(dir);
  std::vector<int> seen(sent.size(), 0);
  for (const char* name : {"in", "trash"}) {
    const bool trash = std::string(name) == "trash";
    const int count = box.ReadHeader(name).Count;
    for (int i = 1; i <= count; ++i) {
      TStoredMessage m;
      if (!box.Read(name, i, m).Ok()) return std::string("message ") + std::to_string(i) + " of " + name + " unreadable";
      const std::string& subject = m.Record.Subject;
      int n = NumberAfterPrefix(subject, "Bericht ");
      if (n < 0) n = NumberAfterPrefix(subject, "Sonderposten Nummer ");
      if (n < 1 || n >= static_cast<int>(sent.size())) return "unknown subject \"" + subject + "\" in " + name;
      const Sent& want = sent[static_cast<size_t>(n)];
      if (want.planted != trash) return "message " + std::to_string(n) + " in " + name;
      std::string joined;
      for (const std::string& line : m.Text) joined += line + "\r\n";
      if (joined.find(want.text) == std::string::npos) return "text of message " + std::to_string(n) + " changed";
      ++seen[static_cast<size_t>(n)];
    }
  }
  for (size_t n = 1; n < sent.size(); ++n)
    if (seen[n] != 1) return "message " + std::to_string(n) + " stored " + std::to_string(seen[n]) + " times";
  size_t files = 0, expected = 0;
  for (size_t n = 1; n < sent.size(); ++n) expected += !sent[n].attachSha.empty();
  for (const char* name : {"in", "trash"}) {
    for (const std::string& file : box.Readattachmentfiles(name)) {
      // The file keeps the attachment's name behind the time it was saved.
      const std::string base = fs::path(OsPath(file)).filename().string();
      const size_t name = base.rfind("daten");
      const int n = name == std::string::npos ? -1
                                              : NumberAfterPrefix(base.substr(name, base.rfind('.') - name), "daten");
      std::string bytes;
      if (n < 1 || n >= static_cast<int>(sent.size()) || !ReadWholeFile(file, bytes) ||
          quill::Sha256Hex(bytes) != sent[static_cast<size_t>(n)].attachSha)
        return "attachment file " + file + " wrong";
      ++files;
    }
  }
  if (files != expected) return std::to_string(files) + " attachment files instead of " + std::to_string(expected);
  return {};
}

// fetchmail's BSMTP file: one transaction per message, each message (dot-
// stuffing removed, its own Received line dropped) byte for byte a stored
// mail, every stored mail once.
std::string Checkpeer(const std::string& file, const std::vector<Sent>& sent) {
  std::ifstream in(file, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> want;
  for (size_t n = 1; n < sent.size(); ++n) want.push_back(sent[n].mailSha);
  std::vector<std::string> got;
  size_t at = 0;
  while ((at = all.find("\r\nDATA\r\n", at)) != std::string::npos) {
    at += 8;
    const size_t end = all.find("\r\n.\r\n", at);
    if (end == std::string::npos) return "a transaction without its end";
    std::string message;
    size_t pos = at;
    bool header = true, received = false;
    while (pos < end + 2) {
      const size_t eol = all.find("\r\n", pos);
      std::string line = all.substr(pos, eol + 2 - pos);
      pos = eol + 2;
      if (line[0] == '.') line.erase(0, 1);
      // fetchmail's own trace field comes first, with its folded lines.
      if (header && !received && line.rfind("Received:", 0) == 0) {
        received = true;
        continue;
      }
      if (header && received && (line[0] == '\t' || line[0] == ' ') && message.empty()) continue;
      header = header && line != "\r\n";
      message += line;
    }
    got.push_back(quill::Sha256Hex(message));
    at = end;
  }
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  if (got != want) return std::to_string(got.size()) + " messages written, not the " + std::to_string(want.size()) +
                          " stored ones byte for byte";
  return {};
}

}  // namespace

// Every run over the kept store inside one program, as the fetch timer runs
// it in the open program: the lists, the store and the TLS library are
// loaded already. The first run loads them and is not counted. Milliseconds
// of each counted run; empty when a run stored anything or failed.
std::vector<double> Inprogramruns(const std::string& dir, int runs) {
  struct Quiet : TFetchObserver {
    int rows = 0, failures = 0, skipped = 0;
    void Row(const TFetchRow& r) override {
      ++rows;
      if (r.Type == kFetchSkip) ++skipped;
    }
    void Failure(const std::string&) override { ++failures; }
  };
  TIniFile ini(dir + "quillpost.ini");
  TFetchEnvironment env;
  env.Datadirectory = dir;
  env.Settingsfile = dir + "quillpost.ini";
  env.CaFile = dir + "zertifikate.pem";
  env.Misc.Read(ini);
  Tnmailbox store;
  store.LoadMailboxlist(dir);
  store.SetMailboxdirectory(dir);
  TFilter filter(dir);
  filter.Filter_Laden();
  filter.Settings().Read(ini);
  TFetchRun run(store, filter, env);
  std::vector<double> ms;
  for (int i = 0; i <= runs; ++i) {
    Quiet q;
    const double t = NowSeconds();
    const TFetchSummary s = run.Empfangenclick(q);
    const double took = NowSeconds() - t;
    if (q.failures > 0 || s.Processed > 0 || q.skipped != q.rows) return {};
    if (i > 0) ms.push_back(took);
  }
  return ms;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string source = QUILLPOST_SOURCE_DIR;
  const std::string tool = QUILLPOST_TOOL;
  Verdict verdict;
  if (std::system("command -v fetchmail >/dev/null") != 0) {
    std::printf("fetchmail is missing (Debian package fetchmail)\n");
    return 1;
  }
  TempDir temp("quillpost-fetch-bench");
  const std::string state = temp.Path();
  if (state.empty()) return 1;
  const std::vector<int> p = FreePorts(6);
  std::string start = "bash '" + source + "/scripts/servers/start.sh' '" + state + "'";
  for (int port : p) start += " " + std::to_string(port);
  if (std::system((start + " >/dev/null").c_str()) != 0) return 1;
  struct Stop {
    std::string command;
    ~Stop() { (void)std::system(command.c_str()); }
  } stop{"bash '" + source + "/scripts/servers/stop.sh' '" + state + "' >/dev/null 2>&1"};

  const passwd* pw = getpwnam("dovecot");
  const std::string maildir = state + "mail/anna/Maildir/";
  std::mt19937 rng(42);
  std::vector<Sent> sent(kMessages + 1);
  size_t total = 0;
  for (int n = 1; n <= kMessages; ++n) {
    const std::string mail = Mail(n, rng, sent[static_cast<size_t>(n)]);
    total += mail.size();
    char name[64];
    std::snprintf(name, sizeof name, "%d.M%06dP1.bench", 1700000000 + n, n);
    std::ofstream(maildir + "tmp/" + name, std::ios::binary) << mail;
    if (pw) (void)!chown((maildir + "tmp/" + name).c_str(), pw->pw_uid, pw->pw_gid);
    fs::rename(maildir + "tmp/" + name, maildir + "new/" + name);
  }
  const std::string rc = state + "fetchmailrc";
  std::ofstream(rc) << "set no syslog\npoll 127.0.0.1 protocol pop3 port " << p[0]
                    << " user \"anna\" password \"geheim\" no sslcertck\n";
  fs::permissions(rc, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  int round = 0;
  auto peer = [&] {
    const std::string out = state + "bsmtp";
    const double s = Timed("fetchmail -s -f '" + rc + "' --all --keep --bsmtp '" + out + "' -i '" + state +
                           "fetchids' 2>/dev/null");
    verdict.Check(s > 0, "fetchmail failed");
    const std::string wrong = s > 0 ? Checkpeer(out, sent) : "";
    verdict.Check(wrong.empty(), "fetchmail: " + wrong);
    fs::remove(out);
    return s > 0 ? s : 1.0;
  };
  std::string kept;
  auto ours = [&] {
    const std::string dir = Freshdata(state, p[0]);
    if (!verdict.Check(!dir.empty(), "data directory not written")) return 1.0;
    const double s = Timed("'" + tool + "' --data '" + dir + "' fetch --yes >/dev/null");
    verdict.Check(s > 0, "quillpost-tool fetch failed");
    const std::string wrong = s > 0 ? Checkours(dir, sent) : "";
    verdict.Check(wrong.empty(), "quillpost: " + wrong);
    if (kept.empty()) kept = dir;
    else fs::remove_all(dir);
    return s > 0 ? s : 1.0;
  };
  std::printf("Fetch run: %d messages, %.1f MB, dovecot on loopback (both over TLS after STLS), filter lists of "
              "1,000 entries\n", kMessages, total / 1e6);
  (void)Timed("fetchmail -s -f '" + rc + "' --all --keep --bsmtp /dev/null 2>/dev/null");  // dovecot's index, once
  const Rounds rounds = Alternate(6, [&] {
    ++round;
    return ours();
  }, peer);
  std::printf("every message checked by content on both sides in every round: %s\n",
              verdict.Failures() ? "WRONG" : "ok");
  PrintTimes("quillpost-tool fetch (ms)", rounds.ours);
  PrintTimes("fetchmail (ms)", rounds.peer);
  PrintRatio("whole run, quillpost/fetchmail", rounds, "(target <= 0.5)");
  // Everything stored already: one UIDL listing, nothing fetched again.
  std::vector<double> again;
  for (int i = 0; i < 3 && !kept.empty(); ++i) {
    const double s = Timed("'" + tool + "' --data '" + kept + "' fetch --yes >/dev/null");
    verdict.Check(s > 0, "second run failed");
    again.push_back(s);
  }
  const std::string wrong = kept.empty() ? "no store kept" : Checkours(kept, sent);
  verdict.Check(wrong.empty(), "after the second runs: " + wrong);
  const double first = SpreadOf(rounds.ours).median, second = SpreadOf(again).median;
  PrintTimes("second run, all stored (ms)", again);
  std::printf("  second run %.1f %% of the first (medians)  (target <= 5 %%)\n", 100.0 * second / first);
  // The same inside the running program (the fetch timer's case): no process
  // to start, no libraries to load; the server's login is still in it.
  const std::vector<double> inprogram = kept.empty() ? std::vector<double>{} : Inprogramruns(kept, 5);
  verdict.Check(!inprogram.empty(), "a run inside the program stored something again or failed");
  if (!inprogram.empty()) {
    PrintTimes("second run inside the program (ms)", inprogram);
    std::printf("  second run inside the program %.1f %% of the first (medians)\n",
                100.0 * SpreadOf(inprogram).median / first);
  }
  const std::string after = kept.empty() ? "" : Checkours(kept, sent);
  verdict.Check(after.empty(), "after the runs inside the program: " + after);
  return verdict.Status();
}
