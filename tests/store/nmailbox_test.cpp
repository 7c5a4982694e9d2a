/*
 * Tests the mailbox store Tnmailbox against the two files it keeps for each mailbox. The index
 * (".idx") is a 528-byte header followed by one 528-byte record per message, so record n sits at
 * n*kIndexRecordSize. The message file (".mbx") holds the texts, each line ended by CR LF and each
 * text by a NUL byte. The Store fixture opens a fresh store in a temporary directory, registers a
 * RecordingViewer on "in" and selects mailbox 1, so Append lands in "in" and each notice is
 * recorded as a (kind, number) pair. The tests then read the raw bytes back to check what every
 * call wrote.
 */
#include <gtest/gtest.h>

#include <functional>

#include "store/nmailbox.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

class Store : public ::testing::Test {
 protected:
  // OpenStore must come first, because it creates mailbox.ini and the pairs that the viewer name
  // and mailbox number 1 refer to. Mailbox numbers follow the order in mailbox.ini: 1 in, 2 out, 3
  // trash, 4 unsent.
  void SetUp() override {
    dir = TempDir();
    OpenStore(box, dir);
    box.Registerviewer(&viewer, "in");
    box.SetCurrentmailboxnumber(1);
  }
  // Numbering starts at 1 because slot 0 is the header. The whole file is read again on every
  // call, so the result always shows what is on disk.
  TIndexRecord Record(const std::string& name, int n) {
    std::string idx = Bytes(dir + name + ".idx");
    return DecodeRecord(idx.data() + n * kIndexRecordSize);
  }
  TIndexHeader Header(const std::string& name) { return DecodeHeader(Bytes(dir + name + ".idx").data()); }

  std::string dir;
  RecordingViewer viewer;  // outlives the store, which tells it when it closes
  Tnmailbox box;
};

TEST_F(Store, StandardMailboxesAreCreatedEmpty) {
  EXPECT_EQ(Bytes(dir + "mailbox.ini"),
            "in=Eingegangene Mails\r\nout=Ausgegangene Mails\r\ntrash=Papierkorb\r\nunsent=Noch zu Senden\r\n");
  for (const char* name : {"in", "out", "trash", "unsent"}) {
    // An empty mailbox is a header of 528 zero bytes with no records and an empty message file.
    EXPECT_EQ(FileSize(dir + name + ".idx"), 528) << name;
    EXPECT_EQ(FileSize(dir + name + ".mbx"), 0) << name;
    EXPECT_EQ(Bytes(dir + name + ".idx"), std::string(528, '\0'));
  }
}

// A bad line in "mailbox.ini" is skipped and reported; the other mailboxes
// open, the fixed four keep their numbers, and no file is made outside the
// directory. The file itself is left for the user to look at.
TEST(MailboxList, BadLinesAreSkippedAndNothingIsCreatedOutside) {
  // mailboxes is the expected content of box.Mailboxes in "name=title" form, and rejected is the
  // expected number of Rejectedlines. When one of the fixed four is missing, it still appears with
  // its default title, as "out" does in "empty name". The "binary" case gives its length of 15
  // explicitly because the literal holds NUL bytes.
  const struct {
    const char* name;
    std::string ini;
    std::vector<std::string> mailboxes;
    size_t rejected;
  } cases[] = {
      {"parent", "in=Ein\r\nout=Aus\r\ntrash=Papierkorb\r\nunsent=Noch\r\n../../boese=B\r\nreise=Reise\r\n",
       {"in=Ein", "out=Aus", "trash=Papierkorb", "unsent=Noch", "reise=Reise"}, 1},
      {"empty name", "in=Ein\r\n=Leer\r\ntrash=P\r\nunsent=N\r\n",
       {"in=Ein", "out=Ausgegangene Mails", "trash=P", "unsent=N"}, 1},
      {"no equals", "in=Ein\r\nout=Aus\r\ntrash=P\r\nunsent=N\r\nkaputt\r\n",
       {"in=Ein", "out=Aus", "trash=P", "unsent=N"}, 1},
      {"absolute and dots", "in=E\r\nout=A\r\ntrash=P\r\nunsent=N\r\n/tmp/x=X\r\n..=Y\r\na\\b=Z\r\n",
       {"in=E", "out=A", "trash=P", "unsent=N"}, 3},
      {"binary", std::string("\x00\x01\xFF=\x02\x89PNG\r\n\x1a\n\x00\x00", 15),
       {"in=Eingegangene Mails", "out=Ausgegangene Mails", "trash=Papierkorb", "unsent=Noch zu Senden"}, 3},
      {"good", "in=Ein\r\nout=Aus\r\ntrash=P\r\nunsent=N\r\nSuche=Suche\r\n",
       {"in=Ein", "out=Aus", "trash=P", "unsent=N", "Suche=Suche"}, 0},
  };
  for (const auto& c : cases) {
    const std::string top = TempDir();
    const std::string dir = top + "data/";
    ASSERT_TRUE(ForceDirectories(dir));
    ASSERT_TRUE(WriteFileAtomic(dir + "mailbox.ini", c.ini));
    Tnmailbox box;
    OpenStore(box, dir);
    EXPECT_EQ(box.Mailboxes, c.mailboxes) << c.name;
    EXPECT_EQ(box.Rejectedlines.size(), c.rejected) << c.name;
    EXPECT_EQ(Bytes(dir + "mailbox.ini"), c.ini) << c.name;  // kept as it was
    for (const auto& line : c.mailboxes)
      EXPECT_TRUE(FileExists(dir + line.substr(0, line.find('=')) + ".idx")) << c.name << " " << line;
    EXPECT_EQ(ListFiles(top, "*").size(), 0u) << c.name;  // nothing beside the directory
    EXPECT_FALSE(FileExists(top + "boese.idx"));
    EXPECT_FALSE(FileExists("/tmp/x.idx"));
  }
}

