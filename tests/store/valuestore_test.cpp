// The store by value: what a caller reads or set up stays its own, whatever
// a list control does with the store while it is told of a change; and the
// files a store creates are its owner's alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "store/nmailbox.h"
#include "storetestutil.h"

using namespace quill;
using namespace quill::test;

namespace {

TIndexRecord Rec(const std::string& subject, char flag) {
  TIndexRecord r;
  r.Subject = subject;
  r.From = "von-" + subject;
  r.UIDL = "uidl-" + subject;
  r.Flag = flag;
  return r;
}

// A list control that reads the store back from its handler through every
// way the store offers, the current-message layer included (which moves the
// selection and overwrites the Msg_ fields).
struct ReadingViewer : Tmailboxviewercontrol {
  Tnmailbox* box = nullptr;
  int handled = 0;
  void Mailboxchanged(const TMailboxNotice& n) override {
    if (n.Kind == kMailboxClosing) return;
    ++handled;
    TStoredMessage m;
    box->Read("trash", 1, m);
    TIndexRecord r;
    box->ReadRecord(n.Mailbox, 1, r);
    box->Readsummaries(n.Mailbox);
    box->SetCurrentmailboxnumber(3);
    box->SetMsg_Number(1);
    box->Readmessage();
  }
};

}  // namespace

TEST(ValueStore, ANoticeHandlerReadingTheStoreChangesNothingForTheCaller) {
  const std::string dir = TempDir();
  ReadingViewer viewer;
  Tnmailbox box;
  viewer.box = &box;
  OpenStore(box, dir);
  ASSERT_TRUE(box.Append("in", Rec("A", 'V'), {"Text A"}).Ok());
  ASSERT_TRUE(box.Append("in", Rec("B", 'U'), {"Text B"}).Ok());
  TIndexRecord t = Rec("T", 'E');
  t.chiffre = true;
  t.Attachstart = 99;
  ASSERT_TRUE(box.Append("trash", t, {"Text T"}).Ok());
  for (const char* name : {"in", "out", "trash"}) box.Registerviewer(&viewer, name);

  // The old layer: fields set once, then used for two appends.
  box.SetCurrentmailboxnumber(1);
  box.Msg_Subject = "C";
  box.Msg_From = "von-C";
  box.Msg_UIDL = "uidl-C";
  box.Msg_Flag = 'Q';
  box.Msg_chiffre = false;
  box.Msg_Attachstart = 0;
  box.Msg_Text = {"Text C1"};
  box.Appendmessage();
  EXPECT_EQ(box.Currentmailboxname(), "in");
  EXPECT_EQ(box.Currentmailboxmessages(), 3);
  EXPECT_EQ(box.Msg_Subject, "C");
  EXPECT_EQ(box.Msg_Text, std::vector<std::string>{"Text C1"});
  box.Msg_Text = {"Text C2"};
  box.Appendmessage();
  for (int n : {3, 4}) {
    TStoredMessage m;
    ASSERT_TRUE(box.Read("in", n, m).Ok());
    EXPECT_EQ(m.Record.Subject, "C") << n;
    EXPECT_EQ(m.Record.UIDL, "uidl-C") << n;
    EXPECT_EQ(m.Record.Flag, 'Q') << n;
    EXPECT_FALSE(m.Record.chiffre) << n;
    EXPECT_EQ(m.Record.Attachstart, 0) << n;
    EXPECT_EQ(m.Text, std::vector<std::string>{n == 3 ? "Text C1" : "Text C2"});
  }

  // Select B, copy it with a changed letter, then flag it: every step works
  // on B, not on what the handler looked at last.
  box.SetCurrentmailboxnumber(1);
  box.SetMsg_Number(2);
  box.Msg_Flag = 'O';
  box.Copymessage("out", false);
  EXPECT_EQ(box.Currentmailboxnumber(), 1);
  EXPECT_EQ(box.Msg_Number(), 2);
  EXPECT_EQ(box.Msg_Subject, "B");
  box.Setmessageflag('R');
  box.Readmessage();
  EXPECT_EQ(box.Msg_Text, std::vector<std::string>{"Text B"});
  TIndexRecord r;
  ASSERT_TRUE(box.ReadRecord("in", 2, r).Ok());
  EXPECT_EQ(r.Flag, 'R');
  ASSERT_TRUE(box.ReadRecord("trash", 1, r).Ok());
  EXPECT_EQ(r.Flag, 'E') << "the message the handler had selected is not touched";
  ASSERT_TRUE(box.ReadRecord("out", 1, r).Ok());
  EXPECT_EQ(r.Subject, "B");
  EXPECT_EQ(r.Flag, 'O');

  // Deleting and moving through the old layer go on with the caller's message.
  box.SetMsg_Number(1);
  box.Deletemessage();
  EXPECT_EQ(box.Currentmailboxname(), "in");
  EXPECT_EQ(box.Currentmailboxmessages(), 3);
  box.SetMsg_Number(1);  // B now
  box.Copymessage("out", true);
  EXPECT_EQ(box.Currentmailboxmessages(), 2);
  ASSERT_TRUE(box.ReadRecord("in", 1, r).Ok());
  EXPECT_EQ(r.Subject, "C");

  // The value calls answer the same before and after a handler ran.
  TStoredMessage before, after;
  ASSERT_TRUE(box.Read("in", 2, before).Ok());
  ASSERT_TRUE(box.SetFlag("in", 1, 'V').Ok());
  ASSERT_TRUE(box.Read("in", 2, after).Ok());
  EXPECT_EQ(after.Text, before.Text);
  EXPECT_EQ(EncodeRecord(after.Record), EncodeRecord(before.Record));
  ASSERT_TRUE(box.Empty("out").Ok());
  EXPECT_EQ(box.Currentmailboxname(), "in");
  EXPECT_GE(viewer.handled, 7);
}

TEST(ValueStore, MailIsPrivate) {
  const std::string dir = TempDir();
  const mode_t old = ::umask(0);  // whatever the user's umask, mail is not readable by others
  {
    Tnmailbox box;
    OpenStore(box, dir);
    ASSERT_TRUE(box.Append("in", Rec("A", 'U'), {"geheim"}).Ok());
    ASSERT_TRUE(box.Append("in", Rec("B", 'U'), {"geheim"}).Ok());
    ASSERT_TRUE(box.Delete("in", {1}).Ok());
    ASSERT_TRUE(box.Compact("in").Ok());
    box.Mailboxes.push_back("neu=Neu");
    box.Createmailbox("neu");
  }
  ::umask(old);
  for (const char* f : {"in.idx", "in.mbx", "in.lock", "neu.idx", "neu.mbx", "neu.lock", "out.idx", "out.mbx"}) {
    struct stat st{};
    ASSERT_EQ(::stat((dir + f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
  }
}
