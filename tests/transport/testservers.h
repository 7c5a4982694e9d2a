#pragma once
// The real test servers (dovecot POP3, aiosmtpd SMTP) of scripts/servers,
// started on free loopback ports in a private state directory and stopped
// again when the object goes (also when the test fails).
#include <string>
#include <vector>

namespace quill::test {

class TestServers {
 public:
  TestServers();   // starts; Ok() tells whether it worked
  ~TestServers();  // stops and removes the state directory
  TestServers(const TestServers&) = delete;
  TestServers& operator=(const TestServers&) = delete;

  bool Ok() const { return ok_; }
  std::string Log() const;  // both servers' logs, for failure messages

  int pop3 = 0, pop3s = 0, smtp = 0, smtpStartTls = 0, smtps = 0, smtpPlainOnly = 0;
  std::string state;   // the state directory
  std::string caFile;  // the self-signed certificate of both servers

  // Puts a message (wire bytes, CR LF lines) into a user's Maildir.
  void PutMail(const std::string& user, const std::string& bytes) const;
  // The transactions the SMTP server accepted, oldest first: data and envelope (JSON).
  std::vector<std::pair<std::string, std::string>> Outbox() const;

 private:
  bool ok_ = false;
};

// Free loopback TCP ports (bound once and released).
std::vector<int> FreePorts(int count);

}  // namespace quill::test
