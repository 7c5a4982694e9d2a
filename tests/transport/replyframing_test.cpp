// Reply framing and parsing as pure functions, without sockets: every reply
// is fed in two pieces at every split point and one byte at a time, and must
// be complete exactly when its last byte has arrived; the parsers then read
// the whole reply.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transport/pop3client.h"
#include "transport/smtpclient.h"
#include "transport/sockettalk.h"

namespace quill {
namespace {

struct Framed {
  const char* what;
  std::string reply;
  std::string terminator;
  bool multiLine;
};

const Framed kReplies[] = {
    {"POP3 status", "+OK 2 messages (320 octets)\r\n", "\r\n", false},
    {"POP3 error", "-ERR no such message\r\n", "\r\n", false},
    {"POP3 LIST", "+OK\r\n1 120\r\n2 200\r\n.\r\n", "\r\n.\r\n", false},
    {"POP3 UIDL", "+OK\r\n1 whqtswO00WBw418f9t5JxYwZ\r\n2 QhdPYR:00WBw1Ph7x7\r\n.\r\n", "\r\n.\r\n", false},
    {"POP3 CAPA", "+OK Capability list follows\r\nTOP\r\nUIDL\r\nSTLS\r\nSASL PLAIN\r\n.\r\n", "\r\n.\r\n", false},
    {"POP3 RETR with stuffed dots", "+OK\r\nSubject: x\r\n\r\n..\r\n...punkt\r\nText.\r\n.\r\n", "\r\n.\r\n",
     false},
    {"SMTP one line", "250 2.1.0 Ok\r\n", "\r\n", true},
    {"SMTP EHLO", "250-mail.example.org\r\n250-PIPELINING\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n", "\r\n",
     true},
    {"SMTP greeting over two lines", "220-mail.example.org ESMTP\r\n220 bereit\r\n", "\r\n", true},
    {"SMTP bare code", "354\r\n", "\r\n", true},
};

TEST(ReplyFraming, CompleteExactlyAtTheLastByteForEverySplit) {
  for (const Framed& f : kReplies) {
    SCOPED_TRACE(f.what);
    const std::string& r = f.reply;
    // Two pieces: the first never completes, the whole does.
    for (size_t cut = 1; cut < r.size(); ++cut)
      EXPECT_FALSE(Replycomplete(r.substr(0, cut), f.terminator, f.multiLine)) << "cut at " << cut;
    EXPECT_TRUE(Replycomplete(r, f.terminator, f.multiLine));
    // One byte at a time into a growing buffer, as the connection hands it on.
    std::string buffer;
    size_t completions = 0;
    for (char c : r) {
      buffer += c;
      if (Replycomplete(buffer, f.terminator, f.multiLine)) ++completions;
    }
    EXPECT_EQ(completions, 1u);
  }
  // A continuation line that happens to end in CR LF is not the end of an
  // SMTP reply; a POP3 multi-line reply is not over at its status line.
  EXPECT_FALSE(Replycomplete("250-x\r\n", "\r\n", true));
  EXPECT_FALSE(Replycomplete("+OK\r\n", "\r\n.\r\n", false));
}

TEST(ReplyFraming, SmtpReplyCodesAreThreeDigitsAndASeparator) {
  const std::pair<const char*, int> cases[] = {
      {"250 ok\r\n", 250}, {"250-more\r\n", 250}, {"354\r\n", 354}, {"221", 221},
      {"2500 x\r\n", 0},   {"25 x\r\n", 0},       {"25a x\r\n", 0}, {"", 0},
      {"250x\r\n", 0},     {" 250 x\r\n", 0},
  };
  for (const auto& [reply, code] : cases) EXPECT_EQ(SmtpReplyCode(reply), code) << reply;
}

TEST(ReplyFraming, EhloOffers) {
  struct Case {
    const char* reply;
    bool starttls, login, plain;
  } cases[] = {
      {"250-host\r\n250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n", true, true, true},
      {"250-host\r\n250-AUTH=LOGIN\r\n250 OK\r\n", false, true, false},
      {"250-host\r\n250 auth plain cram-md5\r\n", false, false, true},
      // The first line is the server's greeting, not an offer.
      {"250-STARTTLS\r\n250 OK\r\n", false, false, false},
      {"250-host\r\n250-AUTHENTICATE LOGIN\r\n250-XSTARTTLS\r\n250 OK\r\n", false, false, false},
  };
  for (const Case& c : cases) {
    const TEhloOffers o = ParseEhlo(c.reply);
    EXPECT_EQ(o.Starttls, c.starttls) << c.reply;
    EXPECT_EQ(o.Login, c.login) << c.reply;
    EXPECT_EQ(o.Plain, c.plain) << c.reply;
  }
}

TEST(ReplyFraming, Pop3ListingsAndCapabilities) {
  int count = 0;
  TMessageSize sizes;
  ParsePop3Listing("+OK\r\n1 120\r\n2 4711\r\n.\r\n", count, sizes);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sizes, (TMessageSize{0, 120, 4711}));
  ParsePop3Listing("+OK\r\n9999999 1\r\n.\r\n", count, sizes);  // beyond what it lists
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(sizes.empty());

