// Mail that is copied, moved, imported or fetched keeps its own record: its
// subject, sender, UIDL, flags and attachment lines, never those of a message
// that happened to be in the target mailbox first.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "exchange/mailboxops.h"
#include "exchange/mailboxtransfer.h"
#include "exchange/storing.h"
#include "platform/files.h"
#include "store/storedtext.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

namespace {

// The message every copy and move takes: all fields set, none of them the
// default, attachment lines in front of the text.
TStoredMessage Source(const std::string& dir) {
  TStoredMessage m;
  // The attachment line comes first so that Attachstart, computed below from the text, covers
  // exactly that line.
  m.Text = {Attachmentline(dir + "anhang.bin"), "Hallo", "Welt"};
  m.Record.From = "\"Quelle\"<quelle@example.org>,cc@example.org";
  m.Record.To = "\"Ich\"<me@example.org>";
  m.Record.Subject = "Quelle Betreff";
  m.Record.Date = "03.12.2026 09:15";
  m.Record.UIDL = "quelle-uidl";
  m.Record.Flag = kFlagReplied;
  m.Record.chiffre = true;
  m.Record.wantsreply = true;
  m.Record.Attachstart = Attachmentlinebytes(m.Text);
  m.Record.Attachend = 7;
  return m;
}

// What a target mailbox may hold first: different in every field.
TStoredMessage Occupant() {
  TStoredMessage m;
  m.Text = {"Schon da"};
  m.Record.From = "ziel@example.org";
  m.Record.To = "jemand@example.org";
  m.Record.Subject = "Ziel Erste";
  m.Record.Date = "01.01.2026 00:00";
  m.Record.UIDL = "ziel-uidl";
  m.Record.Flag = kFlagRead;
  m.Record.Attachstart = 55;
  return m;
}

// Every record field and the text are compared, but the expected flag is passed separately because
// some ways of copying set a flag of their own for the target mailbox.
void ExpectSameMessage(const TStoredMessage& got, const TStoredMessage& want, char flag) {
  EXPECT_EQ(got.Record.From, want.Record.From);
  EXPECT_EQ(got.Record.To, want.Record.To);
  EXPECT_EQ(got.Record.Subject, want.Record.Subject);
  EXPECT_EQ(got.Record.Date, want.Record.Date);
  EXPECT_EQ(got.Record.UIDL, want.Record.UIDL);
  EXPECT_EQ(got.Record.Flag, flag);
  EXPECT_EQ(got.Record.chiffre, want.Record.chiffre);
  EXPECT_EQ(got.Record.wantsreply, want.Record.wantsreply);
  EXPECT_EQ(got.Record.Attachstart, want.Record.Attachstart);
  EXPECT_EQ(got.Record.Attachend, want.Record.Attachend);
  EXPECT_EQ(got.Text, want.Text);
}

// Looks the mailbox up by its number and reads the message count from its header.
int Count(const Tnmailbox& box, int number) { return box.ReadHeader(box.Mailboxname(number)).Count; }

// The copies of the import tests: the fields an imported message gets are
// its own, checked against what the occupant of the target holds.
void ExpectNothingOf(const TIndexRecord& r, const TStoredMessage& occupant) {
  EXPECT_NE(r.UIDL, occupant.Record.UIDL);
  EXPECT_EQ(r.Flag, kFlagUnread);
  EXPECT_FALSE(r.chiffre);
  EXPECT_FALSE(r.wantsreply);
  EXPECT_NE(r.Subject, occupant.Record.Subject);
  EXPECT_NE(r.From, occupant.Record.From);
}

int CountFlushes(const std::function<void()>& f) {
  int flushes = 0;
  // The hook is called at each named step of a mailbox write and only the "fsync" steps are
  // counted; it is reset to null afterwards so later code runs without it.
  Tnmailbox::FaultPoint() = [&flushes](const char* step) { flushes += std::string(step) == "fsync"; };
  f();
  Tnmailbox::FaultPoint() = nullptr;
  return flushes;
}

}  // namespace

