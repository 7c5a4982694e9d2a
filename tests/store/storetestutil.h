#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/nmailbox.h"

namespace quill::test {

inline std::string TempDir() {
  char tmpl[] = "/tmp/quill-store-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/";
}

inline std::string Bytes(const std::string& path) {
  std::string s;
  ReadWholeFile(path, s);
  return s;
}

// A store on a fresh directory with the four standard mailboxes.
inline void OpenStore(Tnmailbox& box, const std::string& dir) {
  box.LoadMailboxlist(dir);
  box.SetMailboxdirectory(dir);
}

inline void Append(Tnmailbox& box, std::vector<std::string> text, const std::string& subject = "s",
                   char flag = 'U') {
  box.Msg_Text = std::move(text);
  box.Msg_Subject = subject;
  box.Msg_From = "from";
  box.Msg_To = "to";
  box.Msg_Date = "01.02.2026 10:00";
  box.Msg_UIDL = "uidl-" + subject;
  box.Msg_Flag = flag;
  box.Appendmessage();
}

// Every message of a mailbox, read back one by one; each read must succeed.
inline std::vector<TStoredMessage> StoredMessages(const Tnmailbox& store, const std::string& mailbox) {
  std::vector<TStoredMessage> out;
  for (int n = 1; n <= store.ReadHeader(mailbox).Count; ++n) {
    TStoredMessage m;
    EXPECT_TRUE(store.Read(mailbox, n, m).Ok());
    out.push_back(m);
  }
  return out;
}

// Records every notice it receives.
struct RecordingViewer : Tmailboxviewercontrol {
  std::vector<std::pair<int, int>> notices;
  std::vector<TMailboxNotice> full;
  void Mailboxchanged(const TMailboxNotice& n) override {
    if (n.Kind == kMailboxDeleted && n.Numbers.size() > 1) {
      // Many deletes are told at once; counted here from the highest number down.
      for (auto it = n.Numbers.rbegin(); it != n.Numbers.rend(); ++it) notices.emplace_back(n.Kind, *it);
    } else {
      notices.emplace_back(n.Kind, n.Number);
    }
    full.push_back(n);
  }
};

}  // namespace quill::test
