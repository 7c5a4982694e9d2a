/*
 * Round-trips mailbox contents through two export forms. The plain text form writes each message
 * as its header lines, a blank line, its text and a closing "." line; the mbox form escapes From
 * lines and carries attachments inside the message. Each test fills mailbox 1 through the store's
 * current-message fields and Appendmessage, or through the test helper Append. It then either
 * imports the export into mailbox 3 and reads it back, or checks which attachment files the export
 * may carry.
 */
#include <gtest/gtest.h>

#include "exchange/mailboxtransfer.h"
#include "platform/files.h"
#include "store/storedtext.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

TEST(MailboxTransfer, TextExportAndReimport) {
  std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  EXPECT_EQ(Exportmailboxtext(box, 1), "");  // an empty mailbox writes an empty file
  box.SetCurrentmailboxnumber(1);
  Append(box, {"Hallo", "Welt"}, "Eins");
  Append(box, {"Zwei"}, "Zwei");
  const std::string text = Exportmailboxtext(box, 1);
  const std::string first =
      "to: to\r\nFrom: from\r\nDate: 01.02.2026 10:00\r\nSubject: Eins\r\n\r\nHallo\r\nWelt\r\n.\r\nto: to\r\n";
  EXPECT_EQ(text.substr(0, first.size()), first);
  EXPECT_EQ(Importmailboxtext(box, 5 - 2, text).Done, 2);  // into the trash
  box.SetCurrentmailboxnumber(3);
  ASSERT_EQ(box.Currentmailboxmessages(), 2);
  box.SetMsg_Number(1);
  box.Readmessage();
  EXPECT_EQ(box.Msg_Subject, "Eins");
  EXPECT_EQ(box.Msg_From, "from");
  // The text import keeps the header lines, the blank line and the closing "." as part of the
  // stored text.
  EXPECT_EQ(box.Msg_Text, (std::vector<std::string>{"to: to", "From: from", "Date: 01.02.2026 10:00",
                                                    "Subject: Eins", "", "Hallo", "Welt", "."}));
}

TEST(MailboxTransfer, MboxRoundTripKeepsTextsAndAttachments) {
  std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  // Ten bytes with a zero among them, hence the explicit length; the embedded " From " must
  // survive the trip unchanged.
  WriteFileAtomic(dir + "anhang.bin", std::string("\x00\x01\x02 From \xFF", 10));
  box.SetCurrentmailboxnumber(1);
  box.Msg_Text = {"Y-Attachment=" + dir + "anhang.bin", "Erste Zeile", "From here on", ">From quoted", ""};
  box.Msg_From = "\"J\xFCrgen M\xFCller\"<jm@example.org>";
  box.Msg_To = "\"Ich\"<me@example.org>";
  box.Msg_Subject = "Gr\xFC\xDF" "e aus K\xF6ln";
  box.Msg_Date = "01.12.2026 10:30";
  box.Msg_UIDL = "u1";
  box.Msg_Flag = 'V';
  box.Msg_Attachstart = Attachmentlinebytes(box.Msg_Text);  // as the fetch run records it
  box.Appendmessage();
  Append(box, {"Nur Text"}, "Zweite");

  std::string mbox;
  EXPECT_EQ(Exportmbox(box, 1, mbox).Done, 2);
  // The mbox separator line starts with the sender's bare address.
  EXPECT_EQ(mbox.rfind("From jm@example.org ", 0), 0u);
  EXPECT_NE(mbox.find("\n>From here on\n"), std::string::npos);
  // A line already starting with ">From" gets one more ">", so the import strips exactly one level
  // and both lines come back as written (checked below).
  EXPECT_NE(mbox.find("\n>>From quoted\n"), std::string::npos);

  TStoreAccount acc{"Ich", "me@example.org", dir + "import/", "", ""};
  EXPECT_EQ(Importmbox(box, 3, mbox, acc, "12.12.2026 16:00:00").Done, 2);
  box.SetCurrentmailboxnumber(3);
  ASSERT_EQ(box.Currentmailboxmessages(), 2);
  box.SetMsg_Number(1);
  box.Readmessage();
  EXPECT_EQ(box.Msg_Subject, "Gr\xFC\xDF" "e aus K\xF6ln");
  EXPECT_EQ(box.Msg_From, "\"J\xFCrgen M\xFCller\"<jm@example.org>");
  EXPECT_EQ(box.Msg_Date, "01.12.2026 10:30");
  // An imported message is marked unread, whatever flag it had when it was exported.
  EXPECT_EQ(box.Msg_Flag, 'U');
  ASSERT_EQ(box.Msg_Text.size(), 5u);
  EXPECT_EQ(box.Msg_Text[0].rfind("Y-Attachment=" + dir + "import/", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(box.Msg_Text.begin() + 1, box.Msg_Text.end()),
            (std::vector<std::string>{"Erste Zeile", "From here on", ">From quoted", ""}));
  std::string bytes;
  // substr(13) skips the 13-character "Y-Attachment=" prefix to leave the file path.
  ASSERT_TRUE(ReadWholeFile(box.Msg_Text[0].substr(13), bytes));
  EXPECT_EQ(bytes, std::string("\x00\x01\x02 From \xFF", 10));
  EXPECT_GT(box.Msg_Attachstart, 0);
  box.SetMsg_Number(2);
  box.Readmessage();
  EXPECT_EQ(box.Msg_Subject, "Zweite");
  EXPECT_EQ(box.Msg_Text, std::vector<std::string>{"Nur Text"});
}

TEST(MailboxTransfer, MboxExportAttachesNoFileASendersTextNames) {
  // A sender whose text begins with an attachment line must not get a file
  // of the user's mailed out with the export.
  std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  WriteFileAtomic(dir + "id_rsa", "PRIVATE KEY");
  box.SetCurrentmailboxnumber(1);
  box.Msg_Text = {"Y-Attachment=" + dir + "id_rsa", "Hallo"};
  box.Msg_From = "a@example.org";
  box.Msg_Subject = "Boese";
  box.Msg_Date = "01.12.2026 10:30";
  // With Attachstart 0 the record claims no attachment lines, so the leading line is plain text
  // and the file it names is neither read nor encoded.
  box.Msg_Attachstart = 0;  // the fetch run saved no attachment for it
  box.Appendmessage();
  std::string mbox;
  EXPECT_EQ(Exportmbox(box, 1, mbox).Done, 1);
  EXPECT_EQ(mbox.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(mbox.find("UFJJVkFURSBLRVk"), std::string::npos);  // nor in base64
  // A record that claims the line as its own still names no file outside the
  // attachment folders.
  ForceDirectories(dir + "Attachments/");
  WriteFileAtomic(dir + "Attachments/rechnung.txt", "RECHNUNG");
  box.Msg_Text = {"Y-Attachment=" + dir + "id_rsa", "Y-Attachment=" + dir + "Attachments/rechnung.txt", "Hallo"};
  box.Msg_Attachstart = Attachmentlinebytes(box.Msg_Text);
  box.Appendmessage();
  mbox.clear();
  // The last argument lists the folders attachments may come from; of the two claimed lines, only
  // the file inside that folder is exported.
  EXPECT_EQ(Exportmbox(box, 1, mbox, {dir + "Attachments/"}).Done, 2);
  EXPECT_EQ(mbox.find("UFJJVkFURSBLRVk"), std::string::npos);
  EXPECT_NE(mbox.find("UkVDSE5VTkc"), std::string::npos);  // "RECHNUNG" in base64
}
