/*
 * Tests how a fetched message is stored: Mail_Ablegen turns a parsed TMailMessage into a
 * TStoredRecord, saves attachments and the HTML part in the account's attachment directory, and
 * lists them as Y-Attachment lines ahead of the body text. Mail_Einsortieren then files that
 * record into a mailbox of an opened store and refuses a UIDL the store already holds.
 * Antwort_Einreihen fills an answer template and queues the result. Build serialises each test
 * message and parses it again, so the code under test sees it as it would after a fetch.
 */
#include <gtest/gtest.h>

#include "exchange/storing.h"
#include "platform/files.h"
#include "store/storedtext.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

namespace {

// A parsed message with a text, an HTML body and the given attachments.
void Build(TMailMessage& out, const std::vector<std::pair<std::string, std::string>>& attachments,
           const std::string& html = "", const std::string& extra_header = "") {
  // The message is built separately and only its serialised source reaches out, so every field
  // goes through the real parser.
  TMailMessage m;
  m.SetFrom("J\xFCrgen", "juergen@example.org");
  m.ToList.Add("Ich", "me@example.org");
  m.CcList.Add("", "cc1@example.org");
  m.CcList.Add("", "cc2@example.org");
  m.SetSubject("Gr\xFC\xDF" "e");
  m.SetDate(EncodeDateTime(2026, 12, 1, 10, 30, 0));
  m.SetPlainText("Hallo,\r\nzweite Zeile");
  if (!html.empty()) m.SetTextPart(html, m.HtmlPart, "text/html");
  for (const auto& [name, bytes] : attachments) m.AttachStream(bytes, name, false, "application/octet-stream");
  m.MakeConsistent();
  std::string source = m.SourceText();
  // Prepending the extra header makes it one more header line of the parsed message.
  if (!extra_header.empty()) source = extra_header + "\r\n" + source;
  out.ParseText(source, true);
}

TStoreAccount Account(const std::string& dir) {
  // Attachments go to an att/ directory under the test's temporary directory.
  return {"Ich Selbst", "me@example.org", dir + "att/", "quittung.eml", ""};
}

}  // namespace

TEST(Storing, AttachmentsAreSavedAndNamedInTheText) {
  std::string dir = TempDir();
  TMailMessage m;
  std::string binary("\x00\x01\xFF\r\n.", 6);
  // The second name climbs out of its directory; only its last component is kept, and its clash
  // with the first gets the " (2)" suffix.
  Build(m, {{"bild.bin", binary}, {"../../bild.bin", "zweites"}}, "<p>HTML</p>",
        "Disposition-Notification-To: juergen@example.org");
  // The last argument becomes each saved file's prefix, with dots, colons and the space turned
  // into dashes, as the expected names show.
  TStoredRecord r = Mail_Ablegen(m, Account(dir), "uidl-7", "12.12.2026 15:30:00");
  EXPECT_EQ(r.Subject, "Gr\xFC\xDF" "e");
  EXPECT_EQ(r.From, "\"J\xFCrgen\"<juergen@example.org>");
  // The To field comes from the account, not from the message's To list.
  EXPECT_EQ(r.To, "\"Ich Selbst\"<me@example.org>");
  EXPECT_EQ(r.Date, "01.12.2026 10:30");
  EXPECT_EQ(r.UIDL, "uidl-7");
  EXPECT_EQ(r.Cc, "cc1@example.org,cc2@example.org");
  // Set by the notification header, since this account has a receipt file.
  EXPECT_TRUE(r.Wantsreply);
  EXPECT_EQ(r.Flag, 'U');
  const std::string a = dir + "att/";
  ASSERT_GE(r.Text.size(), 5u);
  EXPECT_EQ(r.Text[0], "Y-Attachment=" + a + "12-12-2026 15-30-00-bild.bin");
  EXPECT_EQ(r.Text[1], "Y-Attachment=" + a + "12-12-2026 15-30-00-bild (2).bin");  // never overwritten
  // The HTML part is saved under the timestamp prefix alone.
  EXPECT_EQ(r.Text[2], "Y-Attachment=" + a + "12-12-2026 15-30-00.html");
  EXPECT_EQ(r.Text[3], "Hallo,");
  EXPECT_EQ(r.Text[4], "zweite Zeile");
  // Attachlength is the size of the three attachment lines plus 6; the sorting test shows it
  // becomes the stored message's Msg_Attachstart.
  EXPECT_EQ(r.Attachlength, static_cast<int>(r.Text[0].size() + r.Text[1].size() + r.Text[2].size() + 6));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(a + "12-12-2026 15-30-00-bild.bin", bytes));
  // Bytes such as NUL, CR LF and a lone dot are written unchanged.
  EXPECT_EQ(bytes, binary);
  ASSERT_TRUE(ReadWholeFile(a + "12-12-2026 15-30-00-bild (2).bin", bytes));
  EXPECT_EQ(bytes, "zweites");

  TMailMessage plain;  // no receipt file for the account: no receipt wanted
  Build(plain, {}, "", "Return-Receipt-To: x@example.org");
  TStoreAccount acc = Account(dir);
  acc.Receiptfile.clear();
  EXPECT_FALSE(Mail_Ablegen(plain, acc, "", "now").Wantsreply);
  // Even with an empty UIDL passed in, the record gets a non-empty one.
  EXPECT_FALSE(Mail_Ablegen(plain, acc, "", "now").UIDL.empty());
}

