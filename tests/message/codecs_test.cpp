// Codecs of the message model: transfer encodings, encoded words, header
// lines, folding, dates, MIME types and the string utilities.
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "message/codecs.h"

namespace quill {
namespace {

// One table row: the input and the output the function under test must return for it.
struct Case {
  std::string in;
  std::string out;
};

TEST(HeaderWords, DecodeTable) {
  const Case cases[] = {
      {"=?iso-8859-1?Q?M=FCller_Hans?=", "M\xFCller Hans"},
      {"=?x?B?SGFsbG8=?=", "Hallo"},
      {"a =?x?Q?b?= c", "a b c"},
      {"=?broken", "=?broken"},
      {"  plain text  ", "plain text"},
      // Q text starting with an escape: the "?=" right after the encoding
      // letter is not the end of the word.
      {"=?x?Q?=41?=", "A"},
      // Blanks between adjacent encoded words are dropped (RFC 2047).
      {"=?x?Q?a?= =?x?Q?b?=", "ab"},
      {"=?x?Q?a?=  \t =?x?Q?b?= c", "ab c"},
      // The decoded text ends at a zero byte.
      {"=?x?Q?ab=00cd?=", "ab"},
      // Uuencoded words.
      {"=?x?U?#86)C?=", "abc"},
      // A malformed word stops decoding; earlier words stay decoded.
      {"=?x?Q?a?= =?y", "a =?y"},
      // Character sets are converted into Windows-1252.
      {"=?utf-8?Q?M=C3=BCller?=", "M\xFCller"},
      {"=?UTF-8?B?4oKsIDU=?=", "\x80 5"},
      {"=?iso-8859-15?Q?=A4?=", "\x80"},
      {"=?utf-8?Q?=E2=9C=93?=", "?"},  // no Windows-1252 character for a check mark
      {"=?koi8-r?Q?=F0=D2=C9?= x", "??? x"},
      {"=?no-such-charset?Q?=FC?=", "\xFC"},
      // A UTF-8 character split across two words still converts whole.
      {"=?utf-8?Q?M=C3?= =?utf-8?Q?=BCller?=", "M\xFCller"},
      {"=?utf-8*de?Q?=C3=A4?=", "\xE4"},
      // Raw 8-bit header text: well-formed UTF-8 is read as UTF-8 (RFC 6532),
      // anything else as Windows-1252.
      {"J\xC3\xBCrgen Wei\xC3\x9F", "J\xFCrgen Wei\xDF"},
      {"K\xC3\xB6ln \xE2\x80\x93 =?utf-8?Q?M=C3=BCller?=", "K\xF6ln \x96 M\xFCller"},
      {"J\xFCrgen \x80", "J\xFCrgen \x80"},
      {"\xC3\xBC \xFC", "\xC3\xBC \xFC"},        // mixed: not UTF-8 as a whole
      {"\xC0\xAF \xED\xA0\x80", "\xC0\xAF \xED\xA0\x80"},  // overlong, surrogate
  };
  // The input is printed on failure, so a broken row shows which one it was.
  for (const Case& c : cases) EXPECT_EQ(DecodeHeaderWords(c.in), c.out) << c.in;
}

TEST(HeaderWords, EncodeAndRoundTrip) {
  // A word with no blank or special byte passes unchanged. A blank forces Q encoding with the
  // blank written as =20.
  EXPECT_EQ(EncodeHeaderWord("Hallo", "iso-8859-1"), "Hallo");
  EXPECT_EQ(EncodeHeaderWord("Hallo Welt", "iso-8859-1"), "=?iso-8859-1?Q?Hallo=20Welt?=");
  // '_' and '?' have meaning inside a Q-encoded word, so they are escaped.
  EXPECT_EQ(EncodeHeaderWord("a_b?", "x"), "=?x?Q?a=5Fb=3F?=");
  // Windows-1252 letters outside ISO-8859-1 (0x80-0x9F: euro, dashes,
  // typographic quotes) are declared as what they are.
  EXPECT_EQ(EncodeHeaderWord("\x84" "Preis\x93 \x80", "iso-8859-1"),
            "=?windows-1252?Q?=84Preis=93=20=80?=");
  // The caller's spelling of the charset label is kept as given.
  EXPECT_EQ(EncodeHeaderWord("M\xFCller", "ISO-8859-1"), "=?ISO-8859-1?Q?M=FCller?=");
  // Under a utf-8 label the byte is escaped as it stands, and no windows-1252 relabelling happens.
  EXPECT_EQ(EncodeHeaderWord("\x80", "utf-8"), "=?utf-8?Q?=80?=");
  // One byte in 0x80-0x9F turns the label into windows-1252, while bytes 0xA0-0xFF keep the given
  // label.
  EXPECT_EQ(OutgoingCharsetLabel("\x9F", "iso-8859-1"), "windows-1252");
  EXPECT_EQ(OutgoingCharsetLabel("\xA0\xFF", "iso-8859-1"), "iso-8859-1");
  // Round trips through encode and decode must return quotes, specials, tab and CR LF unchanged.
  for (std::string t : {std::string("M\xFCller, Hans"), std::string("a \"q\" (c) <d> ?_="),
                        std::string("tab\there\r\nnl")})
    EXPECT_EQ(DecodeHeaderWords(EncodeHeaderWord(t, "iso-8859-1")), t);
}

// Malformed escapes are kept as literal text: "=4" stays and "==41" keeps the first "=" and
// decodes the rest. A soft break after CR LF or LF, with blanks or a tab before the break,
// disappears.
TEST(QuotedPrintable, Decode) {
  const Case cases[] = {
      {"a=3Db", "a=b"},      {"a=3db", "a=b"},        {"ab=\r\ncd", "abcd"},
      {"ab=", "ab"},         {"ab=4", "ab=4"},        {"x=\ny", "xy"},
      {"a  \r\nb", "a  \r\nb"}, {"=C4=D6=DC", "\xC4\xD6\xDC"},
      // Robust reading: lower-case hex, "=" that starts no escape kept,
      // blanks a gateway left after a soft line break.
      {"Gr=c3=bc=c3=9fe", "Gr\xC3\xBC\xC3\x9F" "e"}, {"?ref=od_aui", "?ref=od_aui"},
      {"a =\t \r\nb", "a b"}, {"100%=", "100%"}, {"==41", "=A"}, {"=\r", "=\r"},
  };
  for (const Case& c : cases) EXPECT_EQ(QpDecode(c.in), c.out) << c.in;
}

// Only CR LF is a line break: a lone CR or LF is escaped. A blank or tab before a line end becomes
// =20 or =09, and non-empty output always ends in CR LF.
TEST(QuotedPrintable, EncodeBodyMode) {
  EXPECT_EQ(QpEncode("x \r\n", false), "x=20\r\n");
  EXPECT_EQ(QpEncode("x\t \r\ny", false), "x=09=20\r\ny\r\n");
  EXPECT_EQ(QpEncode("", false), "");
  EXPECT_EQ(QpEncode("a=b\xFC", false), "a=3Db=FC\r\n");
  EXPECT_EQ(QpEncode("lone\rcr\nlf", false), "lone=0Dcr=0Alf\r\n");
  std::string hundred(100, 'a');
  // 71 letters plus the soft-break "=" fill exactly 72 characters, and the remaining 29 follow on
  // the next line.
  EXPECT_EQ(QpEncode(hundred, false), std::string(71, 'a') + "=\r\n" + std::string(29, 'a') + "\r\n");
  // Trailing blanks at the very end survive a round trip too.
  EXPECT_EQ(QpDecode(QpEncode("end  ", false)), "end  \r\n");
}

TEST(QuotedPrintable, EncodedLinesStayShortAndDecodeBack) {
  // A fixed seed keeps the random texts the same in every run.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    int len = static_cast<int>(rng() % 400);
    for (int i = 0; i < len; ++i) {
      // About one draw in ten each gives CR LF, a blank, or any byte; the rest are letters.
      unsigned r = rng() % 10;
      if (r == 0) text += "\r\n";
      else if (r == 1) text += ' ';
      else if (r == 2) text += static_cast<char>(rng() % 256);
      else text += static_cast<char>('a' + rng() % 26);
    }
    std::string enc = QpEncode(text, false);
    size_t pos = 0;
    std::string_view line;
    while (NextTextLine(enc, pos, line)) {
      // Every encoded line stays within 72 characters and never ends in a blank.
      ASSERT_LE(line.size(), 72u) << enc;
      if (!line.empty()) {
        ASSERT_NE(line.back(), ' ');
      }
    }
    std::string expect = text;
    // Decoding gives the input plus CR LF unless it already ends so. For a one-character input the
    // compare starts at 0 and sees a single character, so "a" must come back as "a\r\n".
    if (!expect.empty() && expect.compare(expect.size() < 2 ? 0 : expect.size() - 2, 2, "\r\n") != 0)
      expect += "\r\n";
    ASSERT_EQ(QpDecode(enc), expect);
  }
}

TEST(Base64, DecodeChars) {
  const Case cases[] = {
      {"QQ==", "A"},  {"QUI=", "AB"},     {"QUJD", "ABC"},   {"====", std::string(1, '\0')},
      {"QUJ", ""},    {"QUJDRA", "ABC"},  {"=QUJ", ""},      {"QU JD", "ABC"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64DecodeChars(c.in), c.out) << c.in;
  // 76 characters are 19 whole groups, giving 57 bytes. 75 characters leave 3 over, which yield
  // nothing, so 18 groups give 54 bytes.
  std::string line76 = "TG9yZW0gaXBzdW0gZG9sb3Igc2l0IGFtZXQsIGNvbnNlY3RldHVyIGFkaXBpc2NpbmcgZWxpdC4g";
  ASSERT_EQ(line76.size(), 76u);
  // Incomplete trailing groups are dropped, as "QUJ" and "QUJDRA" in the table show.
  EXPECT_EQ(Base64DecodeChars(line76).size(), 57u);
  EXPECT_EQ(Base64DecodeChars(line76.substr(0, 75)).size(), 54u);
}

// The plain reading of the decoding rules, one character at a time: skip
// characters outside the alphabet, take groups of four, apply the pad rules.
std::string ReferenceBase64Decode(std::string_view chars) {
  const std::string alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int group[4];
  int k = 0;
  for (char c : chars) {
    // '=' becomes 64. A character outside the alphabet gives find's npos, which converts to a
    // negative int and is skipped.
    int v = c == '=' ? 64 : static_cast<int>(alpha.find(c));
    if (v < 0) continue;
    group[k++] = v;
    if (k < 4) continue;
    k = 0;
    // The pad tests run in this order, so a later one overrides an earlier one. For "====": count
    // 3, then 2 (last pad), then 0 (first pad), then 1 (third pad), so one zero byte comes out, as
    // the table expects.
    int count = 3;
    if (group[3] == 64) count = 2;
    if (group[0] == 64) count = 0;
    if (group[2] == 64) count = 1;
    uint32_t x = 0;
    // Masking with 63 turns a pad into zero bits, and the 24 bits are packed four sixes at a time.
    for (int g : group) x = (x << 6) | static_cast<uint32_t>(g & 63);
    // Bytes are taken high first, shifting 16, 8 and then 0, and the char conversion keeps the low
    // eight bits.
    for (int i = 0; i < count; ++i) out += static_cast<char>(x >> (16 - 8 * i));
  }
  return out;
}

TEST(Base64, DecodingMatchesTheRulesForAnyInput) {
  // Long runs go through the vector path; stray characters anywhere in a
  // block must give the same bytes as the plain reading.
  std::mt19937 rng(11);
  const std::string alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int round = 0; round < 3000; ++round) {
    // Strings of up to 299 alphabet characters; later stray bytes may be any value, including '='
    // or another alphabet letter.
    std::string s(rng() % 300, 'A');
    for (char& c : s) c = alpha[rng() % 64];
    int strays = static_cast<int>(rng() % 4);
    for (int i = 0; i < strays && !s.empty(); ++i) s[rng() % s.size()] = static_cast<char>(rng() % 256);
    std::string prefix = "x";
    // Decoding appends after an existing "x", so the check also proves earlier content is kept.
    std::string out = prefix;
    Base64DecodeCharsAppend(s, out);
    ASSERT_EQ(out, prefix + ReferenceBase64Decode(s)) << s;
  }
  // Each of the 256 byte values is placed once in the middle of a 64-character run of 'Q'.
  for (int c = 0; c < 256; ++c) {
    std::string s(64, 'Q');
    s[37] = static_cast<char>(c);
    ASSERT_EQ(Base64DecodeChars(s), ReferenceBase64Decode(s)) << c;
  }
}

TEST(Base64, BodyDecodesAsOneStreamWhereverTheLinesBreak) {
  std::string bytes;
  // The byte values wrap through the char conversion, so all 300 bytes vary.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 7 + 3);
  std::string chars;
  for (char c : Base64EncodeStream(bytes))
    if (c != '\r' && c != '\n') chars += c;
  for (size_t width = 1; width <= 80; ++width) {
    std::string body;
    // The stream is cut at every width from 1 to 80, each piece ending in a blank and CR LF.
    // Groups split across lines must still decode as one stream.
    for (size_t i = 0; i < chars.size(); i += width) body += chars.substr(i, width) + " \r\n";
    std::string out;
    Base64DecodeLines(body, out);
    ASSERT_EQ(out, bytes) << width;
  }
}

TEST(Base64, EncodeStreamRoundTripsEveryLength) {
  std::mt19937 rng(3);
  // Lengths straddle the 57-byte line: 56, 57 and 58, and 2280 and 2281 at an exact multiple and
  // one over.
  for (size_t n : {0, 1, 2, 3, 56, 57, 58, 114, 2280, 2281, 10000}) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string enc = Base64EncodeStream(bytes);
    std::string dec;
    size_t pos = 0;
    std::string_view line;
    size_t lines = 0;
    while (NextTextLine(enc, pos, line)) {
      ++lines;
      EXPECT_LE(line.size(), 76u);
      Base64DecodeCharsAppend(line, dec);
    }
    EXPECT_EQ(dec, bytes) << n;
    // (n + 56) / 57 rounds up; for example 58 bytes give 2 lines and 0 bytes give none.
    EXPECT_EQ(lines, (n + 56) / 57);
    if (n) {
      EXPECT_EQ(enc.substr(enc.size() - 2), "\r\n");
    }
  }
  EXPECT_EQ(Base64EncodeStream("A"), "QQ==\r\n");
  EXPECT_EQ(Base64EncodeStream("AB"), "QUI=\r\n");
}

