// Building outgoing messages: layouts, header lines, body text with
// boundaries, Message-ID, and round trips through the parser.
#include <gtest/gtest.h>

#include <regex>

#include "message/mailmessage.h"
#include "platform/files.h"

namespace quill {
namespace {

// Builds the path of a stored test message in the "message" subdirectory of the data directory
// given by QUILLPOST_TEST_DATA.
std::string DataFile(const std::string& name) {
  return std::string(QUILLPOST_TEST_DATA) + "/message/" + name;
}

// Returns n reproducible pseudo-random bytes. Each step advances a linear congruential state that
// starts from seed and keeps its top 8 bits, so the same seed always gives the same bytes. Any
// byte value can occur, NUL included.
std::string Bytes(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return s;
}

// The boundary the message's own Content-Type declares.
std::string OwnBoundary(const TMailPart& p) { return p.Boundary(); }

// A plain text with no attachment needs no container, so the message itself carries the text and
// no boundary is written.
TEST(Compose, PlainTextOnlyIsOneSinglePart) {
  TMailMessage m;
  m.SetPlainText("Hallo Welt\nZeile 2 ");
  m.BuildBody();
  EXPECT_FALSE(m.NeedsBodyBuild);
  // Content-Length counts the encoded body. "Hallo Welt" plus CR LF is 12 bytes and "Zeile 2=20"
  // plus CR LF is 12 more, giving 24.
  EXPECT_EQ(m.HeaderLines, (std::vector<std::string>{
                               "Mime-Version: 1.0",
                               "X-Mailer: Quillpost 2.0",
                               "Content-Transfer-Encoding: quoted-printable",
                               "Content-Type: text/plain; charset=\"iso-8859-1\"",
                               "Content-Disposition: inline",
                               "Content-Length: 24",
                           }));
  // The LF becomes CR LF, and a final CR LF is added. The trailing space is written as =20, since
  // quoted-printable leaves no bare space at a line end.
  EXPECT_EQ(m.Body, "Hallo Welt\r\nZeile 2=20\r\n");
  // The stored text lines keep the trailing space as typed; only the encoded body escapes it.
  EXPECT_EQ(m.PlainTextLines, (std::vector<std::string>{"Hallo Welt", "Zeile 2 "}));
  // With no sub-parts, PlainTextPart points at the message object itself.
  EXPECT_EQ(m.PlainTextPart, &m);
  EXPECT_TRUE(m.SubParts.empty());
  // No "boundary" may appear anywhere in the full source text, headers included.
  EXPECT_EQ(m.SourceText().find("boundary"), std::string::npos);

  // A second call replaces the text of the same part.
  m.SetPlainText("Neu");
  // After the text changes, BuildBody must run again to rewrite Body; the part stays a single
  // part.
  m.BuildBody();
  EXPECT_EQ(m.Body, "Neu\r\n");
  EXPECT_TRUE(m.SubParts.empty());
}

// Program text is Windows-1252: text with its letters 0x80-0x9F (euro, "\x84",
// "\x93", dashes) is declared windows-1252, since in ISO-8859-1 those bytes
// are control characters; other text keeps the message's charset.
TEST(Compose, TextCharsetIsDeclaredByWhatTheTextHolds) {
  // Each case pairs a text with the charset its Content-Type must then declare.
  const struct {
    const char* text;
    const char* charset;
  } cases[] = {
      {"Gr\xFC\xDF" "e", "iso-8859-1"},
      {"Preis: 5 \x80 \x96 \x84" "billig\x93", "windows-1252"},
      {"plain", "iso-8859-1"},
  };
  for (const auto& c : cases) {
    TMailMessage m;
    m.SetPlainText(c.text);
    m.SetSubject(c.text);
    // MakeConsistent runs the building steps, after which the charset parameter can be read from
    // the header.
    m.MakeConsistent();
    EXPECT_EQ(m.HeaderParam("Content-Type", "charset"), c.charset) << c.text;
    TMailMessage back;
    // The round trip parses the whole source and runs FindParts, which fills the text lines. Text
    // and subject must come back byte for byte under either charset.
    back.ParseText(m.SourceText(), true);
    back.FindParts();
    EXPECT_EQ(back.PlainTextLines, std::vector<std::string>{c.text});
    EXPECT_EQ(back.Subject(), c.text);
    if (std::string(c.charset) == "windows-1252") {
      // A subject holding those bytes is written as an encoded word that names windows-1252.
      EXPECT_NE(m.HeaderValue("Subject").find("=?windows-1252?Q?"), std::string::npos);
    }
  }
}

TEST(Compose, TextAndAttachmentBuildMultipartMixed) {
  TMailMessage m;
  m.SetPlainText("Hallo");
  // Only the file name of the path appears in the part headers shown below. The empty type lets
  // the type come from the name, here application/pdf.
  m.AttachStream("%PDF", "/home/u/doc.pdf", false, "");
  m.SetPlainText("Hallo");  // replaces, does not add a second text part
  m.BuildBody();
  const std::string b = OwnBoundary(m);
  // The boundary is "boundary", then eight uppercase hex digits, then "_mixed".
  EXPECT_TRUE(std::regex_match(b, std::regex("boundary[0-9A-F]{8}_mixed")));
  EXPECT_EQ(m.HeaderLines[m.HeaderIndex("Content-Type")],
            "Content-Type: multipart/mixed; boundary=\"" + b + "\"");
  // Each part starts with CR LF, "--" and the boundary. The text part carries Content-Length 7 for
  // "Hallo" plus CR LF. The attachment carries Content-Length 10 for "JVBERg==" plus CR LF. The
  // closing delimiter adds "--" after the boundary.
  const std::string expect =
      "This is a multipart message in mime format.\r\n"
      "\r\n--" + b + "\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n"
      "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
      "Content-Disposition: inline\r\n"
      "Content-Length: 7\r\n"
      "\r\n"
      "Hallo\r\n"
      "\r\n--" + b + "\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Type: application/pdf; name=\"doc.pdf\"\r\n"
      "X-Quillpost-Attachment: \"doc.pdf\"; embedded=no\r\n"
      "Content-Length: 10\r\n"
      "Content-Disposition: attachment; filename=\"doc.pdf\"\r\n"
      "\r\n"
      "JVBERg==\r\n"
      "\r\n--" + b + "--\r\n";
  EXPECT_EQ(m.Body, expect);
  // The top-level Content-Length is the size of the whole multipart body: preamble, every part and
  // the closing delimiter.
  EXPECT_EQ(m.HeaderValue("Content-Length"), std::to_string(expect.size()));
  ASSERT_EQ(m.Attachments.size(), 1u);
  // There are exactly two sub-parts, the text and the PDF, because the second SetPlainText did not
  // add another part.
  EXPECT_EQ(m.SubParts.size(), 2u);
}

// An attachment with no text also needs no container, so the message itself becomes the
// attachment.
TEST(Compose, AttachmentOnlyIsOneSinglePart) {
  TMailMessage m;
  m.AttachStream("%PDF", "doc.pdf", false, "");
  m.BuildBody();
  EXPECT_TRUE(m.SubParts.empty());
  EXPECT_EQ(m.ContentType(), "application/pdf");
  EXPECT_EQ(m.HeaderParam("Content-Type", "name"), "doc.pdf");
  EXPECT_EQ(m.HeaderValue("Content-Transfer-Encoding"), "base64");
  // Four input bytes make two base64 groups, the second padded with "==", followed by CR LF.
  EXPECT_EQ(m.Body, "JVBERg==\r\n");
  ASSERT_EQ(m.Attachments.size(), 1u);
  EXPECT_EQ(m.Attachments[0], &m);
}

TEST(Compose, EmbeddedPartsByMethod) {
  // The same text and embedded image are built once with each embedding method.
  for (TEmbedMethod method : {emContentID, emContentLocation}) {
    TMailMessage m;
    m.EmbedMethod = method;
    // The base is put in front of the file name only under emContentLocation, as the expected
    // Content-Location shows.
    m.ContentLocationBase = "http://localhost/";
    m.SetTextPart("<img src=\"bild.gif\">", m.HtmlPart, "text/html");
    m.AttachStream("GIF89a", "bild.gif", true, "");
    m.BuildBody();
    // HTML together with an embedded image is wrapped in multipart/related, with the HTML first.
    EXPECT_EQ(m.ContentType(), "multipart/related");
    ASSERT_EQ(m.SubParts.size(), 2u);
    EXPECT_EQ(m.SubParts[0]->ContentType(), "text/html");
    TMailPart& img = *m.SubParts[1];
    EXPECT_TRUE(img.IsEmbedded);
    EXPECT_EQ(img.ContentType(), "image/gif");
    EXPECT_EQ(img.HeaderValue("Content-Disposition"), "inline");
    EXPECT_EQ(img.HeaderParam("X-Quillpost-Attachment", "embedded"), "yes");
    if (method == emContentID) {
      // Under emContentID the ID is the file name in angle brackets, and only one of the two
      // reference headers is set.
      EXPECT_EQ(img.HeaderValue("Content-ID"), "<bild.gif>");
      EXPECT_FALSE(img.HasHeader("Content-Location"));
    } else {
      EXPECT_EQ(img.HeaderValue("Content-Location"), "http://localhost/bild.gif");
      EXPECT_FALSE(img.HasHeader("Content-ID"));
    }
  }
}

TEST(Compose, UnnamedAttachmentsAreNumbered) {
  TMailMessage m;
  // Both attachment parts carry an empty X-Quillpost-Attachment header and no name parameter, so
  // they have no file name.
  m.ParseText(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
      "text\r\n--b\r\nContent-Type: application/x-nothing\r\nX-Quillpost-Attachment:\r\n\r\none\r\n"
      "--b\r\nContent-Type: application/x-nothing\r\nX-Quillpost-Attachment:\r\n\r\ntwo\r\n--b--\r\n",
      true);
  // After Restructure(0) the nameless parts are named file_0 and file_1 in their order, so the
  // numbering starts at 0 here.
  m.Restructure(0);
  ASSERT_EQ(m.Attachments.size(), 2u);
  EXPECT_EQ(m.Attachments[0]->AttachmentFileName(), "file_0");
  EXPECT_EQ(m.Attachments[1]->AttachmentFileName(), "file_1");
  // "_" is escaped in header words, so the name is an encoded word.
  EXPECT_EQ(m.Attachments[1]->HeaderParam("Content-Disposition", "filename"),
            "=?iso-8859-1?Q?file=5F1?=");
  // UnnamedCount counts every part that had to be numbered.
  EXPECT_EQ(m.UnnamedCount, 2);
}

TEST(Compose, ParsedTextMovesBackIntoTheMessage) {
  // No container is needed for a single text: the message itself becomes the
  // text part; the declared charset stays with the text.
  struct MoveCase {
    std::string part_type;
    std::string message_type;
  };
  // In both cases the charset, when present, is copied into the message header in quoted form.
  const MoveCase cases[] = {
      {"text/plain", "Content-Type: text/plain"},
      {"text/plain; charset=utf-8", "Content-Type: text/plain; charset=\"utf-8\""},
  };
  for (const MoveCase& c : cases) {
    TMailMessage m;
    m.ParseText("Subject: s\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\npreamble\r\n--b\r\n"
                "Content-Type: " + c.part_type + "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                "M\xC3\xBCller\r\n--b--\r\n",
                true);
    // A multipart/mixed holding one text part is collapsed: the part's headers and text move into
    // the message, and the preamble is dropped.
    m.MakeConsistent();
    EXPECT_FALSE(m.NeedsBodyBuild || m.NeedsRestructure || m.NeedsPartSearch);
    EXPECT_TRUE(m.SubParts.empty());
    EXPECT_EQ(m.PlainTextPart, &m);
    EXPECT_EQ(m.HeaderLines[static_cast<size_t>(m.HeaderIndex("Content-Type"))], c.message_type);
    // The 8bit part is encoded again as quoted-printable, so the two UTF-8 bytes are written as
    // =C3=BC.
    EXPECT_EQ(m.HeaderValue("Content-Transfer-Encoding"), "quoted-printable");
    EXPECT_EQ(m.Body, "M=C3=BCller\r\n");
    // Other top-level headers such as Subject survive the collapse.
    EXPECT_EQ(m.Subject(), "s");
  }
}

TEST(Compose, MessageIdsAreFreshPerSending) {
  TMailMessage m;
  // The argument becomes the part after "@" in the ID.
  m.SetMessageId("192.168.1.5");
  std::string first = m.HeaderValue("Message-ID");
  m.SetMessageId("192.168.1.5");
  std::string second = m.HeaderValue("Message-ID");
  // Calling again makes a new ID, so each sending gets its own.
  EXPECT_NE(first, second);
  // The ID holds 14 decimal digits, then two hex numbers with no leading zero, joined by dots,
  // then "@" and the given host.
  EXPECT_TRUE(std::regex_match(second, std::regex("<[0-9]{14}\\.[1-9A-F][0-9A-F]*\\.[1-9A-F][0-9A-F]*@192\\.168\\.1\\.5>")))
      << second;
  // No second Message-ID line is found, so the second call replaced the first line instead of
  // adding one.
  EXPECT_EQ(FindPrefixedLine(m.HeaderLines, "Message-ID:", 1), -1);
}

TEST(Compose, SendRunOrderGivesAConsistentMessage) {
  std::string dir = std::string(QUILLPOST_BUILD_DIR) + "/message-test-files/";
  ForceDirectories(dir);
  ASSERT_TRUE(WriteFileAtomic(dir + "anhang.txt", "Anhang\r\n"));
  TMailMessage m;
  // Reset clears anything left in the object before the headers are filled in sending order.
  m.Reset();
  m.SetSubject("Betreff \xFC");
  m.SetDate(EncodeDateTime(2026, 12, 8, 10, 0, 0));
  m.SetFrom("Absender", "a@example.org");
  m.ToList.Add("", "to@example.org");
  m.SetReplyTo("", "reply@example.org");
  m.CcList.Add("Kopie", "cc@example.org");
  m.SetPlainText("Text");
  EXPECT_TRUE(m.AttachFile(dir + "anhang.txt", "", false));
  // A missing file returns false and attaches nothing, so only one attachment is counted below.
  EXPECT_FALSE(m.AttachFile(dir + "fehlt.txt", "", false));
  m.MakeConsistent();
  // MakeConsistent must leave all three "needs" flags cleared.
  EXPECT_FALSE(m.NeedsBodyBuild || m.NeedsRestructure || m.NeedsPartSearch);
  EXPECT_EQ(m.Attachments.size(), 1u);

  TMailMessage back;
  back.ParseText(m.SourceText(), true);
  back.FindParts();
  EXPECT_EQ(back.Subject(), "Betreff \xFC");
  EXPECT_EQ(back.FromAddress(), "a@example.org");
  EXPECT_EQ(back.ToList.AddressAt(0), "to@example.org");
  EXPECT_EQ(back.CcList.NameAt(0), "Kopie");
  EXPECT_EQ(back.ReplyToAddress(), "reply@example.org");
  EXPECT_EQ(back.PlainTextLines, std::vector<std::string>{"Text"});
  ASSERT_EQ(back.Attachments.size(), 1u);
  // Decoded is filled only after DecodeBody runs.
  back.Attachments[0]->DecodeBody();
  EXPECT_EQ(back.Attachments[0]->Decoded, "Anhang\r\n");
  EXPECT_EQ(back.Attachments[0]->AttachmentFileName(), "anhang.txt");
}

TEST(Compose, RoundTripOfTextHtmlEmbeddedImageAndAttachments) {
  // The first line is long enough to need wrapping, and the last line ends in spaces. The parsed
  // lines must equal the typed lines, so a soft break and the trailing spaces must both be undone
  // on reading.
  const std::string text = "Hallo,\r\nGr\xFC\xDF" "e mit \x80 und einer sehr langen Zeile, die weit "
                           "\xFC" "ber zweiundsiebzig Zeichen hinausgeht und umgebrochen wird.\r\n"
                           "Leerzeichen am Ende   ";
  const std::string html = "<html><body><p>Gr\xFC\xDF" "e</p><img src=\"bild.png\"></body></html>";
  const std::string image = Bytes(5000, 1);
  const std::string first = Bytes(100000, 2);
  // 57 * 3 = 171 bytes is a multiple of 3, so its base64 ends without padding.
  const std::string second = Bytes(57 * 3, 3);
  TMailMessage m;
  m.SetPlainText(text);
  m.SetTextPart(html, m.HtmlPart, "text/html");
  m.AttachStream(image, "bild.png", true, "");
  m.AttachStream(first, "/tmp/Gro\xDF" "e Datei.pdf", false, "");
  m.AttachStream(second, "b.bin", false, "application/x-test");
  // One MakeConsistent call builds the whole nested tree from the five parts set above.
  m.MakeConsistent();

  // mixed(related(alternative(plain, html), image), first, second)
  ASSERT_EQ(m.ContentType(), "multipart/mixed");
  ASSERT_EQ(m.SubParts.size(), 3u);
  TMailPart& related = *m.SubParts[0];
  EXPECT_EQ(related.ContentType(), "multipart/related");
  ASSERT_EQ(related.SubParts.size(), 2u);
  EXPECT_EQ(related.SubParts[0]->ContentType(), "multipart/alternative");
  EXPECT_EQ(related.SubParts[1]->ContentType(), "image/png");
  EXPECT_EQ(related.SubParts[0]->SubParts[0]->ContentType(), "text/plain");
  EXPECT_EQ(related.SubParts[0]->SubParts[1]->ContentType(), "text/html");

  TMailMessage back;
  back.ParseText(m.SourceText(), true);
  back.FindParts();
  std::vector<std::string> text_lines;
  size_t pos = 0;
  std::string_view line;
  while (NextTextLine(text, pos, line)) text_lines.emplace_back(line);
  EXPECT_EQ(back.PlainTextLines, text_lines);
  EXPECT_EQ(back.HtmlTextLines, std::vector<std::string>{html});
  ASSERT_EQ(back.Attachments.size(), 3u);
  const std::pair<std::string, std::string> files[] = {
      {"bild.png", image}, {"Gro\xDF" "e Datei.pdf", first}, {"b.bin", second}};
  for (size_t i = 0; i < 3; ++i) {
    TMailPart* a = back.Attachments[i];
    a->DecodeBody();
    EXPECT_EQ(a->AttachmentFileName(), files[i].first);
    EXPECT_TRUE(a->Decoded == files[i].second) << files[i].first;
    // Of the three, only the image was attached as embedded.
    EXPECT_EQ(a->IsEmbedded, i == 0);
  }
  // The type given explicitly to AttachStream survives the round trip.
  EXPECT_EQ(back.Attachments[2]->ContentType(), "application/x-test");
}

TEST(Compose, ForwardingAParsedMessageKeepsItsContent) {
  TMailMessage m;
  ASSERT_TRUE(m.LoadFromFile(DataFile("related-inline-image.eml")));
  m.FindParts();
  // The HTML lines and decoded attachment bytes are saved before the message is changed, so they
  // can be compared after rebuilding.
  std::vector<std::string> html = m.HtmlTextLines;
  std::vector<std::string> bytes;
  for (TMailPart* a : m.Attachments) {
    a->DecodeBody();
    bytes.push_back(a->Decoded);
  }
  // Adding a plain text to a parsed message that already has HTML and attachments forces a rebuild
  // through MakeConsistent.
  m.SetPlainText("Weitergeleitet");
  m.MakeConsistent();
  TMailMessage back;
  back.ParseText(m.SourceText(), true);
  back.FindParts();
  EXPECT_EQ(back.PlainTextLines, std::vector<std::string>{"Weitergeleitet"});
  EXPECT_EQ(back.HtmlTextLines, html);
  ASSERT_EQ(back.Attachments.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    back.Attachments[i]->DecodeBody();
    EXPECT_EQ(back.Attachments[i]->Decoded, bytes[i]);
  }
  // The inline image stays embedded and the second attachment stays a plain attachment.
  EXPECT_TRUE(back.Attachments[0]->IsEmbedded);
  EXPECT_FALSE(back.Attachments[1]->IsEmbedded);
}

}  // namespace
}  // namespace quill
