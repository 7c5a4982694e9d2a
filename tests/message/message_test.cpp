// Message model and parser: the corpus of test messages, header access,
// recipients, part search, decoding and file names.
#include <gtest/gtest.h>

#include "message/mailmessage.h"
#include "message/sha256.h"
#include "platform/files.h"

namespace quill {
namespace {

// Builds the path of a stored test message in the "message" subdirectory of the data directory
// given by QUILLPOST_TEST_DATA.
std::string DataFile(const std::string& name) {
  return std::string(QUILLPOST_TEST_DATA) + "/message/" + name;
}

// Joins the lines with "\n" and adds no "\n" after the last one, so an empty vector gives "" and
// one line gives itself.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (size_t i = 0; i < lines.size(); ++i) s += (i ? "\n" : "") + lines[i];
  return s;
}

// Expected facts about one attachment, in the order of the Attachments list.
struct AttachmentExpect {
  std::string name;
  bool embedded;
  std::string decoded;  // compared when not empty
};

// Expected result of loading one file from the corpus and running FindParts on it.
struct CorpusCase {
  std::string file;
  std::string plain;  // the plain text lines joined with "\n"
  std::string html_contains;
  std::vector<AttachmentExpect> attachments;
};

TEST(Parser, Corpus) {
  std::string all_bytes;
  // All 256 byte values in ascending order, NUL included, so every value must decode back exactly.
  for (int i = 0; i < 256; ++i) all_bytes += static_cast<char>(i);
  std::string ten_lines;
  // Ten identical lines, each ending in CR LF, as the first uuencoded file decodes.
  for (int i = 0; i < 10; ++i) ten_lines += "erste Datei\r\n";
  const CorpusCase cases[] = {
      {"alternative.eml",
       "Gr\xFC\xDF" "e aus M\xFCnchen \x80\nZweite Zeile, etwas l\xE4nger als die erste, damit sie "
       "weich umgebrochen wird.",
       "<p>Gr\xFC\xDF" "e aus M\xFCnchen \x80</p>",
       {}},
      {"related-inline-image.eml", "", "<p>Sch\xF6nes Bild: <img src=\"cid:dot@example\"></p>",
       {{"_dot@example_.gif", true, ""}, {"Rechnung.pdf", false, "%PDF-1.4\n%\xC7\xEC\x8F\xA2\n"}}},
      {"uuencoded.eml", "Hallo, anbei zwei Dateien.\n\n\nGruss, der Absender",
       "",
       {{"eins.txt", false, ten_lines}, {"zwei.bin", false, all_bytes}}},
      {"missing-closing-boundary.eml", "Der Text.", "",
       {{"daten.bin", false, std::string("\0\1\2\3\4\5\6\7\x08\x09", 10)}}},
      {"folded-encoded-headers.eml", "Hallo Welt!", "", {}},
      {"mixed-second-text.eml", "Haupttext", "", {{"notiz.txt", false, "Notiz"}}},
      {"pdf-only.eml", "", "", {{"doc.pdf", false, "%PDF-1.4\n"}}},
  };
  for (const CorpusCase& c : cases) {
    SCOPED_TRACE(c.file);
    TMailMessage m;
    // ASSERT ends this test at a file that cannot be loaded, so later cases are not run on an
    // empty message.
    ASSERT_TRUE(m.LoadFromFile(DataFile(c.file)));
    m.FindParts();
    EXPECT_EQ(Joined(m.PlainTextLines), c.plain);
    // An empty expectation means there must be no HTML lines at all, not merely any content.
    if (c.html_contains.empty())
      EXPECT_TRUE(m.HtmlTextLines.empty());
    else
      EXPECT_NE(Joined(m.HtmlTextLines).find(c.html_contains), std::string::npos)
          << Joined(m.HtmlTextLines);
    // The count is asserted first because the loop below indexes both lists by the same i.
    ASSERT_EQ(m.Attachments.size(), c.attachments.size());
    for (size_t i = 0; i < c.attachments.size(); ++i) {
      TMailPart* a = m.Attachments[i];
      EXPECT_EQ(a->AttachmentFileName(), c.attachments[i].name);
      EXPECT_EQ(a->IsEmbedded, c.attachments[i].embedded);
      // DecodeBody fills Decoded; an empty expected value leaves the content unchecked and tests
      // only name and embedding.
      a->DecodeBody();
      if (!c.attachments[i].decoded.empty()) {
        EXPECT_EQ(a->Decoded, c.attachments[i].decoded);
      }
    }
  }
}

// What a user sees of a message: sender, subject, a piece of the text, the
// attachments by name and content.
struct FileFacts {
  // The file name AttachmentFileName must return.
  std::string name;
  // SHA-256 of the decoded bytes in hex, so large content can be compared by a short string.
  std::string sha256;
};
struct MessageFacts {
  std::string file;
  std::string from_name;
  std::string from_address;
  std::string subject;
  std::string plain_contains;  // "" when the message has no plain text
  std::string html_contains;   // "" when it has no HTML text
  std::vector<FileFacts> attachments;
};

// Loads dir plus the file name below the message data directory and runs FindParts. It then
// compares sender, subject, the plain and HTML texts, and each attachment's name and decoded bytes
// by their SHA-256.
void CheckFacts(const std::string& dir, const MessageFacts& c) {
  SCOPED_TRACE(c.file);
  TMailMessage m;
  ASSERT_TRUE(m.LoadFromFile(DataFile(dir + c.file)));
  m.FindParts();
  EXPECT_EQ(m.FromName(), c.from_name);
  EXPECT_EQ(m.FromAddress(), c.from_address);
  EXPECT_EQ(m.Subject(), c.subject);
  const std::string plain = Joined(m.PlainTextLines);
  // An empty expectation requires the joined text to be empty, not just to contain "".
  if (c.plain_contains.empty())
    EXPECT_EQ(plain, "");
  else
    EXPECT_NE(plain.find(c.plain_contains), std::string::npos) << plain;
  const std::string html = Joined(m.HtmlTextLines);
  if (c.html_contains.empty())
    EXPECT_EQ(html, "");
  else
    EXPECT_NE(html.find(c.html_contains), std::string::npos) << html;
  // A failed ASSERT returns from this helper, so the loop never indexes past the end of
  // Attachments.
  ASSERT_EQ(m.Attachments.size(), c.attachments.size());
  for (size_t i = 0; i < c.attachments.size(); ++i) {
    TMailPart* a = m.Attachments[i];
    a->DecodeBody();
    EXPECT_EQ(a->AttachmentFileName(), c.attachments[i].name) << i;
    EXPECT_EQ(Sha256Hex(a->Decoded), c.attachments[i].sha256) << c.attachments[i].name;
  }
}

// One small written message per fault that real mail showed.
TEST(Parser, FaultsSeenInRealMail) {
  // Each case is one small file for one fault; the hashes are of the expected decoded attachment
  // bytes.
  const MessageFacts cases[] = {
      // The text of a bounce report and of signed mail is the text, not an
      // attachment; the report's other parts are attachments.
      {"report-text-hidden.eml", "Mail Delivery System", "MAILER-DAEMON@mx.example.net",
       "Undelivered Mail Returned to Sender", "could not\nbe delivered", "",
       {{"message_delivery-status", "c3ac7bb5d08d30156c357cc538dcf08a81b67694740c31451b3a47a93388599f"}, {"message_rfc822.eml", "d47e00e7e556ba410db145c35813d76d641cce513b8bbff20a2baa367457149d"}}},
      {"signed-text-hidden.eml", "Bert", "bert@example.org", "Signiert",
       "Gr\xFC\xDF" "e aus Bremen", "", {{"signature.asc", "fc0e109fd8fe4819ad965e10fdb9c8664f60040bf824666c91c5ae786e7ca529"}}},
      // The list wraps the sender's mixed in another to add its footer.
      {"list-footer-nested-mixed.eml", "Carla", "carla@example.org", "[liste] Protokoll",
       "Anbei das Protokoll.", "", {{"protokoll.pdf", "aa159efb3488421fe3429c7a4619cae5840eed12bafa58da6f2a4d474768e896"}, {"text_plain.txt", "23994a41ef87d1fd3dd1b5fc4370f6494f9fb398645245445aae97271cf104dd"}}},
      {"part-without-content-type.eml", "", "d@example.org", "Ohne Typ", "Text ohne Kopf.", "",
       {{"daten.bin", "3608bca1e44ea6c4d268eb6db02260269892c0b42b86bbf1e77a6fa16c3c9282"}}},
      {"delimiters-never-found.eml", "", "e@example.org", "Grenze fehlt",
       "Der Absender hat die Teile vergessen.\nZweite Zeile.", "", {}},
      {"base64-group-split-across-lines.eml", "", "f@example.org", "Anhang", "Siehe Anhang.", "",
       {{"bytes.bin", "f3a25aa93aa2fbba28d79260535bbd6a5eb0fc1c24a8b0f04e12b484c1dfe363"}}},
      {"qp-lowercase-and-stray-equals.eml", "", "g@example.org", "QP",
       "Gr\xFC\xDF" "e, siehe https://example.com/?ref=od_aui&x=1\nSumme = 5 und weiter", "", {}},
      {"inner-boundary-prefix.eml", "", "h@example.org", "Grenzen", "Nur Text.",
       "<p>Nur Text.</p>", {{"anhang.txt", "9e313cd30ea1dd1ddf96eb6640debd6148d23d0d7d17cc6c22d191d5816485c6"}}},
      {"header-without-blank-line.eml", "", "i@example.org", "Kein Leerzeichen",
       "Erste Zeile des Textes.\nZweite Zeile.", "", {}},
      {"rfc2231-filename.eml", "", "j@example.org", "Rechnung", "Die Rechnung.", "",
       {{"Rechnung M\xE4rz.pdf", "e5c62df5dab5c87b6a015ef3d43597074d1eec433b15f51aec63b8582d0e4ab4"}, {"\xDC" "bersicht Teil zwei.txt", "7343841e724e89445740d5ffded9127143fba53fc8a29bedb09d0e1f945d81b7"}}},
      {"raw-utf8-headers.eml", "J\xFCrgen Wei\xDF", "juergen@example.org",
       "Gr\xFC\xDF" "e aus K\xF6ln \x96 bis bald", "Hallo Zo\xEB", "", {}},
      {"raw-latin1-headers.eml", "J\xFCrgen", "juergen@example.org", "Gr\xFC\xDF" "e", "Hallo", "",
       {}},
      {"from-several-mailboxes.eml", "", "anna@example.org", "Zwei Absender", "Text", "", {}},
      {"quoted-local-part.eml", "", "\"System Administrator\"@example.com", "Wartung", "Text", "",
       {}},
  };
  // These files lie directly in the message data directory, so the subdirectory is empty.
  for (const MessageFacts& c : cases) CheckFacts("", c);
}

// Real messages written by other programs (tests/data/message/real/, source
// in SOURCE there). Python's email package reads the same sender, subject and
// text, and the same bytes for every named binary attachment (the GIF, JPEG
// and RISC OS files); for unencoded text attachments it differs only in
// giving LF where the file has CR LF. Unnamed parts are named by their type,
// "unknown" without one, as the program always named them.
TEST(Parser, RealMailCorpus) {
  // Parts without a file name are named from their type, such as "text_plain.txt" or
  // "message_rfc822.eml", and "unknown" when there is no type.
  const MessageFacts cases[] = {
      // A digest in a list mail: the list's text, the messages as attachments.
      {"msg_02.eml", "", "ppp-request@zzz.org", "Ppp digest, Vol 1 #2 - 5 msgs",
       "Send Ppp mailing list submissions to", "",
       {{"text_plain.txt", "d89dd4bf39c41b14466ba2a28a09c7e0bcb7dfceefe8be390795f3d25a1fb125"},
        {"unknown", "a6d8fdbb910cce80c3f01cc549fb3cc0dc41c82b2aa589057949e04343ef6510"},
        {"unknown", "ca03eec3a0d948b2f19ad659e3380f4bd297ad379c532c71b400e1f254210520"},
        {"unknown", "207c369f2e4362537a9d8df5cf57a9e8d5b23d3a7b7d31c04ec3f8f1d1fe11f0"},
        {"unknown", "43e50f16d65bab9d4faaadbd60491590203f038ca31a4fcda7543c74fcbd63e1"},
        {"unknown", "dc039f6dab08994dda2db3f4a1a0ae6a080e115ad250ca0390f8834ca9411e13"},
        {"text_plain.txt", "085ca60937b4d94be2c0f382a3dae9243072eb7c2d119c942572e47e3bf9167e"}}},
      // A report whose second part has no header at all.
      {"msg_05.eml", "", "foo", "bar", "Yadda yadda yadda", "",
       {{"unknown", "cac492a24f59e79a476e210517a1d77f7dcd685bf2507f20ddc8c04cebea6a05"},
        {"message_rfc822.eml", "6d37a695209f18fe7e1a52c35b6ffc843fbcf53b79ead3906896e0509073542c"}}},
      {"msg_07.eml", "Barry", "barry@digicool.com", "Here is your dingus fish",
       "This is the dingus fish.", "",
       {{"dingusfish.gif", "354288075c6cd6c6a99180ef60b99f599b4e3d6c28bd67c29adc736079e52a84"}}},
      // A mixed nested in a mixed.
      {"msg_13.eml", "Barry", "barry@digicool.com", "Here is your dingus fish", "A text/plain part",
       "",
       {{"text_plain.txt", "bd5ca08e5251aa50c26e59113ea764c0225db4b031b707b8a85f726ea6185ab8"},
        {"dingusfish.gif", "354288075c6cd6c6a99180ef60b99f599b4e3d6c28bd67c29adc736079e52a84"}}},
      // The inner alternative reuses the outer boundary.
      {"msg_15.eml", "", "xx@xx.dk", "XX", "Some removed test.", "<TITLE>Some removed HTML</TITLE>",
       {{"unknown", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"xx.gif", "77e630bbf3cced6952c2beb1523cc3d7c9a3384bbacf6906d58e079be2af1a04"}}},
      {"msg_16.eml", "Internet Mail Delivery", "postmaster@ucla.edu",
       "Delivery Notification: Delivery has failed",
       "This report relates to a message you sent with the following header fields", "",
       {{"message_DELIVERY-STATUS", "fde9c2f224c80ac84378b4192c80760947e52ad2d192d90594adb24dca6dba32"},
        {"MESSAGE_RFC822.eml", "399e42ca77da3546e8e597133f9d38ddffc95d9fdceac3bb73d61c68f1f03f48"}}},
      {"msg_22.eml", "", "b@example.com", "", "Text text text.", "",
       {{"wibble.JPG", "baecbdd4d0c74b5fe8fa6109c994897636b073116883d0d352b6a1708e21503f"},
        {"wibble2.JPG", "59f34e3ef1cefd3f63d160986695501ac2b68b5792f96d4bd2640a4e63ab5fad"},
        {"text_plain.txt", "b657fcd9de6925ab1bd07fa2f10b946f7273f93a14a136b88d629e3203825352"}}},
      {"msg_26.eml", "Father Time", "father.time@xcar.wooster.local", "IMAP file test",
       "Simple email with attachment.", "",
       {{"clock.bmp,69c", "f1b36bdbda075cf92ac9d12a486c4c8f816eca385f190f733fb23213497cef04"}}},
      {"msg_33.eml", "Anne Person", "aperson@example.com", "Re: Limiting Perl CPU Utilization...",
       "part 1", "",
       {{"text_plain.txt", "541aee66db01529df256a4787e373c4c1b955ad0dfd0366050ce8b299f188a59"}}},
      // No empty line between header and body.
      {"msg_35.eml", "", "aperson@dom.ain", "here's something interesting",
       "counter to RFC 2822, there's no separating newline here", "", {}},
      {"msg_43.eml", "MAILER DAEMON", "", "Banned file: auto__mail.python.bat in mail from you",
       "BANNED FILENAME ALERT", "",
       {{"message_delivery-status", "b1ae293a3a6748d7928fcc95655e217b52d97b532dd79aeb7213e2b5923d06da"},
        {"text_rfc822-headers", "ed4fd6da99fcf00100b7a4a099f9eb343548ce253379bfa98c74fb23f4a20c67"}}},
      {"msg_45.eml", "", "foo@bar.baz", "test", "This is the signed contents.", "",
       {{"signature.asc", "0176d3615803d6b124095320f1096a90f28f661d6e11c64bc695e35c5184b594"}}},
  };
  // These files come from the python3.11-email subdirectory of the real corpus.
  for (const MessageFacts& c : cases) CheckFacts("real/python3.11-email/", c);
}

TEST(Parser, HeaderFieldsOfTheCorpus) {
  TMailMessage m;
  ASSERT_TRUE(m.LoadFromFile(DataFile("alternative.eml")));
  EXPECT_EQ(m.FromName(), "J\xFCrgen M\xFCller");
  EXPECT_EQ(m.FromAddress(), "juergen@example.org");
  EXPECT_EQ(m.Subject(), "Gr\xFC\xDF" "e aus M\xFCnchen");
  // FormatDateText gives day.month.year then hours:minutes, two digits each except the four-digit
  // year.
  EXPECT_EQ(FormatDateText(m.Date()), "08.12.2026 01:39");
  // Two To recipients are read, each with its name and address apart.
  ASSERT_EQ(m.ToList.Count(), 2);
  EXPECT_EQ(m.ToList.NameAt(0), "Anna Schmidt");
  EXPECT_EQ(m.ToList.AddressAt(1), "bob@example.org");
  EXPECT_EQ(m.ToList.NameAt(1), "Bob");

  TMailMessage f;
  ASSERT_TRUE(f.LoadFromFile(DataFile("folded-encoded-headers.eml")));
  // Folded with a tab: one line, one space at the join; ";" is part of a subject.
  EXPECT_EQ(f.Subject(), "Gr\xFC\xDF" "e und mehr; mit Semikolon");
  EXPECT_EQ(f.FromName(), "Meier, Hans");
  // HeaderValue returns the value as written, without changing its case.
  EXPECT_EQ(f.HeaderValue("Content-Transfer-Encoding"), "BASE64");
  ASSERT_EQ(f.ToList.Count(), 3);
  EXPECT_EQ(f.ToList.NameAt(0), "J\xFCrgen");
  // A ";" inside a quoted name separates nothing; the name keeps it.
  EXPECT_EQ(f.ToList.NameAt(1), "Doe; Jane");
  EXPECT_EQ(f.ToList.AddressAt(2), "third@example.org");
  // A Cc line gives its own list, apart from To.
  EXPECT_EQ(f.CcList.Count(), 1);
  EXPECT_EQ(f.CcList.AddressAt(0), "cc@example.org");
  // The second file's date is read as well, through the same FormatDateText.
  EXPECT_EQ(FormatDateText(f.Date()), "15.07.2024 14:00");
}

TEST(Parser, StructureRules) {
  // Each case gives the text to parse, the expected number of top-level sub-parts, the joined
  // plain text and the attachment count.
  struct StructCase {
    const char* name;
    std::string text;
    size_t subparts;
    std::string plain;
    size_t attachments;
  };
  const StructCase cases[] = {
      {"no content type: the body is the text", "Subject: x\r\n\r\nline 1\r\nline 2\r\n", 0,
       "line 1\nline 2", 0},
      {"epilogue after the closing delimiter is ignored",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\npre\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b--\r\nepi\r\n",
       1, "one", 0},
      {"an empty part between delimiters is skipped",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b--\r\n", 1,
       "one", 0},
      {"multipart without boundary is one part, shown as its text",
       "Content-Type: multipart/mixed\r\n\r\n--\r\nx\r\n", 0, "--\nx", 0},
      {"a line that only begins with the delimiter is text",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\none\r\n--bc\r\ntwo\r\n--b \t\r\n"
       "Content-Type: application/pdf\r\n\r\nx\r\n--b--  \r\n",
       2, "one\n--bc\ntwo", 1},
      {"a header without its empty line ends at the first body line",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n"
       "X-Obsolete : a field\r\nnot a field: the text\r\n--b--\r\n",
       1, "not a field: the text", 0},
      {"message/rfc822 parts are leaves",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\ntext\r\n--b\r\n"
       "Content-Type: message/rfc822\r\n\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n"
       "--c\r\n\r\ninner\r\n--c--\r\n--b--\r\n",
       2, "text", 1},
      {"a missing closing delimiter keeps the last part",
       "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\none\r\n--b\r\n"
       "Content-Type: application/pdf\r\n\r\nlast", 2, "one", 1},
  };
  for (const StructCase& c : cases) {
    SCOPED_TRACE(c.name);
    TMailMessage m;
    m.ParseText(c.text, true);
    // ParseText sets all three "needs" flags, whatever the structure of the text.
    EXPECT_TRUE(m.NeedsBodyBuild && m.NeedsRestructure && m.NeedsPartSearch);
    m.FindParts();
    // FindParts clears NeedsPartSearch, so a second call would not search again.
    EXPECT_FALSE(m.NeedsPartSearch);
    // Skipped empty parts, the epilogue and lines that only begin with the boundary do not add
    // sub-parts.
    EXPECT_EQ(m.SubParts.size(), c.subparts);
    EXPECT_EQ(Joined(m.PlainTextLines), c.plain);
    EXPECT_EQ(m.Attachments.size(), c.attachments);
  }
}

TEST(Parser, PartTextsAreExactRanges) {
  TMailMessage m;
  m.ParseText(
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\npre 1\r\npre 2\r\n--b\r\n"
      "content-type: application/octet-stream\r\n\r\n\r\nbytes \r\n\r\n--b--\r\n",
      true);
  // The preamble before the first delimiter becomes the top-level Body, with its line ends kept.
  EXPECT_EQ(m.Body, "pre 1\r\npre 2\r\n");
  ASSERT_EQ(m.SubParts.size(), 1u);
  TMailPart& p = *m.SubParts[0];
  // The header name is stored as "Content-Type" although written in lower case, and the empty
  // separator line is not kept.
  EXPECT_EQ(p.HeaderLines, std::vector<std::string>{"Content-Type: application/octet-stream"});
  // Everything up to the CR LF that belongs to the next delimiter.
  EXPECT_EQ(p.Body, "\r\nbytes \r\n");
  // Each parsed part records the boundary that delimited it, its parent part and the message that
  // owns it.
  EXPECT_EQ(p.ParentBoundary, "b");
  EXPECT_EQ(p.ParentPart, &m);
  EXPECT_EQ(p.OwnerMessage, &m);
}

TEST(Parser, DeepNestingIsBounded) {
  // Each of 5000 levels opens a multipart with its own boundary, and only the innermost text is
  // real content.
  std::string text;
  for (int i = 0; i < 5000; ++i)
    text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" +
            std::to_string(i) + "\r\n";
  text += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  TMailMessage m;
  m.ParseText(text, true);
  m.FindParts();
  int depth = 0;
  // The loop follows the first sub-part down until a part has none, counting the levels.
  for (TMailPart* p = &m; !p->SubParts.empty(); p = p->SubParts[0].get()) ++depth;
  // However deep the input, the parsed tree goes no deeper than 40 levels.
  EXPECT_LE(depth, 40);
}

TEST(Parser, ProgressIsReportedPerLine) {
  TMailMessage m;
  std::vector<std::pair<int64_t, int64_t>> calls;
  // The callback receives the sender and the pair (total, current), both in bytes.
  m.OnProgress = [&](void* sender, int64_t total, int64_t current) {
    EXPECT_EQ(sender, &m);
    calls.emplace_back(total, current);
  };
  // The text is 13 bytes long, and its lines begin at offsets 0, 6, 8 and 12.
  std::string text = "A: 1\r\n\r\nxy\r\nz";
  m.ParseText(text, true);
  // Total is always 13. The currents 1, 7, 9 and 13 are one past each line start, between a first
  // call at 0 and a final call at 13.
  std::vector<std::pair<int64_t, int64_t>> expect = {{13, 0}, {13, 1}, {13, 7}, {13, 9}, {13, 13},
                                                     {13, 13}};
  EXPECT_EQ(calls, expect);
}

TEST(Parser, UuencodedBlocks) {
  TMailMessage m;
  ASSERT_TRUE(m.LoadFromFile(DataFile("uuencoded.eml")));
  // Loading alone already splits the uuencoded blocks into sub-parts, without FindParts.
  EXPECT_EQ(m.ContentType(), "multipart/mixed");
  ASSERT_EQ(m.SubParts.size(), 3u);
  TMailPart& text = *m.SubParts[0];
  // The text around the blocks becomes its own part, encoded as quoted-printable with charset
  // iso-8859-1.
  EXPECT_EQ(text.HeaderValue("Content-Transfer-Encoding"), "quoted-printable");
  EXPECT_EQ(text.HeaderParam("Content-Type", "charset"), "iso-8859-1");
  TMailPart& file = *m.SubParts[1];
  EXPECT_EQ(file.ContentType(), "text/plain");
  EXPECT_EQ(file.HeaderValue("Content-Disposition"), "attachment");
  // The attachment header naming the uuencoded file is the last header line of the part.
  EXPECT_EQ(file.HeaderLines.back(), "X-Quillpost-Attachment: \"eins.txt\"; embedded=no");
  // The uuencoded data is held as base64 in Body, encoded from the bytes in Decoded.
  EXPECT_EQ(file.Body, Base64EncodeStream(file.Decoded));
  EXPECT_EQ(m.SubParts[2]->ContentType(), "application/octet-stream");

  // A block cut off before its "end" line still keeps what arrived.
  TMailMessage cut;
  // The block has a "begin" line and one data line but no "end" line.
  cut.ParseText("Subject: x\r\n\r\nbegin 644 a.bin\r\n#86)C\r\n", true);
  cut.FindParts();
  ASSERT_EQ(cut.Attachments.size(), 1u);
  // The bytes that arrived before the cut are still decoded.
  EXPECT_EQ(cut.Attachments[0]->Decoded, "abc");
}

TEST(Parts, HeaderAccess) {
  // A part made with no owner, used here only for header access.
  TMailPart p(nullptr);
  p.HeaderLines = {"Subject: a; b", "Content-Type: text/plain; charset=\"utf-8\"",
                   "X-Q: 'quoted'", "X-Short: ''"};
  // Header names match without regard to case, and the value ends before the first ";".
  EXPECT_EQ(p.HeaderValue("subject"), "a");
  EXPECT_EQ(p.HeaderValue("X-Q"), "quoted");
  // Single quotes are removed around "quoted", but a value that is only the two quote marks is
  // kept as it stands.
  EXPECT_EQ(p.HeaderValue("X-Short"), "''");
  EXPECT_EQ(p.HeaderValue("Missing"), "");
  // Parameter names also match without regard to case, and the surrounding double quotes are
  // removed.
  EXPECT_EQ(p.HeaderParam("content-type", "Charset"), "utf-8");
  EXPECT_TRUE(p.HasHeaderParam("Content-Type", "charset"));
  EXPECT_FALSE(p.HasHeaderParam("Content-Type", "name"));
  p.SetHeaderValue("Subject", "c");
  // SetHeaderValue replaces only the value and keeps the parameters after it.
  EXPECT_EQ(p.HeaderLines[0], "Subject: c; b");
  p.SetHeaderValue("X-New", "v");
  // A header that does not exist is appended as a new last line.
  EXPECT_EQ(p.HeaderLines.back(), "X-New: v");
  p.SetHeaderParam("X-Other", "p", "1");
  // SetHeaderParam on a missing header creates it with an empty value before the parameter.
  EXPECT_EQ(p.HeaderLines.back(), "X-Other:; p=1");
  p.SetHeaderValue("X-Other", "w");
  EXPECT_EQ(p.HeaderLines.back(), "X-Other: w; p=1");
  // Setting an empty value removes the header line.
  p.SetHeaderValue("subject", "");
  EXPECT_FALSE(p.HasHeader("Subject"));
  // A part without owner ignores parsing.
  p.ParseText("A: b\r\n\r\nc", true);
  EXPECT_FALSE(p.HeaderLines.empty());
}

TEST(Parts, AttachmentFileNames) {
  struct NameCase {
    std::vector<std::string> header;
    std::string name;
  };
  // A name parameter is used when present, and X-Quillpost-Attachment wins over it. "/" becomes
  // "_", as do the angle brackets of Content-ID and the ":" and "/" of Content-Location. An
  // extension comes from the type, and "unknown" is used when nothing is known.
  const NameCase cases[] = {
      {{"Content-Type: image/gif"}, "image_gif.gif"},
      {{"Content-Type: application/pdf; name=\"=?utf-8?Q?R=C3=A4tsel?=\""}, "R\xE4tsel.pdf"},
      {{"Content-Disposition: attachment; filename=\"a/b.txt\""}, "a_b.txt"},
      {{"Content-Type: text/plain; name=x.txt", "X-Quillpost-Attachment: \"y.doc\"; embedded=no"},
       "y.doc"},
      {{"Content-ID: <img1@host>"}, "_img1@host_"},
      {{"Content-Type: image/png", "Content-Location: http://x/pic"}, "http___x_pic.png"},
      {{}, "unknown"},
  };
  for (const NameCase& c : cases) {
    // Each case gets a fresh part without owner, holding only the given header lines.
    TMailPart p(nullptr);
    p.HeaderLines = c.header;
    EXPECT_EQ(p.AttachmentFileName(), c.name);
  }
}

TEST(Parts, DecodeAndEncodeBodies) {
  struct DecodeCase {
    std::string cte;
    std::string body;
    std::string decoded;
  };
  // A quoted-printable soft break joins the lines, and the NUL ends the quoted-printable input.
  // Base64 skips spaces, tabs and line breaks, even inside a group. An unknown or missing encoding
  // is copied unchanged.
  const DecodeCase cases[] = {
      {"quoted-printable", "a=3Db=\r\nc\r\n", "a=bc\r\n"},
      {"Quoted-Printable", std::string("x=41\0=42", 8), "xA"},
      {"base64", " QUJD \r\nREVG\r\nRw\r\n", "ABCDEF"},
      {"base64", "QU\r\nJD RE\r\n\tVGRw==\r\n", "ABCDEFG"},  // groups across lines
      {"x-uuencode", "begin 644 a\r\n#86)C\r\nend\r\n", "abc"},
      {"8bit", "raw \xFC\r\n", "raw \xFC\r\n"},
      {"", "raw", "raw"},
  };
  for (const DecodeCase& c : cases) {
    TMailMessage m;
    // With an empty encoding, no Content-Transfer-Encoding header is set.
    if (!c.cte.empty()) m.SetHeaderValue("Content-Transfer-Encoding", c.cte);
    m.Body = c.body;
    // DecodeBody reports success for every case here, the raw copies included.
    EXPECT_TRUE(m.DecodeBody());
    EXPECT_EQ(m.Decoded, c.decoded) << c.cte;
    if (c.cte == "x-uuencode") {
      EXPECT_EQ(m.HeaderValue("Content-Transfer-Encoding"), "base64");
      // Decoding uuencode also converts the part: the header becomes base64 and Body holds the
      // base64 of the decoded bytes.
      EXPECT_EQ(m.Body, "YWJj\r\n");
    }
  }
  TMailMessage m;
  m.Decoded = "a\xFC";
  // EncodeBody writes Body from Decoded and sets the matching Content-Transfer-Encoding header.
  m.EncodeBody(etQuotedPrintable);
  EXPECT_EQ(m.Body, "a=FC\r\n");
  EXPECT_EQ(m.HeaderValue("Content-Transfer-Encoding"), "quoted-printable");
  m.EncodeBody(etBase64);
  EXPECT_EQ(m.Body, "Yfw=\r\n");
  // With etNoEncoding, Body is the raw bytes, no CR LF is added and the header is removed.
  m.EncodeBody(etNoEncoding);
  EXPECT_EQ(m.Body, "a\xFC");
  EXPECT_FALSE(m.HasHeader("Content-Transfer-Encoding"));
  // Encoding never changes Decoded.
  EXPECT_EQ(m.Decoded, "a\xFC");
}

TEST(Parts, TextIsConvertedButAttachmentBytesAreNot) {
  TMailMessage m;
  m.ParseText(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\nM\xC3\xBCller\r\n--b\r\n"
      "Content-Type: text/plain; charset=utf-8; name=a.txt\r\n\r\nM\xC3\xBCller\r\n--b--\r\n",
      true);
  m.FindParts();
  // The text lines are converted from the declared utf-8, so the two-byte sequence becomes one
  // byte, while the text part's Decoded keeps the raw bytes.
  EXPECT_EQ(Joined(m.PlainTextLines), "M\xFCller");
  EXPECT_EQ(m.PlainTextPart->Decoded, "M\xC3\xBCller");
  ASSERT_EQ(m.Attachments.size(), 1u);
  m.Attachments[0]->DecodeBody();
  // A named part is an attachment, and its decoded bytes are not converted.
  EXPECT_EQ(m.Attachments[0]->Decoded, "M\xC3\xBCller");

  // An HTML body without a charset parameter uses its meta declaration.
  TMailMessage h;
  // The text/html header has no charset, so the meta tag in the HTML decides the conversion.
  h.ParseText("Content-Type: text/html\r\n\r\n<meta charset=\"utf-8\"><p>\xE2\x82\xAC</p>", true);
  h.FindParts();
  EXPECT_EQ(Joined(h.HtmlTextLines), "<meta charset=\"utf-8\"><p>\x80</p>");
}

TEST(Parts, PartSearchRules) {
  // alternative: both texts, no attachments; a second plain text in mixed is
  // an attachment; a single application/pdf message is its own attachment.
  TMailMessage m;
  ASSERT_TRUE(m.LoadFromFile(DataFile("alternative.eml")));
  m.FindParts();
  EXPECT_NE(m.PlainTextPart, nullptr);
  EXPECT_NE(m.HtmlPart, nullptr);
  // When the message itself is multipart/alternative, AlternativePart points at the message.
  EXPECT_EQ(m.AlternativePart, &m);
  EXPECT_TRUE(m.Attachments.empty());

  TMailMessage pdf;
  ASSERT_TRUE(pdf.LoadFromFile(DataFile("pdf-only.eml")));
  pdf.FindParts();
  ASSERT_EQ(pdf.Attachments.size(), 1u);
  // A message whose only content is a PDF lists itself as its one attachment, not embedded.
  EXPECT_EQ(pdf.Attachments[0], &pdf);
  EXPECT_FALSE(pdf.IsEmbedded);

  // FindParts runs only when asked for by the flag.
  pdf.Attachments.clear();
  // The first FindParts cleared NeedsPartSearch, so this call leaves the emptied list as it is.
  pdf.FindParts();
  EXPECT_TRUE(pdf.Attachments.empty());
}

TEST(Recipients, Derivation) {
  struct RecCase {
    std::string line;
    std::vector<std::pair<std::string, std::string>> entries;
  };
  // The cases cover names before "<address>" and in a trailing comment, "," and ";" as separators,
  // and an encoded-word name. Empty entries are skipped, and a quoted local part stays whole as
  // the address.
  const RecCase cases[] = {
      {"To: a@x", {{"", "a@x"}}},
      {"To: Name <a@x>", {{"Name", "a@x"}}},
      {"To: \"Last, First\" <a@x>, b@x", {{"Last, First", "a@x"}, {"", "b@x"}}},
      {"To: a@x (Name), <b@x>", {{"Name", "a@x"}, {"", "b@x"}}},
      {"To: a@x; b@x", {{"", "a@x"}, {"", "b@x"}}},
      {"To: =?iso-8859-1?Q?J=FCrgen?= <j@x>", {{"J\xFCrgen", "j@x"}}},
      {"To: a@x, , ", {{"", "a@x"}}},
      {"To: ", {}},
      {"To: \"System Administrator\"@example.com, b@x",
       {{"", "\"System Administrator\"@example.com"}, {"", "b@x"}}},
      {"To: Admin <\"john doe\"@x>", {{"Admin", "\"john doe\"@x"}}},
  };
  for (const RecCase& c : cases) {
    TMailMessage m;
    // The list is read from the header lines as they are, with no parsing step.
    m.HeaderLines = {c.line};
    ASSERT_EQ(m.ToList.Count(), static_cast<int>(c.entries.size())) << c.line;
    for (size_t i = 0; i < c.entries.size(); ++i) {
      EXPECT_EQ(m.ToList.NameAt(static_cast<int>(i)), c.entries[i].first) << c.line;
      EXPECT_EQ(m.ToList.AddressAt(static_cast<int>(i)), c.entries[i].second) << c.line;
    }
  }
}

TEST(Recipients, ChangesGoStraightIntoTheHeader) {
  TMailMessage m;
  m.HeaderLines = {"To: a@x", "Subject: s", "To: b@x"};
  // Both To lines count, so the list holds both addresses.
  EXPECT_EQ(m.ToList.Count(), 2);
  // Adding rewrites every To line as one line at the end. Each address is put in angle brackets
  // and the name is written as an encoded word, with its comma and space escaped as =2C and =20.
  m.ToList.Add("M\xFCller, Hans", "m@x");
  EXPECT_EQ(m.HeaderLines, (std::vector<std::string>{
                               "Subject: s",
                               "To: <a@x>, <b@x>, =?iso-8859-1?Q?M=FCller=2C=20Hans?= <m@x>"}));
  EXPECT_EQ(m.ToList.NameAt(2), "M\xFCller, Hans");
  // NamesText puts each name in double quotes and joins them with ","; AddressesText joins the
  // bare addresses.
  EXPECT_EQ(m.ToList.NamesText(), "\"\",\"\",\"M\xFCller, Hans\"");
  EXPECT_EQ(m.ToList.AddressesText(), "a@x,b@x,m@x");
  m.ToList.Delete(0);
  EXPECT_EQ(m.ToList.AddressAt(0), "b@x");
  // A line changed directly is seen by the list.
  m.SetHeaderValue("To", "x@y, z@y, w@y");
  EXPECT_EQ(m.ToList.Count(), 3);
  m.ToList.Clear();
  // Clear removes the To line itself.
  EXPECT_FALSE(m.HasHeader("To"));
  EXPECT_EQ(m.ToList.Count(), 0);
  m.BccList.Add("", "hidden@x");
  // Bcc is kept in the header lines like the other lists and appended as a new line.
  EXPECT_EQ(m.HeaderLines.back(), "Bcc: <hidden@x>");
}

TEST(Accessors, FromSubjectDate) {
  struct FromCase {
    std::string value;
    std::string name;
    std::string address;
  };
  const FromCase cases[] = {
      {"Hans Meier <h@x>", "Hans Meier", "h@x"},
      {"\"Hans Meier\" <h@x>", "Hans Meier", "h@x"},
      {"h@x (Hans Meier)", "Hans Meier", "h@x"},
      {"h@x", "", "h@x"},
      {"<h@x>", "", "h@x"},
      {"=?iso-8859-1?Q?M=FCller?= <m@x>", "M\xFCller", "m@x"},
  };
  for (const FromCase& c : cases) {
    TMailMessage m;
    m.HeaderLines = {"From: " + c.value};
    EXPECT_EQ(m.FromName(), c.name) << c.value;
    EXPECT_EQ(m.FromAddress(), c.address) << c.value;
  }
  TMailMessage m;
  m.SetFrom("Hans Meier", "h@x");
  // SetFrom writes even a plain ASCII name as an encoded word, with the space escaped as =20.
  EXPECT_EQ(m.HeaderLines.back(), "From: =?iso-8859-1?Q?Hans=20Meier?= <h@x>");
  EXPECT_EQ(m.FromName(), "Hans Meier");
  m.SetFrom("", "h@x");
  // An empty name gives only the address in angle brackets.
  EXPECT_EQ(m.HeaderLines.back(), "From: <h@x>");
  m.SetReplyTo("R", "r@x");
  EXPECT_EQ(m.ReplyToName(), "R");
  EXPECT_EQ(m.ReplyToAddress(), "r@x");
  // An empty address removes the From line, whatever the name.
  m.SetFrom("x", "");
  EXPECT_FALSE(m.HasHeader("From"));

  m.SetSubject("Gr\xFC\xDF" "e; bis bald");
  EXPECT_EQ(m.Subject(), "Gr\xFC\xDF" "e; bis bald");
  m.SetSubject("");
  // An empty subject removes the Subject line.
  EXPECT_FALSE(m.HasHeader("Subject"));
  TDateTime dt = EncodeDateTime(2026, 12, 8, 1, 39, 5);
  m.SetDate(dt);
  // SetDate writes day name, day, month name, year, time with seconds and the "+0100" offset.
  EXPECT_EQ(m.HeaderValue("Date"), "Tue, 08 Dec 2026 01:39:05 +0100");
  // Reading the header back gives the same value to within 1e-8.
  EXPECT_NEAR(m.Date(), dt, 1e-8);
}

TEST(Messages, LoadSaveAndReset) {
  std::string dir = std::string(QUILLPOST_BUILD_DIR) + "/message-test-files/";
  ForceDirectories(dir);
  // A file with bare LF line ends reads like one with CR LF.
  ASSERT_TRUE(WriteFileAtomic(dir + "lf.eml", "Subject: lf\nTo: a@x\n\nline 1\nline 2\n"));
  TMailMessage m;
  ASSERT_TRUE(m.LoadFromFile(dir + "lf.eml"));
  EXPECT_EQ(m.Subject(), "lf");
  // LF line ends are turned into CR LF when read.
  EXPECT_EQ(m.Body, "line 1\r\nline 2\r\n");
  ASSERT_TRUE(m.SaveToFile(dir + "saved.eml"));
  std::string saved;
  ASSERT_TRUE(ReadWholeFile(dir + "saved.eml", saved));
  // The saved file has CR LF ends and one empty line between header and body.
  EXPECT_EQ(saved, "Subject: lf\r\nTo: a@x\r\n\r\nline 1\r\nline 2\r\n");
  // A missing file makes LoadFromFile return false.
  EXPECT_FALSE(m.LoadFromFile(dir + "missing.eml"));
  m.FindParts();
  // Reset after FindParts clears headers, body, text lines, part pointers and all three flags.
  m.Reset();
  EXPECT_TRUE(m.HeaderLines.empty());
  EXPECT_TRUE(m.Body.empty());
  EXPECT_TRUE(m.PlainTextLines.empty());
  EXPECT_EQ(m.PlainTextPart, nullptr);
  EXPECT_FALSE(m.NeedsBodyBuild || m.NeedsRestructure || m.NeedsPartSearch);
}

TEST(Messages, TenMegabyteAttachment) {
  // The 10 MiB content comes from the same kind of top-byte generator as Bytes, so every byte
  // value can occur.
  std::string big(10 * 1024 * 1024, '\0');
  uint32_t x = 12345;
  for (char& c : big) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  // The closing delimiter follows the encoded text directly, with no CR LF added here.
  std::string text =
      "From: a@x\r\nSubject: big\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
      "--B\r\nContent-Type: text/plain\r\n\r\nsee attachment\r\n--B\r\n"
      "Content-Type: application/octet-stream; name=big.bin\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\n" +
      Base64EncodeStream(big) + "--B--\r\n";
  TMailMessage m;
  m.ParseText(text, true);
  m.FindParts();
  EXPECT_EQ(Joined(m.PlainTextLines), "see attachment");
  ASSERT_EQ(m.Attachments.size(), 1u);
  m.Attachments[0]->DecodeBody();
  EXPECT_EQ(m.Attachments[0]->Decoded.size(), big.size());
  // The sizes are compared first; the hashes then compare the content without printing megabytes
  // when they differ.
  EXPECT_EQ(Sha256Hex(m.Attachments[0]->Decoded), Sha256Hex(big));
}

// One message object reading mail after mail hands the large buffers of
// the last mail to the next one; no byte of an earlier mail may show through,
// whatever the sizes, and a text held in the message itself parses as well.
TEST(Messages, OneObjectReadsMailAfterMail) {
  // The same kind of generator as above, with the state in x; the second argument picks the byte
  // sequence.
  auto bytes = [](size_t n, uint32_t x) {
    std::string s(n, '\0');
    for (char& c : s) {
      x = x * 1103515245u + 12345u;
      c = static_cast<char>(x >> 24);
    }
    return s;
  };
  // Builds a multipart/mixed with one text part and one base64 part per file, all named f.bin.
  auto mail = [](const std::vector<std::string>& files) {
    std::string t = "From: a@x\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
                    "--B\r\nContent-Type: text/plain\r\n\r\ntext\r\n";
    for (const std::string& f : files)
      t += "--B\r\nContent-Type: application/octet-stream; name=f.bin\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + Base64EncodeStream(f);
    return t + "--B--\r\n";
  };
  // Attachment counts and sizes rise and fall from mail to mail, so a smaller mail follows a
  // larger one.
  const std::vector<std::vector<std::string>> mails = {
      {bytes(900000, 1), bytes(300000, 2)},
      {bytes(200000, 3), bytes(1200000, 4), bytes(70000, 5)},
      {bytes(100, 6)},
      {bytes(900000, 7), bytes(300000, 8)}};
  TMailMessage m;
  // A second round repeats every mail after the object has already held all of them.
  for (int round = 0; round < 2; ++round) {
    for (const auto& files : mails) {
      // Reset runs before each mail, as when one object reads a mailbox.
      m.Reset();
      m.ParseText(mail(files), true);
      m.FindParts();
      ASSERT_EQ(m.Attachments.size(), files.size());
      for (size_t i = 0; i < files.size(); ++i) {
        m.Attachments[i]->DecodeBody();
        EXPECT_EQ(Sha256Hex(m.Attachments[i]->Decoded), Sha256Hex(files[i])) << round << " " << i;
      }
    }
  }
  // A forwarded mail kept whole in Body, parsed from there.
  const std::string inner = mail({bytes(500000, 9)});
  // A message/rfc822 body is kept whole in Body and not split into parts.
  m.ParseText("From: b@x\r\nContent-Type: message/rfc822\r\n\r\n" + inner, true);
  ASSERT_EQ(m.Body, inner);
  // The text parsed here is the same object's own Body, which the parse replaces.
  m.ParseText(m.Body, true);
  m.FindParts();
  ASSERT_EQ(m.Attachments.size(), 1u);
  m.Attachments[0]->DecodeBody();
  EXPECT_EQ(Sha256Hex(m.Attachments[0]->Decoded), Sha256Hex(bytes(500000, 9)));
  // The inner mail's text part is found as well as its attachment.
  EXPECT_EQ(Joined(m.PlainTextLines), "text");
}

}  // namespace
}  // namespace quill