TEST(MailboxOps, CopiesAndMovesKeepTheirOwnRecord) {
  struct Way {
    const char* name;
    std::function<bool(Tnmailbox&, int target)> run;  // message 2 of "in" to the target
    bool moves;
    bool target_letter;  // the copy gets "O" in mailbox 2 and "Q" in 4
  };
  // Six entry points, each taking message 2 of the inbox; Movematching finds the source once by
  // "quelle" and once by "QUELLE", so its sender match ignores case.
  const Way ways[] = {
      {"Copy", [](Tnmailbox& b, int t) { return b.Copy("in", 2, b.Mailboxname(t)).Ok(); }, false, false},
      {"Move", [](Tnmailbox& b, int t) { return b.Move("in", {2}, b.Mailboxname(t)).Ok(); }, true, false},
      {"Copymessage", [](Tnmailbox& b, int t) {
         // Copymessage works on the current mailbox and message, so both are set first; it returns
         // nothing, so this way always reports success.
         b.SetCurrentmailboxnumber(1);
         b.SetMsg_Number(2);
         b.Copymessage(b.Mailboxname(t), false);
         return true;
       }, false, false},
      {"Copymessages (Mail kopieren)", [](Tnmailbox& b, int t) { return Copymessages(b, 1, {2}, t).Ok(); }, false, true},
      {"Movematching move", [](Tnmailbox& b, int t) { return Movematching(b, 1, "quelle", 2, true, t).Done == 1; },
       true, false},
      {"Movematching copy", [](Tnmailbox& b, int t) { return Movematching(b, 1, "QUELLE", 0, false, t).Done == 1; },
       false, true},
  };
  for (const Way& way : ways) {
    // Every target is tried both empty and with an occupant already in it, so a copy that reused
    // the first slot's record would be caught.
    for (int target : {kSentbox, kTrashbox, kUnsentbox}) {
      for (bool occupied : {false, true}) {
        SCOPED_TRACE(std::string(way.name) + " to " + std::to_string(target) + (occupied ? " occupied" : " empty"));
        const std::string dir = TempDir();
        Tnmailbox box;
        OpenStore(box, dir);
        const TStoredMessage other = Occupant(), source = Source(dir);
        // The inbox holds an occupant at 1 and the source at 2, so a move leaves the occupant at 1
        // and a copy leaves the source at 2.
        ASSERT_TRUE(box.Append("in", std::vector<TStoredMessage>{Occupant(), source}).Ok());  // "in" 1 is an occupant too
        if (occupied) {
          ASSERT_TRUE(box.Append(box.Mailboxname(target), other.Record, other.Text).Ok());
        }
        // before is 0 or 1, so the new message is expected at position before + 1.
        const int before = Count(box, target);

        ASSERT_TRUE(way.run(box, target));

        ASSERT_EQ(Count(box, target), before + 1);
        TStoredMessage copy;
        ASSERT_TRUE(box.Read(box.Mailboxname(target), before + 1, copy).Ok());
        // Only the ways marked with target_letter change the flag, to the sent flag in kSentbox or
        // the queued flag in kUnsentbox; in the trash, and for every other way, the source's
        // replied flag stays.
        const char letter = !way.target_letter ? kFlagReplied : target == kSentbox ? kFlagSent
                                                              : target == kUnsentbox ? kFlagQueued
                                                                                     : kFlagReplied;
        ExpectSameMessage(copy, source, letter);
        if (occupied) {
          TStoredMessage first;
          ASSERT_TRUE(box.Read(box.Mailboxname(target), 1, first).Ok());
          // Appending the copy must leave the occupant's record and text untouched.
          ExpectSameMessage(first, other, kFlagRead);
        }
        // A move leaves only the occupant in the inbox; a copy leaves both messages there.
        EXPECT_EQ(Count(box, kInbox), way.moves ? 1 : 2);
        TStoredMessage left;
        ASSERT_TRUE(box.Read("in", way.moves ? 1 : 2, left).Ok());
        if (way.moves) {
          ExpectSameMessage(left, other, kFlagRead);
        } else {
          ExpectSameMessage(left, source, kFlagReplied);
        }
      }
    }
  }
}

