// The conversation layer against the scripted server: reply detection over
// every split, time-outs measured as silence, refused connections, chunked
// sending with progress and closing from inside a wait.
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>
#include <gtest/gtest.h>

#include "fakeserver.h"
#include "transport/sockettalk.h"

namespace quill {
namespace {

using test::FakeServer;

class SocketTalkTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }

  // Opens talk to server and waits for a greeting line.
  bool OpenTo(TSocketTalk& talk, FakeServer& server) {
    talk.OnEndOfData = [](TSocketTalk*, uint8_t, bool& done, const std::string& text) {
      done = text.rfind("+OK", 0) == 0 || text.rfind("250", 0) == 0 || text.rfind("220", 0) == 0;
    };
    talk.OnTalkError = [](TSocketTalk* t, uint8_t, uint8_t) { t->StopTalk(); };
    talk.ExpectData(TSocketTalk::tkGreeting);
    talk.Open("127.0.0.1", server.Port(), false);
    talk.WaitTalk();
    return talk.Done;
  }
};

// A reply split into two reads at every position completes once, with the
// whole text, only when its end has arrived.
TEST_F(SocketTalkTest, ReplyCompletesOnlyAtTerminatorForEverySplit) {
  struct Case {
    std::string reply;
    std::string terminator;
    bool multiLine;
  } cases[] = {
      {"+OK\r\n", "\r\n", false},
      {"+OK 2 messages\r\n1 120\r\n.\r\n", "\r\n.\r\n", false},
      {"250-host\r\n250-AUTH LOGIN\r\n250 OK\r\n", "\r\n", true},
  };
  for (const Case& c : cases) {
    for (size_t cut = 1; cut < c.reply.size(); ++cut) {
      SCOPED_TRACE(c.reply + " cut at " + std::to_string(cut));
      FakeServer server;
      server.Send("+OK hi\r\n").Expect("CMD\r\n").Send(c.reply.substr(0, cut)).Pause(30)
          .Send(c.reply.substr(cut));
      TSocketTalk talk;
      ASSERT_TRUE(OpenTo(talk, server));
      talk.MultiLineReplies = c.multiLine;
      int completions = 0;
      talk.OnEndOfData = [&](TSocketTalk*, uint8_t, bool& done, const std::string&) {
        ++completions;
        done = true;
      };
      talk.Talk("CMD\r\n", c.terminator, 2);
      talk.WaitTalk();
      EXPECT_TRUE(talk.Done);
      EXPECT_EQ(completions, 1);
      EXPECT_EQ(talk.ReceivedText, c.reply);
    }
  }
}

// Time-out measures silence: a server trickling bytes more often than the
// limit never times out; one that stays silent ends the step with kind 6.
TEST_F(SocketTalkTest, TimeOutMeasuresSilence) {
  {
    FakeServer server;
    server.Send("+OK\r\n").Expect().Send("+").Pause(800).Send("O").Pause(800).Send("K").Pause(800)
        .Send("\r\n");
    TSocketTalk talk;
    ASSERT_TRUE(OpenTo(talk, server));
    talk.TimeOut = 2;
    talk.Talk("NOOP\r\n", "\r\n", 2);
    talk.WaitTalk();
    EXPECT_TRUE(talk.Done);
    EXPECT_EQ(talk.ReceivedText, "+OK\r\n");
  }
  {
    FakeServer server;
    server.Send("+OK\r\n").Expect();
    TSocketTalk talk;
    ASSERT_TRUE(OpenTo(talk, server));
    talk.TimeOut = 1;
    uint8_t reported = 7;
    talk.OnTalkError = [&](TSocketTalk*, uint8_t, uint8_t kind) { reported = kind; };
    QElapsedTimer clock;
    clock.start();
    talk.Talk("NOOP\r\n", "\r\n", 2);
    talk.WaitTalk();
    EXPECT_FALSE(talk.Done);
    EXPECT_FALSE(talk.Talking);
    EXPECT_EQ(talk.LastError, 6);
    EXPECT_EQ(reported, 6);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_NE(talk.ReceivedText.find("Zeit"), std::string::npos);
  }
}