TEST(Base64, EncodingMatchesAPlainEncoder) {
  const std::string alpha = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(5);
  for (size_t n = 0; n < 400; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::string expect;
    // Each output line covers 57 bytes, which is 76 characters, and every line, the last included,
    // ends in CR LF; n = 0 gives an empty string.
    for (size_t line = 0; line < n; line += 57) {
      // 57 is a multiple of 3, so no group of three bytes straddles two lines.
      for (size_t i = line; i < std::min(n, line + 57); i += 3) {
        uint32_t x = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < n) x |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < n) x |= static_cast<unsigned char>(bytes[i + 2]);
        expect += alpha[x >> 18];
        expect += alpha[(x >> 12) & 63];
        // Missing second or third bytes become '=' pads in the last group.
        expect += i + 1 < n ? alpha[(x >> 6) & 63] : '=';
        expect += i + 2 < n ? alpha[x & 63] : '=';
      }
      expect += "\r\n";
    }
    ASSERT_EQ(Base64EncodeStream(bytes), expect) << n;
  }
}

TEST(Base64, OneLine) {
  EXPECT_EQ(Base64OneLine(""), "");
  EXPECT_EQ(Base64OneLine("user"), "dXNlcg==");
  std::string sixty(60, 'x');
  // 60 bytes would encode to 80 characters, yet the result is 76 and decodes to 57 bytes, so the
  // input is cut to one 76-character line.
  EXPECT_EQ(Base64OneLine(sixty).size(), 76u);
  EXPECT_EQ(Base64DecodeChars(Base64OneLine(sixty)), std::string(57, 'x'));
  // A bare LF is widened to CR LF before encoding.
  EXPECT_EQ(Base64DecodeChars(Base64OneLine("a\nb")), "a\r\nb");
}