TEST(MailboxOps, ImportedMessagesGetTheirOwnFieldsInAFewFlushes) {
  constexpr int kImported = 25;
  std::string text;
  for (int i = 1; i <= kImported; ++i) {
    // Every third message lacks its "to:" line: it must stay empty, not
    // inherit the one before.
    if (i % 3 != 0) text += "to: an" + std::to_string(i) + "@example.org\r\n";
    // The day of the date cycles through 01 to 09 via 1 + i % 9, and each message closes with a
    // line holding only ".", which the import keeps as the text's last line.
    text += "From: von" + std::to_string(i) + "@example.org\r\nDate: 0" + std::to_string(1 + i % 9) +
            ".12.2026 10:00\r\nSubject: Betreff " + std::to_string(i) + "\r\n\r\nText " + std::to_string(i) +
            "\r\n.\r\n";
  }
  std::string mbox;
  for (int i = 1; i <= kImported; ++i) {
    mbox += "From von" + std::to_string(i) + "@example.org Tue Dec  1 10:00:00 2026\n";
    mbox += "From: Von " + std::to_string(i) + " <von" + std::to_string(i) + "@example.org>\n";
    mbox += "To: me@example.org\nSubject: Post " + std::to_string(i) + "\nDate: Tue, 01 Dec 2026 10:00:00 +0100\n";
    // Every fifth message (5, 10, 15, 20, 25) carries a base64 attachment; the other twenty are
    // plain text.
    if (i % 5 == 0) {
      mbox += "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"g\"\n\n--g\n"
              "Content-Type: text/plain\n\nMit Anhang " + std::to_string(i) + "\n--g\n"
              "Content-Type: application/octet-stream; name=\"a" + std::to_string(i) + ".bin\"\n"
              "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=\"a" +
              std::to_string(i) + ".bin\"\n\nAAEC/w==\n--g--\n\n";
    } else {
      mbox += "\nPost Text " + std::to_string(i) + "\n\n";
    }
  }

  for (bool occupied : {false, true}) {
    SCOPED_TRACE(occupied ? "occupied" : "empty");
    const std::string dir = TempDir();
    Tnmailbox box;
    OpenStore(box, dir);
    const TStoredMessage other = Occupant();
    if (occupied) {
      TStoredMessage o = other;
      // The occupant gets chiffre and wantsreply set, so an import that copied them onto new
      // records would fail ExpectNothingOf.
      o.Record.chiffre = o.Record.wantsreply = true;
      ASSERT_TRUE(box.Append("trash", o.Record, o.Text).Ok());
      ASSERT_TRUE(box.Append("out", o.Record, o.Text).Ok());
    }
    // base is the occupant's slot, so imported message i lands at position base + i.
    const int base = occupied ? 1 : 0;

    TTransferResult r;
    const int text_flushes = CountFlushes([&] { r = Importmailboxtext(box, kTrashbox, text); });
    EXPECT_TRUE(r.Ok()) << r.Error;
    EXPECT_EQ(r.Done, kImported);
    // At most four flushes for all 25 messages means the import writes them in batches, not one
    // flush each.
    EXPECT_LE(text_flushes, 4) << "one flush per message would be " << kImported;
    ASSERT_EQ(Count(box, kTrashbox), base + kImported);
    for (int i = 1; i <= kImported; ++i) {
      TStoredMessage m;
      ASSERT_TRUE(box.Read("trash", base + i, m).Ok());
      const std::string n = std::to_string(i);
      EXPECT_EQ(m.Record.Subject, "Betreff " + n);
      EXPECT_EQ(m.Record.From, "von" + n + "@example.org");
      EXPECT_EQ(m.Record.To, i % 3 != 0 ? "an" + n + "@example.org" : "");
      // A text import brings no UIDL and no attachment lines, so both fields stay at their empty
      // values.
      EXPECT_EQ(m.Record.UIDL, "");
      EXPECT_EQ(m.Record.Attachstart, 0);
      ExpectNothingOf(m.Record, other);
      EXPECT_EQ(m.Text.back(), ".");
    }

    // The account's attachment directory is where the mbox import writes the decoded attachment
    // files.
    const TStoreAccount account{"Ich", "me@example.org", dir + "anhaenge/", "", ""};
    const int mbox_flushes = CountFlushes([&] { r = Importmbox(box, kSentbox, mbox, account, "12.12.2026 16:00:00"); });
    EXPECT_TRUE(r.Ok()) << r.Error;
    EXPECT_EQ(r.Done, kImported);
    EXPECT_LE(mbox_flushes, 4) << "one flush per message would be " << kImported;
    ASSERT_EQ(Count(box, kSentbox), base + kImported);
    std::set<std::string> uidls;
    for (int i = 1; i <= kImported; ++i) {
      TStoredMessage m;
      ASSERT_TRUE(box.Read("out", base + i, m).Ok());
      const std::string n = std::to_string(i);
      EXPECT_EQ(m.Record.Subject, "Post " + n);
      // The mbox From header's display name is stored quoted, directly before the bracketed
      // address.
      EXPECT_EQ(m.Record.From, "\"Von " + n + "\"<von" + n + "@example.org>");
      // Every mbox message gets a UIDL of its own; the set must end with 25 distinct entries.
      EXPECT_FALSE(m.Record.UIDL.empty());
      uidls.insert(m.Record.UIDL);
      ExpectNothingOf(m.Record, other);
      // Attachment lines only where the message had an attachment, and
      // Attachstart saying exactly how long they are.
      EXPECT_EQ(Attachmentlinecount(m.Text), i % 5 == 0 ? 1u : 0u) << i;
      EXPECT_EQ(m.Record.Attachstart, Attachmentlinebytes(m.Text)) << i;
      EXPECT_EQ(Bodylines(m.Text).front(), (i % 5 == 0 ? "Mit Anhang " : "Post Text ") + n);
      if (i % 5 == 0) {
        // The written file must hold exactly the decoded bytes; the expected string is given with
        // its length because its first byte is zero.
        EXPECT_EQ(Bytes(Attachmentfiles(m.Text).at(0)), std::string("\x00\x01\x02\xFF", 4));
      }
    }
    EXPECT_EQ(uidls.size(), static_cast<size_t>(kImported));
  }
}

