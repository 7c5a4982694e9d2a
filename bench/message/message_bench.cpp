// Message model against GMime 3, side by side:
//  1. parse a generated 10 MB message (short text, HTML, two large base64
//     attachments) and decode every part, in rounds that alternate which
//     side runs first in this process, and again with each side alone in a
//     fresh process (this program started with "--side ours|gmime");
//  2. parse the headers of 2,000 small messages and read the common fields;
//  3. base64 decoding and encoding throughput beside memcpy bandwidth.
// Every round of (1) checks the SHA-256 of every decoded part on both sides;
// the header fields of (2) are compared field by field between the sides and
// with the fields the generator wrote; both encoders' output is compared. Any
// wrong result, on either side, ends the run with exit status 1.
#include <gmime/gmime.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "benchharness.h"
#include "message/codecs.h"
#include "message/mailmessage.h"
#include "message/sha256.h"

namespace {

using Clock = std::chrono::steady_clock;

double BestSeconds(int runs, const std::function<void()>& fn) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = Clock::now();
    fn();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    best = std::min(best, s);
  }
  return best;
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < n; i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    std::memcpy(&s[i], &x, std::min<size_t>(8, n - i));
  }
  return s;
}

struct BigMessage {
  std::string text;
  std::vector<std::string> expected;  // SHA-256 of each leaf's decoded content, in order
};

BigMessage MakeBigMessage() {
  std::string plain = "Hallo,\r\nanbei die beiden Dateien und der Bericht als HTML.\r\nGruss\r\n";
  std::string html = "<html><body>";
  while (html.size() < 40000)
    html += "<p>Zeile mit etwas Text, <b>fett</b> und einem <a href=\"https://example.org/\">Link</a>"
            "</p>\r\n";
  html += "</body></html>\r\n";
  std::string a1 = RandomBytes(3700000, 1);
  std::string a2 = RandomBytes(3650000, 2);
  BigMessage m;
  m.text =
      "From: \"Absender\" <sender@example.org>\r\nTo: empfaenger@example.org\r\n"
      "Subject: Bericht\r\nDate: Tue, 08 Dec 2026 01:39:05 +0100\r\nMime-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"outer_b\"\r\n\r\n"
      "This is a multipart message in mime format.\r\n"
      "\r\n--outer_b\r\nContent-Type: multipart/alternative; boundary=\"alt_b\"\r\n\r\n"
      "\r\n--alt_b\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
      quill::QpEncode(plain, false) +
      "\r\n--alt_b\r\nContent-Type: text/html; charset=\"iso-8859-1\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n" +
      quill::QpEncode(html, false) +
      "\r\n--alt_b--\r\n"
      "\r\n--outer_b\r\nContent-Type: application/octet-stream; name=\"a1.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"a1.bin\"\r\n\r\n" +
      quill::Base64EncodeStream(a1) +
      "\r\n--outer_b\r\nContent-Type: application/pdf; name=\"a2.pdf\"\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"a2.pdf\"\r\n\r\n" +
      quill::Base64EncodeStream(a2) + "\r\n--outer_b--\r\n";
  m.expected = {quill::Sha256Hex(plain), quill::Sha256Hex(html), quill::Sha256Hex(a1),
                quill::Sha256Hex(a2)};
  return m;
}

// Processor time of the last parse and decode of either side.
double g_cpu_seconds = 0;

// ---- our side ----

void OurLeaves(quill::TMailPart* p, std::vector<quill::TMailPart*>& out) {
  if (p->SubParts.empty()) out.push_back(p);
  for (auto& c : p->SubParts) OurLeaves(c.get(), out);
}