TEST(Uuencode, DecodeLines) {
  // The first character carries the line's byte count, 32 plus n, so '#' announces 3 and '"'
  // announces 2. "begin", "end" and "`" yield no bytes.
  const Case cases[] = {
      {"#86)C", "abc"},
      {"begin 644 x.txt", ""},
      {"end", ""},
      {"`", ""},
      {"#86)C\x01", ""},  // a character outside the alphabet spoils the line
      {"\"86(", "ab"},
      {"#8 ", std::string("`\0\0", 3)},  // missing characters read as zero bits
  };
  for (const Case& c : cases) EXPECT_EQ(UuDecodeLine(c.in), c.out) << c.in;
  // Begin and end lines are skipped, and the decoded lines are joined into one string.
  EXPECT_EQ(UuDecodeText("begin 644 a.txt\r\n#86)C\r\n#86)C\r\n`\r\nend\r\n"), "abcabc");
}

TEST(HeaderLines, Canonical) {
  // Name words are capitalised one by one, with the special forms "ID" and "Mime-Version". Blanks
  // collapse outside quotes and stay inside them, trailing blanks go, and an empty value keeps one
  // blank after the colon.
  const Case cases[] = {
      {"content-type:   text/plain", "Content-Type: text/plain"},
      {"MESSAGE-ID: <a@b>", "Message-ID: <a@b>"},
      {"content-id: <x>", "Content-ID: <x>"},
      {"mime-version: 1.0", "Mime-Version: 1.0"},
      {"x-id-card: 1", "X-Id-Card: 1"},
      {"Subject:  a   b  \"  q   q \"  c ", "Subject: a b \"  q   q \" c"},
      // An unclosed quote keeps its text.
      {"Subject: a 5\" disk", "Subject: a 5\" disk"},
      {"Subject:", "Subject: "},
  };
  for (const Case& c : cases) EXPECT_EQ(CanonHeaderLine(c.in), c.out) << c.in;
}

