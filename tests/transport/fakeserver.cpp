/*
 * Runs a byte-exact script against one loopback client. The builder methods only queue steps.
 * Accept takes the first connection, and each arriving chunk is appended to buffer_. Advance then
 * works through the queue in order until a step must wait: an expected line not yet complete, a
 * pause timer, or the end of the script.
 */
#include "fakeserver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace quill::test {

// argc and argv are static because QCoreApplication needs them to stay valid for as long as it
// lives.
void EnsureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "transport_test";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

// Events are processed in slices of at most 10 ms, so timers and socket callbacks run during the
// wait.
void Spin(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

FakeServer::FakeServer() {
  EnsureApp();
  // Port 0 lets the system pick a free port, which Port() reports.
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, &FakeServer::Accept);
}

FakeServer::~FakeServer() {
  if (socket_) socket_->abort();
}

int FakeServer::Port() const { return server_.serverPort(); }

FakeServer& FakeServer::Send(const std::string& bytes) {
  steps_.push_back({Step::kSend, bytes});
  return *this;
}
FakeServer& FakeServer::Pause(int ms) {
  steps_.push_back({Step::kPause, {}, ms});
  return *this;
}
FakeServer& FakeServer::Expect(const std::string& line) {
  steps_.push_back({Step::kExpect, line});
  return *this;
}
FakeServer& FakeServer::ExpectUntil(const std::string& terminator) {
  steps_.push_back({Step::kExpectUntil, terminator});
  return *this;
}
FakeServer& FakeServer::Close() {
  steps_.push_back({Step::kClose, {}});
  return *this;
}

void FakeServer::Accept() {
  QTcpSocket* s = server_.nextPendingConnection();
  if (!s) return;
  if (socket_) {  // one conversation per server
    s->abort();
    return;
  }
  socket_ = s;
  // New bytes may complete the line or block a waiting expect step, so the script resumes here.
  connect(socket_, &QTcpSocket::readyRead, this, [this] {
    const QByteArray b = socket_->readAll();
    buffer_.append(b.constData(), static_cast<size_t>(b.size()));
    Advance();
  });
  // Starting at once sends a leading greeting as soon as the client connects.
  Advance();
}

void FakeServer::Advance() {
  // next_ moves on only after a step has finished, so an expect step that returned early is tried
  // again on the next call.
  while (!pausing_ && socket_ && next_ < steps_.size()) {
    const Step& step = steps_[next_];
    switch (step.kind) {
      case Step::kSend:
        socket_->write(step.text.data(), static_cast<qint64>(step.text.size()));
        socket_->flush();
        break;
      case Step::kPause:
        pausing_ = true;
        // The ++next_ at the loop end is skipped by this return, so it happens here; the timer
        // then resumes with the following step.
        ++next_;
        QTimer::singleShot(step.ms, this, [this] {
          pausing_ = false;
          Advance();
        });
        return;
      case Step::kExpect:
      case Step::kExpectUntil: {
        // Expect reads up to CR LF, while ExpectUntil reads up to its own terminator; until that
        // arrives the step stays pending.
        const std::string end = step.kind == Step::kExpect ? std::string("\r\n") : step.text;
        const size_t at = buffer_.find(end);
        if (at == std::string::npos) return;
        // Only the bytes of this step are consumed. Bytes behind them stay for the next step, so
        // commands that came in one read are matched one by one.
        const std::string got = buffer_.substr(0, at + end.size());
        buffer_.erase(0, at + end.size());
        Received.push_back(got);
        // An empty expected text accepts any line. A mismatch is only recorded, and the script
        // goes on.
        if (step.kind == Step::kExpect && !step.text.empty() && got != step.text)
          Mismatches.push_back("expected " + step.text + " got " + got);
        break;
      }
      case Step::kClose:
        socket_->flush();
        socket_->disconnectFromHost();
        break;
    }
    ++next_;
  }
}

}  // namespace quill::test