// The first text "first\r\nmessage\r\n\0" is 17 bytes, so the second starts at offset 17.
// "x\r\n\0" is 4 bytes, which makes both Endoffset and Totalsize 21. The 100-character subject is
// cut to 80, and byte 162 of record 2 holds that length, 80. Each append sends a kind-0 notice
// carrying the new message number.
TEST_F(Store, AppendWritesTextRecordAndHeader) {
  Append(box, {"first", "message"});
  Append(box, {"x"}, std::string(100, 'S'));
  std::string mbx = Bytes(dir + "in.mbx");
  EXPECT_EQ(mbx, std::string("first\r\nmessage\r\n\0x\r\n\0", 21));
  TIndexRecord r = Record("in", 2);
  EXPECT_EQ(r.Size, 4);
  EXPECT_EQ(r.Lines, 1);
  EXPECT_EQ(r.Offset, 17);
  EXPECT_EQ(r.Subject, std::string(80, 'S'));
  EXPECT_EQ(Bytes(dir + "in.idx")[2 * 528 + 162], 80);
  EXPECT_EQ(r.Flag, 'U');
  TIndexHeader h = Header("in");
  EXPECT_EQ(h.Count, 2);
  EXPECT_EQ(h.Endoffset, 21);
  EXPECT_EQ(h.Totalsize, 21);
  EXPECT_EQ(box.Currentmailboxmessages(), 2);
  EXPECT_EQ(viewer.notices, (std::vector<std::pair<int, int>>{{0, 1}, {0, 2}}));

  box.Msg_Text.clear();  // an empty text stores nothing and tells nobody
  box.Appendmessage();
  EXPECT_EQ(Header("in").Count, 2);
  EXPECT_EQ(viewer.notices.size(), 2u);
}

// SetMsg_Number loads the record fields such as Msg_Subject. Readmessage loads the text, keeping
// empty lines.
TEST_F(Store, ReadBackAndSelection) {
  Append(box, {"a", "", "b"}, "one");
  Append(box, {"c"}, "two");
  box.SetMsg_Number(0);  // below 1 selects the first
  EXPECT_EQ(box.Msg_Number(), 1);
  EXPECT_EQ(box.Msg_Subject, "one");
  box.SetMsg_Number(5);  // above the count changes nothing
  EXPECT_EQ(box.Msg_Number(), 1);
  box.Readmessage();
  EXPECT_EQ(box.Msg_Text, (std::vector<std::string>{"a", "", "b"}));
  // Names are matched regardless of case, so "IN" selects mailbox 1 and is reported as stored,
  // "in". An unknown name or an out-of-range number selects 0.
  box.SetCurrentmailboxname("IN");
  EXPECT_EQ(box.Currentmailboxname(), "in");
  EXPECT_EQ(box.Currentmailboxnumber(), 1);
  box.SetCurrentmailboxname("nirgends");
  EXPECT_EQ(box.Currentmailboxnumber(), 0);
  EXPECT_EQ(box.Currentmailboxname(), "");
  box.SetCurrentmailboxnumber(9);
  EXPECT_EQ(box.Currentmailboxnumber(), 0);
}