// Parses and decodes the message; `seconds` receives the time of that alone,
// the SHA-256 of every leaf is taken afterwards (untimed). With a message
// object given, the text is parsed into it (as the POP3 client parses one
// mail after another into its MailMessage); otherwise into a new one that
// is freed afterwards.
std::vector<std::string> OurParseAndDecode(const std::string& text, double& seconds,
                                           quill::TMailMessage* reused = nullptr) {
  std::vector<std::string> sums;
  std::unique_ptr<quill::TMailMessage> fresh;
  if (!reused) fresh = std::make_unique<quill::TMailMessage>();
  quill::TMailMessage* m = reused ? reused : fresh.get();
  std::vector<quill::TMailPart*> leaves;
  const double t = quill::bench::NowSeconds(), cpu = quill::bench::CpuSeconds();
  m->ParseText(text, true);
  m->FindParts();
  OurLeaves(m, leaves);
  for (quill::TMailPart* p : leaves) p->DecodeBody();
  seconds = quill::bench::NowSeconds() - t;
  g_cpu_seconds = quill::bench::CpuSeconds() - cpu;
  for (quill::TMailPart* p : leaves) sums.push_back(quill::Sha256Hex(p->Decoded));
  return sums;
}

// ---- GMime side ----

struct GmimeWalk {
  std::vector<GMimeStream*> outs;
};

void GmimeDecodePart(GMimeObject* parent, GMimeObject* part, gpointer data) {
  (void)parent;
  if (!GMIME_IS_PART(part)) return;
  auto* walk = static_cast<GmimeWalk*>(data);
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  GMimeStream* out = g_mime_stream_mem_new();
  if (content) g_mime_data_wrapper_write_to_stream(content, out);
  walk->outs.push_back(out);
}

GMimeMessage* GmimeParse(GByteArray* bytes) {
  GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(bytes);
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
  g_object_unref(parser);
  g_object_unref(stream);
  return msg;
}

// As OurParseAndDecode: the decoded parts stay in memory streams until they
// are hashed, then everything is freed. A message GMime cannot parse gives
// no sums (and so fails the check).
std::vector<std::string> GmimeParseAndDecode(GByteArray* bytes, double& seconds) {
  GmimeWalk walk;
  const double t = quill::bench::NowSeconds(), cpu = quill::bench::CpuSeconds();
  GMimeMessage* msg = GmimeParse(bytes);
  if (msg) g_mime_message_foreach(msg, GmimeDecodePart, &walk);
  seconds = quill::bench::NowSeconds() - t;
  g_cpu_seconds = quill::bench::CpuSeconds() - cpu;
  std::vector<std::string> sums;
  for (GMimeStream* out : walk.outs) {
    GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    sums.push_back(
        quill::Sha256Hex(std::string_view(reinterpret_cast<const char*>(arr->data), arr->len)));
    g_object_unref(out);
  }
  if (msg) g_object_unref(msg);
  return sums;
}

GByteArray* ByteArrayOf(const std::string& s) {
  GByteArray* a = g_byte_array_sized_new(static_cast<guint>(s.size()));
  g_byte_array_append(a, reinterpret_cast<const guint8*>(s.data()), static_cast<guint>(s.size()));
  return a;
}

// Windows-1252 letters of the generated headers as UTF-8 (GMime hands out
// UTF-8); the generator only uses Latin-1 letters.
std::string Utf8Of(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The fields both sides read from a small message, in one comparable form.
struct Fields {
  std::string subject, from_name, from_address, to;
  long long date = 0;  // seconds since 1970, UTC
  bool operator==(const Fields&) const = default;
};

Fields OurFields(const std::string& text) {
  quill::TMailMessage m;
  m.ParseText(text, true);
  Fields f;
  f.subject = Utf8Of(m.Subject());
  f.from_name = Utf8Of(m.FromName());
  f.from_address = m.FromAddress();
  for (int i = 0; i < m.ToList.Count(); ++i) f.to += m.ToList.AddressAt(i) + ";";
  // TZ is UTC in this program, so local time is UTC.
  f.date = std::llround((m.Date() - 25569.0) * 86400.0);
  return f;
}

Fields GmimeFields(GByteArray* bytes, bool& parsed) {
  Fields f;
  GMimeMessage* msg = GmimeParse(bytes);
  parsed = msg != nullptr;
  if (!msg) return f;
  if (const char* subj = g_mime_message_get_subject(msg)) f.subject = subj;
  InternetAddressList* from = g_mime_message_get_from(msg);
  if (from && internet_address_list_length(from) > 0) {
    InternetAddress* a = internet_address_list_get_address(from, 0);
    if (const char* name = internet_address_get_name(a)) f.from_name = name;
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) f.from_address = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
  }
  if (InternetAddressList* to = g_mime_message_get_to(msg)) {
    for (int i = 0; i < internet_address_list_length(to); ++i) {
      InternetAddress* a = internet_address_list_get_address(to, i);
      if (INTERNET_ADDRESS_IS_MAILBOX(a)) f.to += std::string(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))) + ";";
    }
  }
  if (GDateTime* date = g_mime_message_get_date(msg)) f.date = g_date_time_to_unix(date);
  g_object_unref(msg);
  return f;
}