TEST(HeaderLines, ValuesAndParameters) {
  // The value ends at the first ';' outside quotes, and quotes are removed. A quoted name may
  // itself contain a colon.
  EXPECT_EQ(FieldValue("Subject: a; b"), "a");
  EXPECT_EQ(FieldValue("X: \"a;b\"; c"), "a;b");
  EXPECT_EQ(FieldValue("\"a:b\": v"), "v");
  // FieldText keeps everything after the colon, the parameters included.
  EXPECT_EQ(FieldText("Subject: a; b"), "a; b");
  EXPECT_EQ(ReplaceFieldValue("Subject: a; b", "c"), "Subject: c; b");
  EXPECT_EQ(ReplaceFieldValue("no colon", "c"), "no colon");
  EXPECT_EQ(FieldParam("Content-Type: text/plain; charset=\"iso-8859-1\"", "CHARSET"), "iso-8859-1");
  EXPECT_EQ(FieldParam("Content-Type: a; name=\"x;y\"; b=2", "b"), "2");
  EXPECT_EQ(FieldParam("Content-Type: a; name=\"x;y\"; b=2", "name"), "x;y");
  // Parameter names ignore case. A repeated parameter gives its values joined, "1" and "2" making
  // "12"; a missing one gives an empty string.
  EXPECT_EQ(FieldParam("X: a; p=1; p=2", "p"), "12");
  EXPECT_EQ(FieldParam("X: a", "p"), "");
  // RFC 2231: charset and language, continuations, precedence over the
  // plain form that old readers get.
  const struct {
    const char* line;
    const char* param;
    const char* value;
  } extended[] = {
      {"Content-Disposition: attachment; filename*=utf-8''Rechnung%20M%C3%A4rz.pdf", "filename",
       "Rechnung M\xE4rz.pdf"},
      {"Content-Disposition: attachment; filename=\"Rechnung Mrz.pdf\"; "
       "filename*=UTF-8'de'Rechnung%20M%c3%a4rz.pdf",
       "filename", "Rechnung M\xE4rz.pdf"},
      {"Content-Type: text/plain; name*0*=iso-8859-1'de'%DCber; name*1=\" sicht.txt\"", "name",
       "\xDC" "ber sicht.txt"},
      {"Content-Type: text/plain; name*1=\"b.txt\"; name*0=\"a\"", "name", "ab.txt"},
      {"Content-Type: multipart/mixed; boundary*=us-ascii''b%3D3", "boundary", "b=3"},
      {"Content-Type: a; name*=''%41%4", "name", "A%4"},
      {"Content-Type: a; name*1=x", "name", ""},  // no first piece: no value
      {"Content-Type: a; names*=''x; name=y", "name", "y"},
  };
  for (const auto& c : extended) EXPECT_EQ(FieldParam(c.line, c.param), c.value) << c.line;
  // An existing parameter is replaced under its written name. A new one is appended as "; q=" with
  // the value trimmed, after trailing blanks of the line are dropped.
  EXPECT_EQ(ReplaceFieldParam("X: a; p=1; q=2", "P", "9"), "X: a; p=9; q=2");
  EXPECT_EQ(ReplaceFieldParam("X: a  ", "q", " \"v\" "), "X: a; q=\"v\"");
  std::vector<std::string> lines = {"To: a", "Subject: x", "TO: b", "to: c"};
  // The prefix ignores case, the search starts at the given index, and -1 means no line was found.
  EXPECT_EQ(FindPrefixedLine(lines, "to:", 0), 0);
  EXPECT_EQ(FindPrefixedLine(lines, "to:", 2), 3);
  EXPECT_EQ(FindPrefixedLine(lines, "to:", 3), -1);
}