// Deleting message 2 of 3 removes its record, so the index shrinks to header plus two records and
// old record 3 moves up to slot 2. The message file keeps its bytes: "two\r\n\0" is 6 bytes, and
// those are only counted in the header's Trash. The notice has kind 1 with the deleted number.
TEST_F(Store, DeleteKeepsTextsAndCountsTrash) {
  Append(box, {"one"}, "1");
  Append(box, {"two"}, "2");
  Append(box, {"three"}, "3");
  std::string mbx_before = Bytes(dir + "in.mbx");
  box.SetMsg_Number(2);
  box.Deletemessage();
  EXPECT_EQ(FileSize(dir + "in.idx"), 3 * 528);
  EXPECT_EQ(Bytes(dir + "in.mbx"), mbx_before);
  EXPECT_EQ(Header("in").Trash, 6);
  EXPECT_EQ(Header("in").Count, 2);
  EXPECT_EQ(Record("in", 2).Subject, "3");
  EXPECT_EQ(box.Currentnmailboxtrash(), 6);
  EXPECT_EQ(viewer.notices.back(), std::make_pair(1, 2));

  box.SetCurrentmailboxnumber(2);  // empty "out": message number 0 deletes nothing
  box.Deletemessage();
  EXPECT_EQ(Header("out").Count, 0);
}

// Duplicates (4 twice) and numbers past the count (9) are dropped, so only 2, 4 and 6 go. The
// notices come from the highest number down.
TEST_F(Store, DeleteSeveralInOneRewrite) {
  for (int i = 1; i <= 6; ++i) Append(box, {"m" + std::to_string(i)}, std::to_string(i));
  viewer.notices.clear();
  box.Deletemessages({2, 4, 4, 6, 9});
  EXPECT_EQ(Header("in").Count, 3);
  EXPECT_EQ(Record("in", 1).Subject, "1");
  EXPECT_EQ(Record("in", 2).Subject, "3");
  EXPECT_EQ(Record("in", 3).Subject, "5");
  EXPECT_EQ(viewer.notices, (std::vector<std::pair<int, int>>{{1, 6}, {1, 4}, {1, 2}}));
}

// Only the flag byte changes: offset 520 within record 1, which is file offset 528+520. The notice
// has kind 2.
TEST_F(Store, FlagChangeRewritesOneByte) {
  Append(box, {"one"});
  std::string before = Bytes(dir + "in.idx");
  box.SetMsg_Number(1);
  box.Setmessageflag('V');
  std::string after = Bytes(dir + "in.idx");
  before[528 + 520] = 'V';
  EXPECT_EQ(after, before);
  EXPECT_EQ(viewer.notices.back(), std::make_pair(2, 1));
}

// A copy appends a second copy of the text at the end of the target's message file, rather than
// pointing at the source's bytes, so record 3 ends exactly at Endoffset.
TEST_F(Store, CopyAndMove) {
  Append(box, {"keep"}, "k");
  Append(box, {"move me"}, "m");
  box.SetMsg_Number(1);
  box.Copymessage("in", false);  // a duplicate pointing at a second copy of the text
  EXPECT_EQ(Header("in").Count, 3);
  EXPECT_EQ(Record("in", 3).Offset, Header("in").Endoffset - Record("in", 3).Size);
  EXPECT_NE(Record("in", 3).Offset, Record("in", 1).Offset);

  RecordingViewer unsent;
  box.Registerviewer(&unsent, "unsent");
  box.SetCurrentmailboxnumber(1);
  box.SetMsg_Number(2);
  box.Msg_Flag = 'Q';  // the copy takes the changed field, the source keeps its own
  // With true the message is moved, so "in" drops from 3 to 2 and "unsent" (mailbox 4) gets it as
  // its first message.
  box.Copymessage("unsent", true);
  EXPECT_EQ(Header("in").Count, 2);
  EXPECT_EQ(Record("unsent", 1).Flag, 'Q');
  EXPECT_EQ(unsent.notices, (std::vector<std::pair<int, int>>{{0, 1}}));
  box.SetCurrentmailboxnumber(4);
  box.Readmessage();
  EXPECT_EQ(box.Msg_Text, std::vector<std::string>{"move me"});
  box.Unregisterviewer(&unsent);

  box.SetCurrentmailboxnumber(1);
  // An unknown target throws EInOutError and leaves the source untouched.
  EXPECT_THROW(box.Copymessage("fehlt", false), EInOutError);
  EXPECT_EQ(Header("in").Count, 2);
}

