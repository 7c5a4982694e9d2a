/*
 * Starts and stops the external POP3 and SMTP test servers through shell scripts, and reads and
 * writes their shared state directory. The constructor reserves six loopback ports, creates a
 * per-process directory under /tmp and runs start.sh with that directory and the ports. Ok() then
 * reports whether the script exited with status zero. The destructor runs stop.sh and deletes the
 * directory. PutMail delivers into a user's Maildir in that directory, and Outbox reads back the
 * SMTP transactions stored there.
 */
#include "testservers.h"

#include <QTcpServer>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace quill::test {

namespace fs = std::filesystem;

namespace {
// Reads in binary mode so CR LF line ends survive; a file that cannot be opened gives an empty
// string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

// Every listener stays bound in holders until the function returns, so the ports within one call
// are distinct; they are released when holders is destroyed.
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

TestServers::TestServers() {
  // The order of p, pop3 to smtpPlainOnly, is the order in which the loop below passes the ports
  // to start.sh.
  const std::vector<int> p = FreePorts(6);
  pop3 = p[0];
  pop3s = p[1];
  smtp = p[2];
  smtpStartTls = p[3];
  smtps = p[4];
  smtpPlainOnly = p[5];
  // Under /tmp: dovecot's unprivileged processes must be able to reach it.
  state = "/tmp/quillpost-transport-test-" + std::to_string(getpid());
  // Clearing first keeps files from an earlier run with the same process id out of this one.
  fs::remove_all(state);
  fs::create_directories(state);
  caFile = state + "/cert.pem";
  std::string command = std::string("bash ") + QUILLPOST_SOURCE_DIR + "/scripts/servers/start.sh '" + state +
                        "'";
  for (int port : p) command += " " + std::to_string(port);
  command += " >/dev/null";
  ok_ = std::system(command.c_str()) == 0;
}

TestServers::~TestServers() {
  const std::string command =
      std::string("bash ") + QUILLPOST_SOURCE_DIR + "/scripts/servers/stop.sh '" + state + "'";
  (void)std::system(command.c_str());
  std::error_code ec;
  fs::remove_all(state, ec);
}

std::string TestServers::Log() const {
  return ReadFile(state + "/dovecot.log") + ReadFile(state + "/smtp.log");
}

void TestServers::PutMail(const std::string& user, const std::string& bytes) const {
  // The counter is static, so it is shared by all objects in the process and names stay distinct;
  // for example, serial 3 with pid 1234 gives "1700000003.M3P1234.test".
  static int serial = 0;
  ++serial;
  const std::string dir = state + "/mail/" + user + "/Maildir/";
  const std::string name = std::to_string(1700000000 + serial) + ".M" + std::to_string(serial) +
                           "P" + std::to_string(getpid()) + ".test";
  {
    std::ofstream out(dir + "tmp/" + name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (const passwd* pw = getpwnam("dovecot"))
    (void)chown((dir + "tmp/" + name).c_str(), pw->pw_uid, pw->pw_gid);
  // Writing under tmp and renaming into new follows the Maildir rule that a reader never sees a
  // half-written message.
  fs::rename(dir + "tmp/" + name, dir + "new/" + name);
}

std::vector<std::pair<std::string, std::string>> TestServers::Outbox() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(state + "/outbox"))
    if (entry.path().extension() == ".eml") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> out;
  // Names are sorted by stem, and each .eml is paired with the .env file of the same stem.
  for (const std::string& n : names)
    out.emplace_back(ReadFile(state + "/outbox/" + n + ".eml"), ReadFile(state + "/outbox/" + n + ".env"));
  return out;
}

}  // namespace quill::test