TEST(HeaderLines, Folding) {
  std::string to = "To: ";
  for (int i = 0; to.size() < 100; ++i) to += "user" + std::to_string(i) + "@example.org, ";
  to.resize(to.size() - 2);
  // Followed by a blank line, so folding a header block ending in an empty line is also covered.
  std::string folded = FoldHeaderLines(to + "\r\n\r\n");
  size_t pos = 0;
  std::string_view line;
  std::vector<std::string> lines;
  while (NextTextLine(folded, pos, line)) lines.emplace_back(line);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines[0].size(), 72u);
  // The break falls after a comma, and the blank that followed it is consumed, as rejoining with
  // one blank shows.
  EXPECT_EQ(lines[0].back(), ',');
  EXPECT_EQ(lines[1][0], '\t');
  // Unfolding gives the original back.
  std::string joined = lines[0];
  for (size_t i = 1; i < lines.size(); ++i) joined += " " + TrimBlanksLeft(lines[i].substr(1));
  EXPECT_EQ(joined, to);
  // A huge line folds in one pass, every piece within 73 characters.
  std::string huge = "To: ";
  while (huge.size() < 400000) huge += "someone@example.org, \"Doe, J.\" <j@x>; ";
  // About 400000 characters fold in one call, every piece within 73 characters, and unfold back to
  // the same text.
  huge = TrimBlanksRight(huge);
  std::string hf = FoldHeaderLines(huge);
  pos = 0;
  std::string unfolded;
  while (NextTextLine(hf, pos, line)) {
    ASSERT_LE(line.size(), 73u);
    unfolded += unfolded.empty() ? std::string(line) : " " + TrimBlanksLeft(line.substr(1));
  }
  EXPECT_TRUE(unfolded == huge);  // (too long to print)
  // No break possible: the line stays long; short lines pass.
  std::string longword = "X: " + std::string(90, 'a');
  // Without a blank to break at, the line stays whole and only gains CR LF. A bare LF between
  // lines becomes CR LF.
  EXPECT_EQ(FoldHeaderLines(longword), longword + "\r\n");
  EXPECT_EQ(FoldHeaderLines("A: b\nC: d"), "A: b\r\nC: d\r\n");
  // Quoted stretches are not broken.
  std::string quoted = "From: \"" + std::string(30, 'n') + " " + std::string(40, 'm') + "\" <a@b>";
  EXPECT_EQ(FoldHeaderLines(quoted).find("\r\n\t"), std::string::npos);
}