// Deleting 1 and 3 of 5 and then compacting rewrites the texts 2, 4 and 5 back to back from offset
// 0 in their old order. Trash returns to 0, the file size equals the sum of the sizes and equals
// Totalsize, and selection goes back to message 1. No extra "in.*" file is left behind.
TEST_F(Store, CompactKeepsOrderAndReclaimsTrash) {
  for (int i = 1; i <= 5; ++i) Append(box, {"text " + std::to_string(i), "line"}, std::to_string(i));
  box.Deletemessages({1, 3});
  box.Compactmailbox();
  TIndexHeader h = Header("in");
  EXPECT_EQ(h.Trash, 0);
  EXPECT_EQ(h.Count, 3);
  int32_t expect_offset = 0;
  const char* subjects[] = {"2", "4", "5"};
  for (int i = 1; i <= 3; ++i) {
    TIndexRecord r = Record("in", i);
    EXPECT_EQ(r.Subject, subjects[i - 1]);
    EXPECT_EQ(r.Offset, expect_offset);
    expect_offset += r.Size;
  }
  EXPECT_EQ(FileSize(dir + "in.mbx"), expect_offset);
  EXPECT_EQ(h.Totalsize, expect_offset);
  EXPECT_EQ(box.Msg_Number(), 1);
  box.SetMsg_Number(3);
  box.Readmessage();
  EXPECT_EQ(box.Msg_Text, (std::vector<std::string>{"text 5", "line"}));
  EXPECT_EQ(ListFiles(dir, "in.*"), (std::vector<std::string>{"in.idx", "in.lock", "in.mbx"}));
}

// Emptying resets the index to the bare zero header and the message file to 0 bytes, clears
// Msg_Flag to a space and sends kind 3 with number 0.
TEST_F(Store, EmptyingResetsThePairAndTellsItsViewers) {
  Append(box, {"one"});
  box.Emptymailbox(1);
  EXPECT_EQ(Bytes(dir + "in.idx"), std::string(528, '\0'));
  EXPECT_EQ(FileSize(dir + "in.mbx"), 0);
  EXPECT_EQ(box.Currentmailboxmessages(), 0);
  EXPECT_EQ(box.Msg_Flag, ' ');
  EXPECT_EQ(viewer.notices.back(), std::make_pair(3, 0));
}

// Refreshing with the index gone builds an empty pair and keeps the old 11-byte text unchanged as
// in.mbx.bak.
TEST_F(Store, MissingIndexIsCreatedAndOrphanedTextsAreKept) {
  Append(box, {"precious"});
  DeleteFile(dir + "in.idx");
  box.Refreshmailbox();
  EXPECT_EQ(FileSize(dir + "in.idx"), 528);
  EXPECT_EQ(FileSize(dir + "in.mbx"), 0);
  EXPECT_EQ(Bytes(dir + "in.mbx.bak"), std::string("precious\r\n\0", 11));
}

// At close every registered viewer gets kind 5, even one registered on a name that is no mailbox.
// Mailbox 3 is trash. The unknown flag letter 'z' is read back as stored.
TEST(StoreLifecycle, ClosingTellsEveryViewerAndUnknownLettersAreKept) {
  std::string dir = TempDir();
  RecordingViewer a, b;
  {
    Tnmailbox box;
    OpenStore(box, dir);
    box.Registerviewer(&a, "in");
    box.Registerviewer(&b, "elsewhere");
    box.SetCurrentmailboxnumber(3);
    Append(box, {"x"}, "s", 'z');
    box.SetMsg_Number(1);
    EXPECT_EQ(box.Msg_Flag, 'z');
  }
  EXPECT_EQ(a.notices.back(), std::make_pair(5, 0));
  EXPECT_EQ(b.notices.back(), std::make_pair(5, 0));
}