TEST(Storing, ScrambledBodyIsDecrypted) {
  std::string dir = TempDir();
  const std::string plain = "Geheimer Text\r\nZeile 2";
  std::string scrambled = plain;
  // Scrambles the text with a linear sequence seeded by 4711 and XORs each byte with the state's
  // top byte; the attachment name carries the same seed, which is why a name that is no number
  // cannot be decrypted.
  uint32_t x = 4711;
  for (char& c : scrambled) {
    x = x * 134775813u + 1u;
    c = static_cast<char>(static_cast<unsigned char>(c) ^ (x >> 24));
  }
  TMailMessage m;
  Build(m, {{"4711.mmcf", scrambled}});
  TStoredRecord r = Mail_Ablegen(m, Account(dir), "u", "now");
  // One attachment line, then the two decrypted lines in place of the message's own plain text.
  ASSERT_EQ(r.Text.size(), 3u);
  EXPECT_EQ(r.Text[1], "Geheimer Text");
  EXPECT_EQ(r.Text[2], "Zeile 2");
  WriteFileAtomic(dir + "abc.mmcf", "x");
  EXPECT_EQ(DecryptMmcf(dir + "abc.mmcf"), "");  // a name that is no number
  EXPECT_EQ(DecryptMmcf(dir + "123.mmcf"), "");  // a missing file
}

TEST(Storing, SortingInSkipsKnownUidlsAndAddsTheCc) {
  std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  TMailMessage m;
  Build(m, {{"a.txt", "A"}});
  TStoredRecord r = Mail_Ablegen(m, Account(dir), "same", "now");
  // The first filing goes into mailbox 1.
  EXPECT_TRUE(Mail_Einsortieren(box, 1, r).Ok());
  EXPECT_EQ(Mail_Einsortieren(box, 3, r).Status, TStoreStatus::UidlKnown);  // already stored, in any mailbox
  box.SetCurrentmailboxnumber(1);
  ASSERT_EQ(box.Currentmailboxmessages(), 1);
  // The sender is followed by the Cc addresses, comma separated.
  EXPECT_EQ(box.Msg_From, "\"J\xFCrgen\"<juergen@example.org>,cc1@example.org,cc2@example.org");
  EXPECT_EQ(box.Msg_Attachstart, r.Attachlength);
  EXPECT_EQ(box.Msg_Flag, 'U');
  box.SetCurrentmailboxnumber(3);
  // Mailbox 3 stays empty because the second filing was refused.
  EXPECT_EQ(box.Currentmailboxmessages(), 0);
}