TEST(MailDates, Parse) {
  // Results are local time with a UTC+1 winter and a UTC+2 summer offset. A two-digit year "09"
  // reads as 2009.
  int y, mo, d, h, mi, s;
  // Winter: Berlin is UTC+1.
  ASSERT_TRUE(DecodeDateTime(ParseMailDate("Sat, 5 Dec 09 10:00 GMT"), y, mo, d, h, mi, s));
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2009, 12, 5, 11, 0, 0}));
  ASSERT_TRUE(DecodeDateTime(ParseMailDate("Tue, 08 Dec 2026 01:39:05 +0100"), y, mo, d, h, mi, s));
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2026, 12, 8, 1, 39, 5}));
  // "-0230" at 00:30 is 03:00 UTC, which reads as 04:00 in winter.
  ASSERT_TRUE(DecodeDateTime(ParseMailDate("1 Jan 2000 00:30:00 -0230"), y, mo, d, h, mi, s));
  EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}), std::vector<int>({2000, 1, 1, 4, 0, 0}));
  // A summer date is converted with the summer offset, whatever today is.
  ASSERT_TRUE(DecodeDateTime(ParseMailDate("Mon, 15 Jul 2024 12:00:00 +0000"), y, mo, d, h, mi, s));
  EXPECT_EQ(h, 14);
  // A day/month/year form is accepted too. Impossible days or hours, and text that is not a date,
  // give 0.
  ASSERT_TRUE(DecodeDateTime(ParseMailDate("15/7/2024 12:00:00 +0200"), y, mo, d, h, mi, s));
  EXPECT_EQ(std::vector<int>({y, mo, d, h}), std::vector<int>({2024, 7, 15, 12}));
  for (const char* bad : {"", "nonsense", "Sat, 31 Feb 2009 10:00 GMT", "Sat, 5 Dec 2009 25:00 GMT",
                          "Sat, 0 Dec 2009 10:00 GMT"})
    EXPECT_EQ(ParseMailDate(bad), 0) << bad;
  // An unknown month name reads as January.
  ASSERT_TRUE(DecodeDateTime(ParseMailDate("5 Foo 2009 10:00 GMT"), y, mo, d, h, mi, s));
  EXPECT_EQ(mo, 1);
}

