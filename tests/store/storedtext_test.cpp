// The forms other parts of the program put in front of a stored text, read
// by one definition.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "store/mailboxfiles.h"
#include "store/storedtext.h"

using namespace quill;

// Fetched mail names attachments only in its leading "Y-Attachment=path" lines, so "/a/late" after
// "Hallo" is ignored, and so is a text whose first line is not one. Unsent mail lists one path per
// line inside a Y-Start block; when Y-Attachment-Ende is missing, the list takes the rest of the
// text.
TEST(StoredText, AttachmentFilesOfFetchedAndUnsentMail) {
  struct Case {
    const char* what;
    std::vector<std::string> text;
    std::vector<std::string> files;
  } cases[] = {
      {"fetched", {"Y-Attachment=/a/one.pdf", "Y-Attachment=/a/two.txt", "Hallo", "Y-Attachment=/a/late"},
       {"/a/one.pdf", "/a/two.txt"}},
      {"no lines", {"Subject: y", "Y-Attachment=/a/b"}, {}},
      {"unsent", {"Y-Start", "Y-Attachment", "/a/b.pdf", "/a/a.pdf", "Y-Attachment-Ende", "Y-CC", "c@x", "Y-CC-Ende",
                  "Y-Ende", "Text"},
       {"/a/b.pdf", "/a/a.pdf"}},
      {"unsent without end", {"Y-Start", "Y-Attachment", "/a/x"}, {"/a/x"}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Attachmentfiles(c.text), c.files) << c.what;
    // The raw stored bytes (as the mailbox file holds them) give the same.
    EXPECT_EQ(Attachmentfiles(std::string_view(JoinStoredText(c.text))), c.files) << c.what;
  }
  const std::vector<std::string> fetched = {"Y-Attachment=/a/b", "Text"};
  // "Y-Attachment=/a/b" is 17 characters, and CR LF makes it 19.
  EXPECT_EQ(Attachmentlinebytes(fetched), 19);  // the line and its CR LF
  EXPECT_EQ(Bodylines(fetched), std::vector<std::string>{"Text"});
}

TEST(StoredText, UnsentLayoutRoundTripAndNeverStalls) {
  // Lists are written in reverse order ("/a/1", "/a/2" becomes "/a/2", "/a/1"), and an empty list
  // gets no block.
  const auto text = Joinunsent({"/a/1", "/a/2"}, {}, {"c1@x", "c2@x"}, {"Body"});
  EXPECT_EQ(text, (std::vector<std::string>{"Y-Start", "Y-Attachment", "/a/2", "/a/1", "Y-Attachment-Ende", "Y-CC",
                                            "c2@x", "c1@x", "Y-CC-Ende", "Y-Ende", "Body"}));
  // Splitunsent returns the lists in the order they are stored, without reversing them back.
  const TUnsentBlocks b = Splitunsent(text);
  EXPECT_TRUE(b.HadBlocks);
  EXPECT_EQ(b.Attachments, (std::vector<std::string>{"/a/2", "/a/1"}));
  EXPECT_EQ(b.Cc, (std::vector<std::string>{"c2@x", "c1@x"}));
  EXPECT_EQ(b.Body, std::vector<std::string>{"Body"});
  // A block that never ends takes the rest of the text, and an unknown line is skipped.
  const TUnsentBlocks cut = Splitunsent({"Y-Start", "Y-BCC", "b@x", "Y-Seltsam", "Y-BCC-Ende", "noise"});
  // Lines inside a block are taken as they are, so "Y-Seltsam" counts as an address. With no
  // Y-Ende, "noise" stays inside the Y-Start block and is dropped, leaving Body empty.
  EXPECT_EQ(cut.Bcc, (std::vector<std::string>{"b@x", "Y-Seltsam"}));
  EXPECT_TRUE(cut.Body.empty());
  EXPECT_FALSE(Splitunsent({"Hallo"}).HadBlocks);
}

TEST(StoredText, TrustedAttachmentFilesOnlyTheFetchRunsOwnLinesInsideTheDirectory) {
  char tmpl[] = "/tmp/qp-trusted-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  const std::string dir = root + "/Attachments/";
  // a.pdf and b.txt go inside the directory, while secret stays outside it and is reached only
  // through the symlink "link".
  ASSERT_EQ(system(("mkdir -p " + dir + " && touch " + dir + "a.pdf " + dir + "b.txt " + root + "/secret && ln -s " +
                    root + "/secret " + dir + "link")
                       .c_str()),
            0);
  const std::string a = "Y-Attachment=" + dir + "a.pdf", b = "Y-Attachment=" + dir + "b.txt";
  // attachstart is the byte length of the fetch's own attachment lines: here both lines, each with
  // its CR LF, giving a.size()+2 plus b.size()+2. Lines beyond it name nothing, so with 0 nothing
  // is accepted.
  const int both = static_cast<int>(a.size() + b.size() + 4);
  struct Case {
    const char* what;
    std::vector<std::string> text;
    int attachstart;
    char flag;
    std::vector<std::string> files;
  } cases[] = {
      {"both saved files", {a, b, "Hallo"}, both, 'U', {dir + "a.pdf", dir + "b.txt"}},
      {"a body beginning with a line names nothing", {"Y-Attachment=" + root + "/secret", "Hallo"}, 0, 'U', {}},
      {"a line after the saved ones", {a, "Y-Attachment=" + root + "/secret"}, static_cast<int>(a.size() + 2), 'V',
       {dir + "a.pdf"}},
      {"outside the directory", {"Y-Attachment=" + root + "/secret"}, 100, 'U', {}},
      {"dot-dot out of it", {"Y-Attachment=" + dir + "../secret"}, 100, 'U', {}},
      {"a link out of it", {"Y-Attachment=" + dir + "link"}, 100, 'U', {}},
      {"a missing file", {"Y-Attachment=" + dir + "gone.pdf"}, 100, 'U', {}},
      {"own queued mail", {"Y-Start", "Y-Attachment", "/x/y.pdf", "Y-Attachment-Ende", "Y-Ende"}, 1, 'Q', {"/x/y.pdf"}},
      {"a fetched text dressed as queued mail",
       {"Y-Start", "Y-Attachment", root + "/secret", "Y-Attachment-Ende", "Y-Ende"}, 0, 'U', {}},
  };
  // A path must name an existing file that really lies inside dir, so "..", a symlink out of it
  // and a missing file are all refused. A queued-mail block is read only with flag 'Q'.
  for (const auto& c : cases) EXPECT_EQ(Trustedattachmentfiles(c.text, c.attachstart, c.flag, dir), c.files) << c.what;
  // Without a directory only the length counts.
  EXPECT_EQ(Trustedattachmentfiles({"Y-Attachment=/etc/passwd", "x"}, 0, 'U'), std::vector<std::string>{});
  system(("rm -rf " + root).c_str());
}