// Registering beyond kViewerSlots returns false. A notice for "IN" reaches no viewer registered on
// "in".
TEST(StoreLifecycle, ViewerSlotsRunOut) {
  Tnmailbox box;
  std::vector<RecordingViewer> viewers(Tnmailbox::kViewerSlots + 1);
  for (int i = 0; i < Tnmailbox::kViewerSlots; ++i) EXPECT_TRUE(box.Registerviewer(&viewers[i], "in"));
  EXPECT_FALSE(box.Registerviewer(&viewers.back(), "in"));
  TMailboxNotice note;
  note.Kind = kMailboxFlagChanged;
  note.Mailbox = "IN";  // names are matched exactly
  note.Number = 1;
  box.Notifyviewers(note);
  EXPECT_TRUE(viewers[0].notices.empty());
  for (auto& v : viewers) box.Unregisterviewer(&v);
}

// Checks that the store's answer to Uidlknown stays current through appends, copies, deletes,
// emptying and moves. A second store opened fresh on the same directory must give the same
// answers. The 120-character UIDL is stored cut to 80 characters yet is still found by its full
// form.
TEST_F(Store, KnownUidlsFollowEveryChange) {
  const std::string long_uidl(120, 'u');
  auto fresh = [&](const std::string& uidl) {  // what a store reading every mailbox answers
    Tnmailbox other;
    OpenStore(other, dir);
    return other.Uidlknown(uidl);
  };
  Append(box, {"a"}, "a");  // UIDL "uidl-a"
  EXPECT_TRUE(box.Uidlknown("uidl-a"));
  EXPECT_FALSE(box.Uidlknown("uidl-b"));
  Append(box, {"b"}, "b");
  box.Msg_Text = {"c"};
  box.Msg_UIDL = long_uidl;
  box.Appendmessage();
  // Trace: uidl-a is copied to trash, then deleted from "in" and still known through the trash
  // copy. Emptying trash makes it unknown. uidl-b is moved to "out". Finally message 1 of "in",
  // now the long UIDL, is deleted.
  struct Step { std::function<void()> change; std::vector<std::pair<std::string, bool>> expect; } steps[] = {
      {[] {}, {{"uidl-b", true}, {long_uidl, true}}},
      {[&] { box.SetMsg_Number(1); box.Copymessage("trash", false); }, {{"uidl-a", true}}},
      {[&] { box.SetMsg_Number(1); box.Deletemessage(); }, {{"uidl-a", true}}},  // the copy in trash
      {[&] { box.Emptymailbox(3); }, {{"uidl-a", false}, {"uidl-b", true}}},
      {[&] { box.SetCurrentmailboxnumber(1); box.SetMsg_Number(1); box.Copymessage("out", true); },
       {{"uidl-b", true}}},
      {[&] { box.SetCurrentmailboxnumber(1); box.Deletemessages({1}); }, {{long_uidl, false}, {"uidl-b", true}}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].change();
    std::vector<std::string> uidls = {""};  // an empty UIDL is never stored
    for (const auto& [uidl, known] : steps[i].expect) {
      EXPECT_EQ(box.Uidlknown(uidl), known) << "step " << i << " " << uidl.substr(0, 10);
      EXPECT_EQ(fresh(uidl), known) << "step " << i;
      uidls.push_back(uidl);
    }
    // All at once answers as one by one, with the record of that message.
    std::vector<TIndexRecord> records;
    // The result runs parallel to uidls, and records is filled at the index of each match.
    const std::vector<bool> many = box.Findstored(uidls, "", &records);
    ASSERT_EQ(many.size(), uidls.size());
    EXPECT_FALSE(many[0]);
    for (size_t k = 1; k < uidls.size(); ++k) {
      TIndexRecord one;
      EXPECT_EQ(many[k], box.Findstored(uidls[k], "", &one)) << "step " << i;
      if (many[k]) {
        EXPECT_EQ(records[k].UIDL, uidls[k].substr(0, 80)) << "step " << i;
        EXPECT_EQ(one.UIDL, records[k].UIDL) << "step " << i;
      }
    }
  }
}