TEST(MailDates, FormatAndRoundTrip) {
  // The offset written is the one in force on that day: +0100 in winter, +0200 in summer.
  EXPECT_EQ(FormatMailDate(EncodeDateTime(2026, 12, 8, 1, 39, 5)), "Tue, 08 Dec 2026 01:39:05 +0100");
  EXPECT_EQ(FormatMailDate(EncodeDateTime(2024, 7, 15, 9, 5, 0)), "Mon, 15 Jul 2024 09:05:00 +0200");
  // Times close to a switch of offset must still round trip within 1e-8 of a day.
  for (TDateTime dt : {EncodeDateTime(2026, 3, 29, 1, 59, 59), EncodeDateTime(2025, 10, 26, 4, 0, 0),
                       EncodeDateTime(1999, 12, 31, 23, 59, 59)})
    EXPECT_NEAR(ParseMailDate(FormatMailDate(dt)), dt, 1e-8) << FormatMailDate(dt);
  EXPECT_EQ(FormatDateText(EncodeDateTime(2026, 12, 8, 1, 39, 5)), "08.12.2026 01:39");
  EXPECT_EQ(FormatDateText(0), "");
  // The offset is a fraction of a day, so one hour is 1/24.
  EXPECT_NEAR(LocalUtcOffsetAt(EncodeDateTime(2026, 1, 1, 12, 0, 0)), 1.0 / 24, 1e-9);
}

TEST(Names, MimeTypesAndFileNames) {
  // Extension and type lookups ignore case, and anything unknown maps to application/octet-stream
  // or to an empty extension.
  EXPECT_EQ(MimeTypeOfFile("/tmp/Report.PDF"), "application/pdf");
  EXPECT_EQ(MimeTypeOfFile("photo.jpg"), "image/jpeg");
  EXPECT_EQ(MimeTypeOfFile("noext"), "application/octet-stream");
  EXPECT_EQ(MimeTypeOfFile("a.unknownext"), "application/octet-stream");
  EXPECT_EQ(ExtensionOfMimeType("image/gif"), ".gif");
  EXPECT_EQ(ExtensionOfMimeType("IMAGE/JPEG"), ".jpg");
  EXPECT_EQ(ExtensionOfMimeType("text/plain"), ".txt");
  EXPECT_EQ(ExtensionOfMimeType("x-no/such"), "");
  // Listed punctuation and control bytes become '_', outer blanks are trimmed, and long names are
  // cut to 254 characters.
  EXPECT_EQ(CleanFileName("  a:b\\c/d*e?f\"g<h>i|j'k\x01.txt "), "a_b_c_d_e_f_g_h_i_j_k_.txt");
  EXPECT_EQ(CleanFileName(std::string(300, 'x')).size(), 254u);
  // Only digits and dots are accepted with no empty part, so a single number such as "12" passes.
  for (const char* yes : {"1.2.3.4", "12", "0.0"}) EXPECT_TRUE(IsDottedAddress(yes)) << yes;
  for (const char* no : {"", "1..2", "a.b", "1.2.", "-1"}) EXPECT_FALSE(IsDottedAddress(no)) << no;
  // A boundary is "boundary" followed by eight upper-case hex digits.
  std::string b = MakeBoundary();
  ASSERT_EQ(b.size(), 16u);
  EXPECT_EQ(b.substr(0, 8), "boundary");
  EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 8), std::string::npos);
}