TEST(Storing, AutomaticAnswerIsQueued) {
  std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  // A template with header lines and a body: the expected result shows %en% replaced by the
  // sender's name, %b% by the subject and %sn% by the account's own name.
  WriteFileAtomic(dir + "antwort.eml",
                  "from_name: x\r\nCC: list\r\na@b.de\r\n..\r\nSubject:\r\nHallo %en%,\r\n"
                  "danke f\xFC" "r \"%b%\".\r\n%sn%\r\n");
  box.SetCurrentmailboxnumber(2);
  TStoreAccount acc = Account(dir);
  // Answertemplatepath puts a relative template name under the data directory; an absolute path is
  // returned unchanged.
  ASSERT_TRUE(Antwort_Einreihen(box, Answertemplatepath(dir, "antwort.eml"), "Anna", "anna@example.org",
                                "Frage", acc, "12.12.2026 15:30"));
  EXPECT_EQ(box.Currentmailboxnumber(), 2);  // back where it was
  box.SetCurrentmailboxnumber(4);
  // The queued answer lands in mailbox 4 with flag 'Q'.
  ASSERT_EQ(box.Currentmailboxmessages(), 1);
  box.SetMsg_Number(1);
  box.Readmessage();
  EXPECT_EQ(box.Msg_Flag, 'Q');
  EXPECT_EQ(box.Msg_To, "\"Anna\"<anna@example.org>");
  EXPECT_EQ(box.Msg_From, "\"Ich Selbst\"<me@example.org>");
  // The subject gets a "Re:" prefix with no space.
  EXPECT_EQ(box.Msg_Subject, "Re:Frage");
  EXPECT_EQ(box.Msg_Date, "12.12.2026 15:30");
  // Marked as an automatic answer among the unsent blocks.
  EXPECT_EQ(box.Msg_Text, (std::vector<std::string>{"Y-Start", "Y-Auto-Submitted", "Y-Ende", "Hallo Anna,",
                                                    "danke f\xFC" "r \"Frage\".", "Ich Selbst"}));
  // Splitunsent separates the Y- block from the body; Y-Auto-Submitted sets Autoreply, and three
  // body lines remain.
  const TUnsentBlocks blocks = Splitunsent(box.Msg_Text);
  EXPECT_TRUE(blocks.Autoreply);
  EXPECT_EQ(blocks.Body.size(), 3u);
  // A block written by Joinunsent without that mark reads back as no automatic answer.
  EXPECT_FALSE(Splitunsent(Joinunsent({"a.pdf"}, {}, {"c@x"}, {"Text"})).Autoreply);
  // A missing template makes the call return false.
  EXPECT_FALSE(Antwort_Einreihen(box, dir + "fehlt.eml", "A", "a@b", "s", acc, "now"));
  EXPECT_EQ(Answertemplatepath(dir, "/abs/x.eml"), "/abs/x.eml");
}

TEST(Storing, OddAttachmentNamesNeverCostTheMessage) {
  std::string dir = TempDir();
  // A scrambled attachment whose name is no number leaves the text as it is.
  TMailMessage m;
  Build(m, {{"brief.mmcf", "xyz"}});
  TStoredRecord r = Mail_Ablegen(m, Account(dir), "u", "now");
  ASSERT_TRUE(r.Complete()) << r.Error;
  EXPECT_EQ(Bodylines(r.Text), (std::vector<std::string>{"Hallo,", "zweite Zeile"}));
  // A name of 150 umlauts (300 bytes on disk) is shortened to what the file system takes.
  TMailMessage l;
  // Two equal, overlong names: both must be shortened and still be told apart.
  Build(l, {{std::string(150, '\xE4') + ".pdf", "pdf"}, {std::string(150, '\xE4') + ".pdf", "zwei"}});
  TStoredRecord lr = Mail_Ablegen(l, Account(dir), "u2", "now");
  ASSERT_TRUE(lr.Complete()) << lr.Error;
  const auto files = Attachmentfiles(lr.Text);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0], files[1]);
  for (const auto& f : files) {
    // Each on-disk name stays within 255 bytes and keeps its extension.
    EXPECT_LE(OsPath(ExtractFileName(f)).size(), 255u) << f;
    EXPECT_EQ(ExtractFileExt(f), ".pdf");
    EXPECT_TRUE(FileExists(f));
  }
}

TEST(Storing, SavedHtmlPointsAtTheSavedPicturesOfItsContentIds) {
  std::string dir = TempDir();
  const std::string source =
      "From: a@example.org\r\nTo: me@example.org\r\nSubject: Bild\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/related; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/html; charset=us-ascii\r\n\r\n"
      "<img src=\"CID:logo@x\"><img src=\"cid:logo@xy\"><img src='http://x.example/l.png'>\r\n"
      "--b\r\nContent-Type: image/png; name=\"mein logo.png\"\r\nContent-ID: <logo@x>\r\n"
      "Content-Location: http://x.example/l.png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0K\r\n"
      "--b--\r\n";
  TMailMessage m;
  m.ParseText(source, true);
  TStoredRecord r = Mail_Ablegen(m, Account(dir), "u", "12.12.2026 15:30:00");
  ASSERT_TRUE(r.Complete());
  std::string html;
  for (const auto& f : Attachmentfiles(r.Text))
    if (ExtractFileExt(f) == ".html") ASSERT_TRUE(ReadWholeFile(f, html));
  // Only the exact id is replaced; the location in quotes as well.
  EXPECT_NE(html.find("src=\"12-12-2026%2015-30-00-mein%20logo.png\""), std::string::npos) << html;
  // logo@xy stays as it is because the picture's id is logo@x; matching on the prefix would break
  // this reference.
  EXPECT_NE(html.find("src=\"cid:logo@xy\""), std::string::npos) << html;
  EXPECT_NE(html.find("src='12-12-2026%2015-30-00-mein%20logo.png'"), std::string::npos) << html;
}