// One parse and decode of the big message in this fresh process, for the
// figure without any heap history: prints "seconds=S ok=0|1".
int RunSide(const std::string& side) {
  g_mime_init();
  BigMessage big = MakeBigMessage();
  double seconds = 0;
  std::vector<std::string> sums;
  const long faults = quill::bench::MinorFaults();
  if (side == "gmime") {
    GByteArray* bytes = ByteArrayOf(big.text);
    sums = GmimeParseAndDecode(bytes, seconds);
    g_byte_array_unref(bytes);
  } else {
    sums = OurParseAndDecode(big.text, seconds);
  }
  std::printf("seconds=%.9f cpu=%.9f ok=%d faults=%ld\n", seconds, g_cpu_seconds, sums == big.expected ? 1 : 0,
              quill::bench::MinorFaults() - faults);
  g_mime_shutdown();
  return 0;
}

std::string SmallMessage(int i) {
  std::string n = std::to_string(i);
  std::string h =
      "Return-Path: <list-bounces+" + n + "@lists.example.org>\r\n"
      "Received: from mx.example.org (mx.example.org [192.0.2.7])\r\n\tby mail.example.net with ESMTPS "
      "id 4F2B1C3D4E; Tue, 08 Dec 2026 01:39:07 +0100 (CET)\r\n"
      "Received: from localhost (localhost [127.0.0.1])\r\n\tby mx.example.org with ESMTP id "
      "ABCDEF" + n + "; Tue, 08 Dec 2026 01:39:06 +0100\r\n"
      "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=mail;\r\n"
      "\tt=1765154345; bh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;\r\n"
      "\th=From:To:Subject:Date:Message-ID;\r\n"
      "\tb=dGhpcyBpcyBub3QgYSByZWFsIHNpZ25hdHVyZSBqdXN0IHNvbWUgYnl0ZXMgdG8gZmlsbCB0aGUgZmllbGQ=\r\n"
      "From: =?utf-8?Q?J=C3=BCrgen_M=C3=BCller?= <juergen" + n + "@example.org>\r\n"
      "To: \"Anna Schmidt\" <anna@example.net>, bob@example.net (Bob), \"Doe, Jane\" <jane@example.net>\r\n"
      "Cc: team@example.net\r\n"
      "Subject: =?iso-8859-1?Q?Re:_Gr=FC=DFe_aus_M=FCnchen?= Nr. " + n + "\r\n"
      "Date: Tue, 08 Dec 2026 01:39:05 +0100\r\n"
      "Message-ID: <20261208013905." + n + "@example.org>\r\n"
      "In-Reply-To: <20261207120000.1@example.net>\r\n"
      "List-Id: Example list <list.example.org>\r\n"
      "List-Unsubscribe: <mailto:list-request@example.org?subject=unsubscribe>\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=\"utf-8\"\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
  std::string body;
  while (h.size() + body.size() < 3500)
    body += "Hallo Anna, hier ist noch etwas Text f=C3=BCr den K=C3=B6rper der Nachricht.\r\n";
  return h + body;
}

Fields ExpectedFields(int i) {
  Fields f;
  f.subject = "Re: Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen Nr. " + std::to_string(i);
  f.from_name = "J\xC3\xBCrgen M\xC3\xBCller";
  f.from_address = "juergen" + std::to_string(i) + "@example.org";
  f.to = "anna@example.net;bob@example.net;jane@example.net;";
  f.date = 1796690345;  // Tue, 08 Dec 2026 01:39:05 +0100
  return f;
}

