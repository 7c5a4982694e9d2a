// Message model against GMime 3, side by side in one run:
//  1. parse a generated 10 MB message (short text, HTML, two large base64
//     attachments) and decode every part;
//  2. parse the headers of 2,000 small messages and read the common fields;
//  3. base64 decoding and encoding throughput beside memcpy bandwidth.
// Each side checks the SHA-256 of every decoded part after the timed runs, so
// a fast wrong result fails the benchmark (exit status 1).
#include <gmime/gmime.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

// ---- our side ----

void OurLeaves(quill::TMailPart* p, std::vector<quill::TMailPart*>& out) {
  if (p->SubParts.empty()) out.push_back(p);
  for (auto& c : p->SubParts) OurLeaves(c.get(), out);
}

std::vector<std::string> OurParseAndDecode(const std::string& text, bool hash) {
  quill::TMailMessage m;
  m.ParseText(text, true);
  m.FindParts();
  std::vector<quill::TMailPart*> leaves;
  OurLeaves(&m, leaves);
  std::vector<std::string> sums;
  for (quill::TMailPart* p : leaves) {
    p->DecodeBody();
    if (hash) sums.push_back(quill::Sha256Hex(p->Decoded));
  }
  return sums;
}

// ---- GMime side ----

struct GmimeWalk {
  bool hash;
  std::vector<std::string> sums;
};

