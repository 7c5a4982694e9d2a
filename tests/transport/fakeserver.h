#pragma once
// A scripted, in-process server on loopback for byte-exact conversations.
// The script runs as the client waits (both live on the test's thread and
// the client's waits run the event loop): send bytes, pause, expect a line
// or a block, close. Everything the client sends is kept in Received.
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <string>
#include <vector>

namespace quill::test {

// Creates the QCoreApplication the event loop needs, once per process.
void EnsureApp();
// Runs the event loop for about ms milliseconds.
void Spin(int ms);

class FakeServer : public QObject {
 public:
  FakeServer();
  ~FakeServer() override;

  // Script building; each returns *this.
  FakeServer& Send(const std::string& bytes);
  FakeServer& Pause(int ms);
  // Waits for one line (up to CR LF); a non-empty text must match it exactly.
  FakeServer& Expect(const std::string& line = {});
  // Waits for a block ending with terminator (the DATA of SMTP).
  FakeServer& ExpectUntil(const std::string& terminator);
  FakeServer& Close();

  int Port() const;
  bool ScriptDone() const { return next_ >= steps_.size(); }

  std::vector<std::string> Received;   // every expected line or block
  std::vector<std::string> Mismatches; // "expected X, got Y"
  std::string Unread() const { return buffer_; }

 private:
  struct Step {
    enum Kind { kSend, kPause, kExpect, kExpectUntil, kClose } kind;
    std::string text;
    int ms = 0;
  };
  void Accept();
  void Advance();

  QTcpServer server_;
  QTcpSocket* socket_ = nullptr;
  std::vector<Step> steps_;
  size_t next_ = 0;
  bool pausing_ = false;
  std::string buffer_;
};

}  // namespace quill::test