TEST_F(SocketTalkTest, RefusedConnectionEndsGreetingStep) {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const int port = probe.serverPort();
  probe.close();
  TSocketTalk talk;
  uint8_t reported = 7;
  talk.OnTalkError = [&](TSocketTalk*, uint8_t, uint8_t kind) { reported = kind; };
  talk.ExpectData(TSocketTalk::tkGreeting);
  talk.Open("127.0.0.1", port, false);
  talk.WaitTalk();
  EXPECT_FALSE(talk.Done);
  EXPECT_FALSE(talk.Talking);
  EXPECT_EQ(reported, TSocketTalk::ekConnect);
  EXPECT_FALSE(talk.ReceivedText.empty());  // the reason, for LastResponse
}

// Chunked sending reports progress per chunk, and the packet size is spent
// by one send: the next command goes out in one piece.
TEST_F(SocketTalkTest, ChunkedSendProgressAndPacketSizeReset) {
  FakeServer server;
  server.Send("+OK\r\n").ExpectUntil("\r\n.\r\n").Send("250 OK\r\n").Expect("QUIT\r\n").Send("250 bye\r\n");
  TSocketTalk talk;
  ASSERT_TRUE(OpenTo(talk, server));
  std::vector<std::pair<int64_t, int64_t>> calls;
  talk.OnProgress = [&](void*, int64_t total, int64_t current) { calls.emplace_back(total, current); };
  std::string data(300000 - 5, 'x');
  data += "\r\n.\r\n";
  talk.SendPacketSize = 102400;
  talk.Talk(data, "\r\n", TSocketTalk::tkMessageData);
  EXPECT_EQ(talk.SendPacketSize, 0);
  talk.WaitTalk();
  EXPECT_TRUE(talk.Done);
  const std::vector<std::pair<int64_t, int64_t>> want = {
      {300000, 0}, {300000, 102400}, {300000, 204800}, {300000, 300000}, {300000, 300000}};
  EXPECT_EQ(calls, want);
  ASSERT_EQ(server.Received.size(), 1u);
  EXPECT_EQ(server.Received[0], data);

  calls.clear();
  talk.Talk("QUIT\r\n", "\r\n", TSocketTalk::tkQuit);
  talk.WaitTalk();
  EXPECT_TRUE(talk.Done);
  EXPECT_TRUE(calls.empty());
}

// The user's cancel closes the connection from inside the wait; the wait
// ends at once with Done false, also while the connection is being set up.
TEST_F(SocketTalkTest, CloseFromInsideWaitEndsIt) {
  FakeServer server;
  server.Send("+OK\r\n").Expect();
  TSocketTalk talk;
  ASSERT_TRUE(OpenTo(talk, server));
  bool disconnected = false;
  talk.OnDisconnect = [&](TSocketTalk*) { disconnected = true; };
  QTimer::singleShot(100, &talk, [&] { talk.Close(); });
  QElapsedTimer clock;
  clock.start();
  talk.Talk("NOOP\r\n", "\r\n", 2);
  talk.WaitTalk();
  EXPECT_FALSE(talk.Done);
  EXPECT_TRUE(disconnected);
  EXPECT_LT(clock.elapsed(), 3000);
  EXPECT_FALSE(talk.Active());
  // Sending on the closed connection sends nothing and returns.
  talk.Talk("NOOP\r\n", "\r\n", 2);
  talk.StopTalk();

  TSocketTalk pending;  // 192.0.2.1 (TEST-NET) never answers
  pending.TimeOut = 30;
  QTimer::singleShot(100, &pending, [&] { pending.Close(); });
  clock.restart();
  pending.ExpectData(TSocketTalk::tkGreeting);
  pending.Open("192.0.2.1", 110, false);
  pending.WaitTalk();
  EXPECT_FALSE(pending.Done);
  EXPECT_LT(clock.elapsed(), 3000);
}

TEST(SplitHostPortTest, Forms) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"pop.example.org", "pop.example.org", 110}, {"pop.example.org:995", "pop.example.org", 995},
      {"127.0.0.1:2110", "127.0.0.1", 2110},       {"[::1]:995", "::1", 995},
      {"::1", "::1", 110},                          {"host:abc", "host:abc", 110},
      {"host:99999", "host:99999", 110},
  };
  for (const Case& c : cases) {
    std::string host;
    int port = 0;
    SplitHostPort(c.text, 110, host, port);
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
  }
}

}  // namespace
}  // namespace quill