TEST(Strings, Utilities) {
  std::string_view text = "a\r\nb\nc\r\n\r\nd";
  std::vector<std::string> lines;
  size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line)) lines.emplace_back(line);
  // Only CR LF ends a line: "b\nc" stays one line, an empty line is kept, and the last piece needs
  // no terminator.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b\nc", "", "d"}));
  EXPECT_EQ(ReplaceAllText("a\r\nb\r\n", "\r\n", " "), "a b ");
  // A shrinking pattern collapses until none remains ("aaa" becomes "a"), yet text inserted by a
  // replacement is not replaced again.
  EXPECT_EQ(ReplaceAllText("aaa", "aa", "a"), "a");
  EXPECT_EQ(ReplaceAllText("ab", "a", "aa"), "aab");  // never loops
  std::vector<std::string> wrap = {"one two three four", "x"};
  WrapAtSeparators(wrap, 8);
  // Long lines split after blanks into pieces of at most 8 characters, the blank kept at each end,
  // and later lines are untouched.
  EXPECT_EQ(wrap, (std::vector<std::string>{"one two ", "three ", "four", "x"}));
  std::vector<std::string> long_text = {std::string(300000, 'w')};
  // A blank every eighth character makes 8-character chunks, nine per 72-wide line. 300000 / 72 is
  // 4166 with 48 over, giving 4167 lines.
  for (size_t i = 7; i < long_text[0].size(); i += 8) long_text[0][i] = ' ';
  WrapAtSeparators(long_text, 72);
  EXPECT_EQ(long_text.size(), 300000u / 72 + 1);
  std::vector<std::string> nosep = {std::string(20, 'z')};
  WrapAtSeparators(nosep, 8);
  // Without a separator a line stays whole.
  EXPECT_EQ(nosep.size(), 1u);
  EXPECT_EQ(LastChar("ab"), 'b');
  EXPECT_THROW(LastChar(""), std::out_of_range);
  EXPECT_EQ(EnsureTrailingChar("", '/'), "/");
  EXPECT_EQ(EnsureTrailingChar("a/", '/'), "a/");
  EXPECT_EQ(EnsureTrailingChar("a", '/'), "a/");
  // TrimSpaces removes only spaces, while TrimBlanks removes tabs as well.
  EXPECT_EQ(TrimSpaces(" \ta\t "), "\ta\t");
  EXPECT_EQ(TrimBlanks(" \ta\t "), "a");
  EXPECT_EQ(RemoveSpaces(" a b "), "ab");
  EXPECT_EQ(UnderscoresToSpaces("a_b"), "a b");
}

TEST(Charsets, ConvertIntoWindows1252) {
  // Charset names ignore case and may be quoted. ISO-8859-1, an empty name and an unknown name all
  // leave the bytes as they are.
  EXPECT_EQ(CharsetToCp1252("\xC3\xBC", "UTF-8"), "\xFC");
  EXPECT_EQ(CharsetToCp1252("\xC3\xBC", "\"utf-8\""), "\xFC");
  EXPECT_EQ(CharsetToCp1252("\xFC\x80", "iso-8859-1"), "\xFC\x80");
  EXPECT_EQ(CharsetToCp1252("\xFC\x80", ""), "\xFC\x80");
  EXPECT_EQ(CharsetToCp1252("\xFC", "x-unheard-of"), "\xFC");
  // UTF-16 input with a byte-order mark converts, and a malformed UTF-8 byte becomes '?'.
  EXPECT_EQ(CharsetToCp1252(std::string("\xFF\xFE\xFC\x00", 4), "utf-16"), "\xFC");
  EXPECT_EQ(CharsetToCp1252("a\xC3(b", "utf-8"), "a?(b");  // malformed UTF-8
  EXPECT_EQ(CharsetToCp1252("\xA4", "iso-8859-15"), "\x80");
}

}  // namespace
}  // namespace quill
