// The forms other parts of the program put in front of a stored text, read
// by one definition.
#include <gtest/gtest.h>

#include "store/mailboxfiles.h"
#include "store/storedtext.h"

using namespace quill;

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
  EXPECT_EQ(Attachmentlinebytes(fetched), 19);  // the line and its CR LF
  EXPECT_EQ(Bodylines(fetched), std::vector<std::string>{"Text"});
}

TEST(StoredText, UnsentLayoutRoundTripAndNeverStalls) {
  const auto text = Joinunsent({"/a/1", "/a/2"}, {}, {"c1@x", "c2@x"}, {"Body"});
  EXPECT_EQ(text, (std::vector<std::string>{"Y-Start", "Y-Attachment", "/a/2", "/a/1", "Y-Attachment-Ende", "Y-CC",
                                            "c2@x", "c1@x", "Y-CC-Ende", "Y-Ende", "Body"}));
  const TUnsentBlocks b = Splitunsent(text);
  EXPECT_TRUE(b.HadBlocks);
  EXPECT_EQ(b.Attachments, (std::vector<std::string>{"/a/2", "/a/1"}));
  EXPECT_EQ(b.Cc, (std::vector<std::string>{"c2@x", "c1@x"}));
  EXPECT_EQ(b.Body, std::vector<std::string>{"Body"});
  // A block that never ends takes the rest of the text, and an unknown line is skipped.
  const TUnsentBlocks cut = Splitunsent({"Y-Start", "Y-BCC", "b@x", "Y-Seltsam", "Y-BCC-Ende", "noise"});
  EXPECT_EQ(cut.Bcc, (std::vector<std::string>{"b@x", "Y-Seltsam"}));
  EXPECT_TRUE(cut.Body.empty());
  EXPECT_FALSE(Splitunsent({"Hallo"}).HadBlocks);
}