TEST(MailboxOps, AFailedAttachmentWriteStoresNothing) {
  // Builds a message with the given number of 100-byte attachments, each filled with its own
  // number as byte value, then parses its source text again so it looks like a received message.
  auto parsed = [](int attachments, TMailMessage& out) {
    TMailMessage m;
    m.SetFrom("Anna", "anna@example.org");
    m.ToList.Add("Ich", "me@example.org");
    m.SetSubject("Mit Anhang");
    m.SetPlainText("Text");
    for (int i = 1; i <= attachments; ++i)
      m.AttachStream(std::string(100, static_cast<char>(i)), "teil" + std::to_string(i) + ".bin", false,
                     "application/octet-stream");
    m.MakeConsistent();
    out.ParseText(m.SourceText(), true);
  };
  struct Case {
    const char* name;
    std::function<std::string(const std::string& dir)> attachmentdir;  // prepares it, returns it
    int attachments;
  };
  const Case cases[] = {
      // A regular file where the directory should be: nothing can be written.
      {"directory is a file", [](const std::string& d) { WriteFileAtomic(d + "datei", "x"); return d + "datei/"; }, 1},
      {"below a file", [](const std::string& d) { WriteFileAtomic(d + "datei", "x"); return d + "datei/sub/"; }, 2},
      // The first attachment is written, the second's name is taken by a
      // directory: the first must go again.
      {"second attachment fails",
       [](const std::string& d) {
         // A directory with the name the second attachment's file would get makes that write fail
         // after the first one succeeded.
         ForceDirectories(d + "anh/12-12-2026 16-00-00-teil2.bin");
         return d + "anh/";
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TempDir();
    Tnmailbox box;
    OpenStore(box, dir);
    const TStoreAccount account{"Ich", "me@example.org", c.attachmentdir(dir), "", ""};
    // The file list is taken before storing, so anything a failed write leaves behind shows up as
    // a difference.
    const std::vector<std::string> files_before = ListFiles(account.Attachmentdir, "*");
    TMailMessage m;
    parsed(c.attachments, m);
    // Mail_Ablegen writes the attachments and returns a record; after a failed write the record is
    // incomplete and its error mentions the attachment.
    const TStoredRecord r = Mail_Ablegen(m, account, "uidl-1", "12.12.2026 16:00:00");
    EXPECT_FALSE(r.Complete());
    EXPECT_NE(r.Error.find("Anhang"), std::string::npos) << r.Error;
    // Sorting an incomplete record in must fail without registering its UIDL as known.
    const TStoreResult s = Mail_Einsortieren(box, kInbox, r);
    EXPECT_FALSE(s.Ok());
    EXPECT_NE(s.Status, TStoreStatus::UidlKnown);
    EXPECT_EQ(Count(box, kInbox), 0);
    EXPECT_FALSE(box.Uidlknown("uidl-1")) << "it is fetched again next time";
    EXPECT_EQ(ListFiles(account.Attachmentdir, "*"), files_before) << "no stray attachment files";
  }
}

TEST(MailboxOps, KnownUidlsAreCountedPerAccount) {
  const std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  // Every record gets UIDL "1" and uses its To as subject, so the steps differ only in the account
  // named in To.
  auto record = [](const std::string& to, const std::string& subject) {
    TStoredRecord r;
    r.To = to;
    r.Subject = subject;
    r.UIDL = "1";
    r.Text = {subject};
    return r;
  };
  // An old record without an address in its To counts for every account.
  TStoredRecord old = record("Ich", "alt");
  old.UIDL = "7";
  // UIDL 7 is stored in the trash, yet the inbox store of "seven" below is refused, so the
  // known-UIDL lookup spans mailboxes.
  ASSERT_TRUE(Mail_Einsortieren(box, kTrashbox, old).Ok());

  // Accounts are told apart by the address in To, compared without regard to case and regardless
  // of the display name.
  const struct {
    std::string to;
    TStoreStatus expect;
  } steps[] = {
      {"\"Anna\"<anna@example.org>", TStoreStatus::Stored},
      {"\"Bert\"<bert@example.org>", TStoreStatus::Stored},     // the same UIDL at another server
      {"\"Anna B.\"<ANNA@example.org>", TStoreStatus::UidlKnown},  // the same account again
      {"bert@example.org", TStoreStatus::UidlKnown},
  };
  int stored = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.to);
    EXPECT_EQ(Mail_Einsortieren(box, kInbox, record(step.to, step.to)).Status, step.expect);
    stored += step.expect == TStoreStatus::Stored;
    // stored counts only the Stored steps, so the inbox grows by one exactly when a step was
    // stored.
    EXPECT_EQ(Count(box, kInbox), stored);
  }
  TStoredRecord seven = record("\"Anna\"<anna@example.org>", "sieben");
  seven.UIDL = "7";
  EXPECT_EQ(Mail_Einsortieren(box, kInbox, seven).Status, TStoreStatus::UidlKnown);
  // A store that reads the mailboxes anew answers the same.
  Tnmailbox fresh;
  OpenStore(fresh, dir);
  EXPECT_TRUE(fresh.Uidlknown("1", "anna@example.org"));
  EXPECT_TRUE(fresh.Uidlknown("1", "bert@example.org"));
  EXPECT_FALSE(fresh.Uidlknown("1", "carl@example.org"));
  // UIDL 7 came from a record with no address in To, so it counts even for an account that was
  // never seen.
  EXPECT_TRUE(fresh.Uidlknown("7", "carl@example.org"));
  // Carl has not had UIDL 1 yet, so the same UIDL is stored once more.
  EXPECT_EQ(Mail_Einsortieren(fresh, kInbox, record("\"Carl\"<carl@example.org>", "carl")).Status,
            TStoreStatus::Stored);
}