std::string WithoutLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("TZ", "UTC", 1);
  tzset();
  if (argc == 3 && std::string(argv[1]) == "--side") return RunSide(argv[2]);
  using namespace quill::bench;
  g_mime_init();
  Verdict verdict;
  const int runs = 7;

  // 1. The 10 MB message, both orders in this process.
  BigMessage big = MakeBigMessage();
  GByteArray* big_bytes = ByteArrayOf(big.text);
  const double mb = big.text.size() / 1e6;
  int our_wrong = 0, their_wrong = 0;
  Rounds big_rounds = Alternate(
      12,
      [&] {
        double s = 0;
        our_wrong += OurParseAndDecode(big.text, s) != big.expected;
        return s;
      },
      [&] {
        double s = 0;
        their_wrong += GmimeParseAndDecode(big_bytes, s) != big.expected;
        return s;
      });
  std::printf("parse + decode %.1f MB message, 12 rounds in one process, alternating which side runs first:\n",
              mb);
  std::printf(" a new message object per mail, freed after each round:\n");
  PrintTimes("quillpost (min/median/max)", big_rounds.ours);
  PrintTimes("gmime (min/median/max)", big_rounds.peer);
  PrintRatio("time ratio quillpost/gmime", big_rounds, "(target <= 0.70)");
  quill::TMailMessage reader;
  Rounds reuse_rounds = Alternate(
      12,
      [&] {
        double s = 0;
        our_wrong += OurParseAndDecode(big.text, s, &reader) != big.expected;
        return s;
      },
      [&] {
        double s = 0;
        their_wrong += GmimeParseAndDecode(big_bytes, s) != big.expected;
        return s;
      });
  std::printf(" one message object reading mail after mail (as the POP3 client does):\n");
  PrintTimes("quillpost (min/median/max)", reuse_rounds.ours);
  PrintTimes("gmime (min/median/max)", reuse_rounds.peer);
  PrintRatio("time ratio quillpost/gmime", reuse_rounds, "(target <= 0.70)");
  verdict.Check(our_wrong == 0, "quillpost decoded parts differ (SHA-256) in " + std::to_string(our_wrong) + " rounds");
  verdict.Check(their_wrong == 0, "gmime decoded parts differ (SHA-256) in " + std::to_string(their_wrong) + " rounds");

  // The same, each side alone in a fresh process (no heap history at all).
  // Beside the elapsed time the processor time of each side (its page faults
  // included): on a machine other programs keep busy it is the steadier one.
  Rounds fresh, fresh_cpu;
  std::vector<double> fresh_faults[2];
  const std::string self = "'/proc/" + std::to_string(getpid()) + "/exe'";
  char exe[4096];
  const ssize_t exe_len = readlink("/proc/self/exe", exe, sizeof exe - 1);
  const std::string program = exe_len > 0 ? "'" + std::string(exe, static_cast<size_t>(exe_len)) + "'" : self;
  auto child = [&](const char* side) {
    int status = 0;
    const std::string out = Capture(program + " --side " + side, &status);
    const double s = NumberAfter(out, "seconds"), cpu = NumberAfter(out, "cpu");
    verdict.Check(status == 0 && s > 0 && cpu > 0 && NumberAfter(out, "ok") == 1,
                  std::string("fresh process of ") + side + " gave a wrong result: " + out);
    const bool ours = side[0] == 'o';
    (ours ? fresh_cpu.ours : fresh_cpu.peer).push_back(cpu > 0 ? cpu : 1.0);
    fresh_faults[ours ? 0 : 1].push_back(NumberAfter(out, "faults"));
    return s > 0 ? s : 1.0;
  };
  fresh = Alternate(10, [&] { return child("ours"); }, [&] { return child("gmime"); });
  std::printf("the same, each side alone in a fresh process, 10 rounds (page faults per parse: quillpost %.0f, "
              "gmime %.0f, median):\n",
              SpreadOf(fresh_faults[0]).median, SpreadOf(fresh_faults[1]).median);
  PrintTimes("quillpost (min/median/max)", fresh.ours);
  PrintTimes("gmime (min/median/max)", fresh.peer);
  PrintRatio("time ratio quillpost/gmime", fresh, "(target <= 0.70)");
  PrintTimes("quillpost processor time", fresh_cpu.ours);
  PrintTimes("gmime processor time", fresh_cpu.peer);
  PrintRatio("processor time ratio quillpost/gmime", fresh_cpu, "(target <= 0.70)");

  // 2. Headers of 2,000 small messages.
  std::vector<std::string> small;
  std::vector<GByteArray*> small_bytes;
  size_t total = 0;
  for (int i = 0; i < 2000; ++i) {
    small.push_back(SmallMessage(i));
    small_bytes.push_back(ByteArrayOf(small.back()));
    total += small.back().size();
  }
  // Field by field, untimed: each side against the generator and each other.
  int our_bad = 0, their_bad = 0, unparsed = 0;
  for (int i = 0; i < 2000; ++i) {
    const Fields expected = ExpectedFields(i);
    bool parsed = false;
    const Fields theirs = GmimeFields(small_bytes[static_cast<size_t>(i)], parsed);
    unparsed += !parsed;
    their_bad += !(theirs == expected);
    our_bad += !(OurFields(small[static_cast<size_t>(i)]) == expected);
  }
  verdict.Check(our_bad == 0, "quillpost header fields wrong in " + std::to_string(our_bad) + " messages");
  verdict.Check(unparsed == 0 && their_bad == 0, "gmime header fields wrong in " + std::to_string(their_bad) +
                                                     " messages (" + std::to_string(unparsed) + " not parsed)");
  size_t our_fields = 0, their_fields = 0;
  std::vector<size_t> our_counts, their_counts;
  Rounds header_rounds = Alternate(
      10,
      [&] {
        return Seconds([&] {
          our_fields = 0;
          for (const std::string& s : small) {
            quill::TMailMessage m;
            m.ParseText(s, true);
            our_fields += m.Subject().size() + m.FromAddress().size() +
                          static_cast<size_t>(m.ToList.Count()) + (m.Date() != 0);
          }
          our_counts.push_back(our_fields);
        });
      },
      [&] {
        return Seconds([&] {
          their_fields = 0;
          for (GByteArray* b : small_bytes) {
            GMimeMessage* msg = GmimeParse(b);
            if (!msg) continue;
            const char* subj = g_mime_message_get_subject(msg);
            InternetAddressList* from = g_mime_message_get_from(msg);
            InternetAddressList* to = g_mime_message_get_to(msg);
            GDateTime* date = g_mime_message_get_date(msg);
            their_fields += (subj ? std::strlen(subj) : 0) +
                            (from && internet_address_list_length(from) > 0) +
                            static_cast<size_t>(to ? internet_address_list_length(to) : 0) +
                            (date != nullptr);
            g_object_unref(msg);
          }
          their_counts.push_back(their_fields);
        });
      });
  verdict.Check(std::adjacent_find(our_counts.begin(), our_counts.end(), std::not_equal_to<>()) ==
                        our_counts.end() &&
                    std::adjacent_find(their_counts.begin(), their_counts.end(), std::not_equal_to<>()) ==
                        their_counts.end(),
                "a timed header round read different fields than the others");
  std::printf("headers of 2000 messages of %.1f kB (subject, sender, recipients, date compared field by field: "
              "quillpost %s, gmime %s):\n",
              total / 2000.0 / 1e3, our_bad ? "WRONG" : "ok", their_bad || unparsed ? "WRONG" : "ok");
  {
    std::vector<double> ours_rate, theirs_rate;
    for (double s : header_rounds.ours) ours_rate.push_back(2000 / s);
    for (double s : header_rounds.peer) theirs_rate.push_back(2000 / s);
    const Spread o = SpreadOf(ours_rate), t = SpreadOf(theirs_rate);
    std::printf("  quillpost %8.0f / %8.0f / %8.0f messages/s\n", o.min, o.median, o.max);
    std::printf("  gmime     %8.0f / %8.0f / %8.0f messages/s\n", t.min, t.median, t.max);
    // Rate ratio = peer time / our time: swap the sides for the summary.
    PrintRatio("rate ratio quillpost/gmime", Rounds{header_rounds.peer, header_rounds.ours},
               "(target >= 1.00)");
  }

  // 3. Base64 codecs.
  std::string raw = RandomBytes(32 * 1000 * 1000, 9);
  std::string encoded = quill::Base64EncodeStream(raw);
  std::string copy(raw.size(), '\0');
  const double memcpy_s = BestSeconds(runs, [&] { std::memcpy(copy.data(), raw.data(), raw.size()); });
  std::string decoded;
  std::vector<unsigned char> gbuf(raw.size() + 64);
  size_t glen = 0;
  bool dec_ok = true, gdec_ok = true;
  Rounds dec = Alternate(
      runs + 1,
      [&] {
        const double s = Seconds([&] {
          decoded.clear();
          quill::Base64DecodeLines(encoded, decoded);
        });
        dec_ok = dec_ok && decoded == raw;
        return s;
      },
      [&] {
        const double s = Seconds([&] {
          int state = 0;
          guint32 save = 0;
          glen = g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(encoded.data()),
                                                    encoded.size(), gbuf.data(), &state, &save);
        });
        gdec_ok = gdec_ok && glen == raw.size() && std::memcmp(gbuf.data(), raw.data(), glen) == 0;
        return s;
      });
  // Both encoders produce a fresh output buffer per run, as Base64EncodeStream
  // returns a new string (allocating and first touching ~43 MB is part of it).
  // GMime ends its lines with LF, we with CR LF: the texts must agree apart
  // from the line breaks.
  const std::string bare = WithoutLineBreaks(encoded);
  bool enc_ok = true, genc_ok = true;
  Rounds enc = Alternate(
      runs + 1,
      [&] {
        std::string out;
        const double s = Seconds([&] { out = quill::Base64EncodeStream(raw); });
        enc_ok = enc_ok && out == encoded;
        return s;
      },
      [&] {
        std::string genc;
        size_t n = 0;
        const double s = Seconds([&] {
          genc.assign(GMIME_BASE64_ENCODE_LEN(raw.size()) + 64, '\0');
          int state = 0;
          guint32 save = 0;
          n = g_mime_encoding_base64_encode_close(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                                                  reinterpret_cast<unsigned char*>(genc.data()), &state, &save);
        });
        genc_ok = genc_ok && WithoutLineBreaks(std::string_view(genc).substr(0, n)) == bare;
        return s;
      });
  verdict.Check(bare.size() > raw.size(), "base64 text too short");
  const double rmb = raw.size() / 1e6;
  auto rate = [&](const std::vector<double>& s) { return rmb / SpreadOf(s).median; };
  std::printf("base64 on %.0f MB (MB/s of decoded bytes, median):\n", rmb);
  std::printf("  memcpy            %7.0f MB/s\n", rmb / memcpy_s);
  std::printf("  quillpost decode  %7.0f MB/s  %s\n", rate(dec.ours), dec_ok ? "ok" : "WRONG");
  std::printf("  gmime decode      %7.0f MB/s  %s\n", rate(dec.peer), gdec_ok ? "ok" : "WRONG");
  PrintRatio("decode rate ratio quillpost/gmime", Rounds{dec.peer, dec.ours}, "(target >= 2.00)");
  std::printf("  quillpost encode  %7.0f MB/s  %s\n", rate(enc.ours), enc_ok ? "ok" : "WRONG");
  std::printf("  gmime encode      %7.0f MB/s  %s\n", rate(enc.peer), genc_ok ? "ok" : "WRONG");
  PrintRatio("encode rate ratio quillpost/gmime", Rounds{enc.peer, enc.ours});
  verdict.Check(dec_ok && enc_ok, "quillpost base64 result differs");
  verdict.Check(gdec_ok && genc_ok, "gmime base64 result differs");

  g_byte_array_unref(big_bytes);
  for (GByteArray* b : small_bytes) g_byte_array_unref(b);
  g_mime_shutdown();
  return verdict.Status();
}