void GmimeDecodePart(GMimeObject* parent, GMimeObject* part, gpointer data) {
  (void)parent;
  if (!GMIME_IS_PART(part)) return;
  auto* walk = static_cast<GmimeWalk*>(data);
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
  GMimeStream* out = g_mime_stream_mem_new();
  if (content) g_mime_data_wrapper_write_to_stream(content, out);
  if (walk->hash) {
    GByteArray* arr = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    walk->sums.push_back(
        quill::Sha256Hex(std::string_view(reinterpret_cast<const char*>(arr->data), arr->len)));
  }
  g_object_unref(out);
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

std::vector<std::string> GmimeParseAndDecode(GByteArray* bytes, bool hash) {
  GMimeMessage* msg = GmimeParse(bytes);
  GmimeWalk walk{hash, {}};
  if (msg) {
    g_mime_message_foreach(msg, GmimeDecodePart, &walk);
    g_object_unref(msg);
  }
  return walk.sums;
}

GByteArray* ByteArrayOf(const std::string& s) {
  GByteArray* a = g_byte_array_sized_new(static_cast<guint>(s.size()));
  g_byte_array_append(a, reinterpret_cast<const guint8*>(s.data()), static_cast<guint>(s.size()));
  return a;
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

}  // namespace

int main() {
  g_mime_init();
  int status = 0;
  const int runs = 7;

  // 1. The 10 MB message.
  BigMessage big = MakeBigMessage();
  GByteArray* big_bytes = ByteArrayOf(big.text);
  double mb = big.text.size() / 1e6;
  double ours = BestSeconds(runs, [&] { OurParseAndDecode(big.text, false); });
  double theirs = BestSeconds(runs, [&] { GmimeParseAndDecode(big_bytes, false); });
  std::vector<std::string> our_sums = OurParseAndDecode(big.text, true);
  std::vector<std::string> their_sums = GmimeParseAndDecode(big_bytes, true);
  bool our_ok = our_sums == big.expected;
  // GMime reports the multipart containers' leaves in the same order.
  bool their_ok = their_sums == big.expected;
  std::printf("parse + decode %.1f MB message:\n", mb);
  std::printf("  quillpost %8.2f ms  %7.0f MB/s  %s\n", ours * 1e3, mb / ours, our_ok ? "ok" : "WRONG");
  std::printf("  gmime     %8.2f ms  %7.0f MB/s  %s\n", theirs * 1e3, mb / theirs,
              their_ok ? "ok" : "WRONG");
  std::printf("  time ratio quillpost/gmime %.2f (target <= 0.70)\n", ours / theirs);
  if (!our_ok) status = 1;

  // 2. Headers of 2,000 small messages.
  std::vector<std::string> small;
  std::vector<GByteArray*> small_bytes;
  size_t total = 0;
  for (int i = 0; i < 2000; ++i) {
    small.push_back(SmallMessage(i));
    small_bytes.push_back(ByteArrayOf(small.back()));
    total += small.back().size();
  }
  size_t our_fields = 0, their_fields = 0;
  double ours_h = BestSeconds(runs, [&] {
    our_fields = 0;
    for (const std::string& s : small) {
      quill::TMailMessage m;
      m.ParseText(s, true);
      our_fields += m.Subject().size() + m.FromAddress().size() + static_cast<size_t>(m.ToList.Count()) +
                    (m.Date() != 0);
    }
  });
  double theirs_h = BestSeconds(runs, [&] {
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
                      static_cast<size_t>(to ? internet_address_list_length(to) : 0) + (date != nullptr);
      g_object_unref(msg);
    }
  });
  {
    quill::TMailMessage m;
    m.ParseText(small[7], true);
    bool ok = m.Subject() == "Re: Gr\xFC\xDF" "e aus M\xFCnchen Nr. 7" && m.ToList.Count() == 3 &&
              m.FromName() == "J\xFCrgen M\xFCller" && m.Date() != 0;
    if (!ok) status = 1;
    std::printf("headers of 2000 messages of %.1f kB:\n", total / 2000.0 / 1e3);
    std::printf("  quillpost %8.0f messages/s  %s\n", 2000 / ours_h, ok ? "ok" : "WRONG");
    std::printf("  gmime     %8.0f messages/s\n", 2000 / theirs_h);
    std::printf("  rate ratio quillpost/gmime %.2f (target >= 1.00)\n", theirs_h / ours_h);
  }

  // 3. Base64 codecs.
  std::string raw = RandomBytes(32 * 1000 * 1000, 9);
  std::string encoded = quill::Base64EncodeStream(raw);
  std::string copy(raw.size(), '\0');
  double memcpy_s = BestSeconds(runs, [&] { std::memcpy(copy.data(), raw.data(), raw.size()); });
  std::string decoded;
  double dec_s = BestSeconds(runs, [&] {
    decoded.clear();
    quill::Base64DecodeLines(encoded, decoded);
  });
  bool dec_ok = decoded == raw;
  std::string enc_out;
  double enc_s = BestSeconds(runs, [&] { enc_out = quill::Base64EncodeStream(raw); });
  std::vector<unsigned char> gbuf(raw.size() + 64);
  size_t glen = 0;
  double gdec_s = BestSeconds(runs, [&] {
    int state = 0;
    guint32 save = 0;
    glen = g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(encoded.data()),
                                              encoded.size(), gbuf.data(), &state, &save);
  });
  bool gdec_ok = glen == raw.size() && std::memcmp(gbuf.data(), raw.data(), glen) == 0;
  // Both encoders produce a fresh output buffer per run, as Base64EncodeStream
  // returns a new string (allocating and first touching ~43 MB is part of it).
  double genc_s = BestSeconds(runs, [&] {
    std::string genc(GMIME_BASE64_ENCODE_LEN(raw.size()) + 64, '\0');
    int state = 0;
    guint32 save = 0;
    g_mime_encoding_base64_encode_close(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                                        reinterpret_cast<unsigned char*>(genc.data()), &state, &save);
  });
  double rmb = raw.size() / 1e6;
  std::printf("base64 on %.0f MB (MB/s of decoded bytes):\n", rmb);
  std::printf("  memcpy            %7.0f MB/s\n", rmb / memcpy_s);
  std::printf("  quillpost decode  %7.0f MB/s  %s\n", rmb / dec_s, dec_ok ? "ok" : "WRONG");
  std::printf("  gmime decode      %7.0f MB/s  %s\n", rmb / gdec_s, gdec_ok ? "ok" : "WRONG");
  std::printf("  decode ratio quillpost/gmime %.2f (target >= 2.00)\n", gdec_s / dec_s);
  std::printf("  quillpost encode  %7.0f MB/s  %s\n", rmb / enc_s,
              enc_out == encoded ? "ok" : "WRONG");
  std::printf("  gmime encode      %7.0f MB/s\n", rmb / genc_s);
  std::printf("  encode ratio quillpost/gmime %.2f\n", genc_s / enc_s);
  if (!dec_ok || enc_out != encoded) status = 1;

  g_byte_array_unref(big_bytes);
  for (GByteArray* b : small_bytes) g_byte_array_unref(b);
  g_mime_shutdown();
  return status;
}