TEST(MailboxOps, AnAccountWithALongNameIsNotFetchedTwice) {
  // The To field keeps 80 characters; a long account name cuts the address
  // short, and the message must still count as fetched for that account,
  // also after the program started anew.
  const std::string dir = TempDir();
  // Sixty characters, two quotes and the 26-character bracketed address make To 88 characters,
  // longer than kMaxRecordText, as the assertion checks.
  const std::string to = "\"" + std::string(60, 'N') + "\"<long.address@example.org>";
  ASSERT_GT(to.size(), static_cast<size_t>(kMaxRecordText));
  TStoredRecord r;
  r.To = to;
  r.UIDL = "u-lang";
  r.Text = {"x"};
  {
    Tnmailbox box;
    OpenStore(box, dir);
    ASSERT_TRUE(Mail_Einsortieren(box, kInbox, r).Ok());
    // Within the same session, the second store of the same record is already refused.
    EXPECT_EQ(Mail_Einsortieren(box, kInbox, r).Status, TStoreStatus::UidlKnown);
  }
  Tnmailbox box;
  OpenStore(box, dir);
  // After reopening, the shortened To stored on disk must still map to the same account.
  EXPECT_EQ(Mail_Einsortieren(box, kInbox, r).Status, TStoreStatus::UidlKnown);
  EXPECT_EQ(Count(box, kInbox), 1);
  r.To = "\"Andere\"<other@example.org>";  // another account's message with the same UIDL
  EXPECT_EQ(Mail_Einsortieren(box, kInbox, r).Status, TStoreStatus::Stored);
}