  EXPECT_EQ(ParsePop3Uidls("+OK\r\n1 abc\r\n2  def \r\n.\r\n", 2), (std::vector<std::string>{"", "abc", "def"}));
  EXPECT_EQ(ParsePop3Uidls("+OK\r\n99999999 x\r\nkaputt\r\n.\r\n", 1).size(), 1u);  // nothing allocated for it

  EXPECT_TRUE(Pop3CapaOffersStls("+OK\r\nUSER\r\nstls\r\n.\r\n"));
  EXPECT_FALSE(Pop3CapaOffersStls("+OK\r\nUSER\r\nSTLSX\r\nSASL STLS\r\n.\r\n"));
  EXPECT_FALSE(Pop3CapaOffersStls("+OK\r\n.\r\n"));
  EXPECT_TRUE(Pop3CapaOffers("+OK\r\nTOP\r\npipelining\r\n.\r\n", "PIPELINING"));
  EXPECT_TRUE(Pop3CapaOffers("+OK\r\nSASL PLAIN\r\n.\r\n", "SASL"));
  EXPECT_FALSE(Pop3CapaOffers("+OK\r\nX-PIPELINING\r\nSASL PIPELINING\r\n.\r\n", "PIPELINING"));
}

// Replies of pipelined commands arrive back to back: each is cut off
// exactly at its end however the stream is split, an error reply is its
// status line even after a multi-line command, and a line "." inside a
// stuffed body or a "-ERR" inside a body does not end it.
TEST(ReplyFraming, PipelinedRepliesSeparateAtEverySplit) {
  const std::string replies[] = {
      "+OK 12 octets\r\nSubject: a\r\n\r\n..\r\n...x\r\n.\r\n",
      "-ERR no such message\r\n",
      "+OK\r\n.\r\n",
      "+OK\r\n-ERR\r\n\r\n.\r\n",
  };
  std::string stream;
  for (const auto& r : replies) stream += r;
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    // Grows the text to `cut` bytes, then to the whole stream, asking at both.
    std::vector<std::string> got;
    std::string rest = stream;
    while (!rest.empty()) {
      size_t searched = 0;
      const std::string part = rest.substr(0, std::min(rest.size(), cut));
      size_t length = Pop3ReplyLength(part, true, searched);
      if (length == 0) length = Pop3ReplyLength(rest, true, searched);
      ASSERT_GT(length, 0u) << cut;
      got.push_back(rest.substr(0, length));
      rest.erase(0, length);
    }
    ASSERT_EQ(got, std::vector<std::string>(std::begin(replies), std::end(replies))) << cut;
  }
  size_t searched = 0;
  EXPECT_EQ(Pop3ReplyLength("+OK\r\n.\r\n+OK\r\n", false, searched), 5u);  // DELE: one line
  EXPECT_EQ(Pop3ReplyLength("+OK no end yet", false, searched), 0u);
}

// The body of a reply line by line: status and end line dropped, one dot
// taken from ".."-lines, every line break (CR, LF or CR LF) written as CR LF.
TEST(ReplyFraming, ReplyBodyMatchesTheLineByLineReading) {
  auto reference = [](const std::string& reply) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < reply.size(); ++i)
      if (reply[i] == '\r' || reply[i] == '\n') {
        lines.push_back(reply.substr(start, i - start));
        if (reply[i] == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') ++i;
        start = i + 1;
      }
    if (start < reply.size()) lines.push_back(reply.substr(start));
    std::string out;
    for (size_t k = 1; k + 1 < lines.size(); ++k)
      out += (lines[k].rfind("..", 0) == 0 ? lines[k].substr(1) : lines[k]) + "\r\n";
    return out;
  };
  const char pieces[][4] = {"\r\n", "\r", "\n", ".", "..", "a", "ab"};
  std::mt19937 rng(3);
  for (int round = 0; round < 3000; ++round) {
    std::string reply;
    const int count = static_cast<int>(rng() % 24);
    for (int i = 0; i < count; ++i) reply += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(Pop3ReplyBody(reply), reference(reply)) << round;
  }
}

// What the SMTP client stuffs, the POP3 client unstuffs to the same text.
TEST(ReplyFraming, DotStuffingRoundTrips) {
  const std::string texts[] = {
      "Text\r\n",
      ".\r\n",
      "..\r\n.punkt\r\nmitten . drin\r\n.\r\nEnde\r\n",
      "Subject: x\r\n\r\n.a\r\n..b\r\n...c\r\n",
  };
  for (const std::string& text : texts) {
    const std::string data = DotStuffedData(text);
    EXPECT_TRUE(Replycomplete("+OK\r\n" + data, "\r\n.\r\n", false)) << text;
    EXPECT_EQ(Pop3ReplyBody("+OK\r\n" + data), text) << text;
  }
}

}  // namespace
}  // namespace quill