TEST(MailboxOps, AFileNamedByADamagedMailboxIsNotDeletedWithAnotherMessage) {
  const std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  const std::string file = dir + "anhang.bin";
  ASSERT_TRUE(WriteFileAtomic(file, "Anhang"));
  TStoredMessage named;
  named.Text = {Attachmentline(file), "Text"};
  named.Record.Attachstart = Attachmentlinebytes(named.Text);
  ASSERT_TRUE(box.Append("in", named.Record, named.Text).Ok());
  // The trash holds a copy of the named message at position 2, between two occupants.
  ASSERT_TRUE(box.Append("trash", std::vector<TStoredMessage>{Occupant(), named, Occupant()}).Ok());
  // The size of the trash's copy is damaged; its text still names the file.
  std::string idx = Bytes(dir + "trash.idx");
  // The offset is two index records plus the Size field's offset; byte 3 of that field is
  // overwritten to damage the stored size.
  const size_t size_at = 2 * kIndexRecordSize + recordfield::Size;
  idx[size_at + 3] = 0x7f;
  ASSERT_TRUE(WriteFileAtomic(dir + "trash.idx", idx));

  // Deleting the inbox message leaves the damaged trash as the only other place that could still
  // name the file.
  const TTransferResult r = Deletemessages(box, kInbox, {1});
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(Count(box, kInbox), 0);
  EXPECT_EQ(Bytes(file), "Anhang") << "the file goes only when no message can still name it";
  bool complete = true;
  // Referencedattachments reports through complete whether every mailbox could be read; the
  // damaged trash makes it false.
  Referencedattachments(box, &complete);
  EXPECT_FALSE(complete);
}

TEST(MailboxOps, AnImportTheStoreRefusesLeavesNoAttachmentFiles) {
  const std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  ASSERT_TRUE(box.Append("trash", std::vector<TStoredMessage>{Occupant(), Occupant()}).Ok());
  std::string idx = Bytes(dir + "trash.idx");
  idx[kIndexRecordSize + recordfield::Size + 3] = 0x7f;  // the mailbox is damaged: it is only read
  ASSERT_TRUE(WriteFileAtomic(dir + "trash.idx", idx));
  const std::string mbox =
      "From a@example.org Tue Dec  1 10:00:00 2026\nFrom: a@example.org\nSubject: Mit Anhang\n"
      "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"g\"\n\n--g\nContent-Type: text/plain\n\nText\n"
      "--g\nContent-Type: application/octet-stream; name=\"a.bin\"\nContent-Transfer-Encoding: base64\n"
      "Content-Disposition: attachment; filename=\"a.bin\"\n\nAAEC/w==\n--g--\n\n";
  const TStoreAccount account{"Ich", "me@example.org", dir + "anhaenge/", "", ""};
  // Whether or not an attachment file was written along the way, none may remain once the damaged
  // mailbox refuses the message.
  const TTransferResult r = Importmbox(box, kTrashbox, mbox, account, "12.12.2026 16:00:00");
  EXPECT_EQ(r.Done, 0);
  EXPECT_EQ(r.Skipped, 1);
  EXPECT_NE(r.Error.find("besch\xE4" "digt"), std::string::npos) << r.Error;
  EXPECT_EQ(ListFiles(account.Attachmentdir, "*"), std::vector<std::string>{}) << "nothing names them";
}

TEST(MailboxOps, CopyingManyMessagesCostsAFewFlushes) {
  const std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  std::vector<TStoredMessage> many;
  for (int i = 1; i <= 30; ++i) {
    TStoredMessage m = Occupant();
    m.Record.Subject = "Nr " + std::to_string(i);
    m.Record.UIDL = "u" + std::to_string(i);
    m.Text = {"Text " + std::to_string(i)};
    many.push_back(m);
  }
  ASSERT_TRUE(box.Append("in", many).Ok());
  // The selection is the even numbers from 30 down to 2: fifteen messages.
  std::vector<int> numbers;
  for (int i = 30; i >= 1; i -= 2) numbers.push_back(i);  // in the order the user marked them
  TTransferResult r;
  const int flushes = CountFlushes([&] { r = Copymessages(box, kInbox, numbers, kSentbox); });
  EXPECT_TRUE(r.Ok()) << r.Error;
  EXPECT_EQ(r.Done, 15);
  EXPECT_LE(flushes, 4) << "three flushes per message would be " << 45;
  // Copies are appended in the order of numbers, not mailbox order, so position k + 1 of the sent
  // mailbox holds message numbers[k].
  for (size_t k = 0; k < numbers.size(); ++k) {
    TStoredMessage m;
    ASSERT_TRUE(box.Read("out", static_cast<int>(k) + 1, m).Ok());
    const std::string n = std::to_string(numbers[k]);
    EXPECT_EQ(m.Record.Subject, "Nr " + n);
    EXPECT_EQ(m.Record.UIDL, "u" + n);
    EXPECT_EQ(m.Record.Flag, kFlagSent);
    EXPECT_EQ(m.Text, std::vector<std::string>{"Text " + n});
  }
  // A message that cannot be read is told and the others are copied.
  r = Copymessages(box, kInbox, {1, 99, 2}, kTrashbox);
  EXPECT_EQ(r.Done, 2);
  EXPECT_EQ(r.Skipped, 1);
  EXPECT_NE(r.Error.find("99"), std::string::npos) << r.Error;
  EXPECT_EQ(Count(box, kTrashbox), 2);
}

TEST(MailboxOps, AWrongAttachstartNeverHidesAFileFromTheTidying) {
  // Mailboxes written before each imported message got its own fields hold
  // records whose Attachstart belongs to another message. One that ends
  // right after the first of two attachment lines must not make the second
  // file look unused.
  const std::string dir = TempDir();
  Tnmailbox box;
  OpenStore(box, dir);
  const std::string first = dir + "12-12-2026 15-30-00.html", second = dir + "12-12-2026 15-31-00.html";
  for (const auto& f : {first, second}) ASSERT_TRUE(WriteFileAtomic(f, "<p>"));
  TStoredMessage both;
  both.Text = {Attachmentline(first), Attachmentline(second), "Text"};
  // Attachstart covers only the first attachment line plus its two-byte line end, so the record
  // claims one attachment while the text names two.
  both.Record.Attachstart = static_cast<int32_t>(both.Text[0].size() + 2);
  TStoredMessage only_second;
  only_second.Text = {Attachmentline(second), "Text"};
  only_second.Record.Attachstart = Attachmentlinebytes(only_second.Text);
  ASSERT_TRUE(box.Append("trash", both.Record, both.Text).Ok());
  ASSERT_TRUE(box.Append("in", only_second.Record, only_second.Text).Ok());

  // The lister goes by the text's leading attachment lines, not by Attachstart, and so returns
  // both files.
  const std::vector<std::string> named = box.Readattachmentfiles("trash");
  EXPECT_EQ(named, (std::vector<std::string>{first, second}));
  // The inbox message's only attachment is the second file, and deleting it must leave that file
  // because the trash still names it.
  const TTransferResult r = Deletemessages(box, kInbox, {1});
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(Bytes(second), "<p>") << "still named by the message in the trash";
}
