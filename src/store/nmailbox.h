#pragma once
// The mail store: one directory of mailboxes, a current mailbox and a
// current message. No message data is held in memory apart from the fields
// of the current message; every operation opens the files it needs and
// closes them again. File errors escape as EInOutError.
//
// Crash safety: an index is never rewritten in place. Delete writes the new
// index beside the old one and renames it over it; compaction writes the new
// pair beside the old one and commits with a rename, and a half-finished
// compaction is completed or discarded the next time the mailbox is opened.
#include <array>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/mailboxfiles.h"

namespace quill {

// Kinds of change notices sent to the list controls.
enum TMailboxChange : int {
  kMailboxAppended = 0,
  kMailboxDeleted = 1,
  kMailboxFlagChanged = 2,
  kMailboxEmptied = 3,
  kMailboxClosing = 5,
};

// A list control that follows a mailbox.
class Tmailboxviewercontrol {
 public:
  virtual ~Tmailboxviewercontrol() = default;
  virtual void Mailboxchanged(int kind, int number) {}
  // Several messages deleted at once (numbers ascending, as they were before
  // the delete). A list can take them in one pass; by default each is told
  // as its own delete notice, from the highest number down.
  virtual void Mailboxesdeleted(const std::vector<int>& numbers) {
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) Mailboxchanged(1, *it);
  }
};

class Tnmailbox {
 public:
  static constexpr int kViewerSlots = 256;

  Tnmailbox() = default;
  ~Tnmailbox();
  Tnmailbox(const Tnmailbox&) = delete;
  Tnmailbox& operator=(const Tnmailbox&) = delete;

  // The mailbox list: lines "name=title". Must be set before the directory.
  std::vector<std::string> Mailboxes;
  // Reads "mailbox.ini" from the directory, or sets and writes the four
  // standard mailboxes when it cannot be read.
  void LoadMailboxlist(const std::string& directory);
  // Writes the list to "mailbox.ini" in the directory (atomically).
  bool SaveMailboxlist(const std::string& directory);

  const std::string& Mailboxdirectory() const { return directory_; }
  // Creates the directory and every listed mailbox whose index is missing.
  void SetMailboxdirectory(std::string dir);

  std::string Mailboxname(int i) const;
  // Number of the mailbox with that name (ignoring case), 0 when none.
  int Mailboxnumberof(const std::string& name) const;
  void Createmailbox(const std::string& name);

  int Currentmailboxnumber() const { return current_number_; }
  void SetCurrentmailboxnumber(int v);
  const std::string& Currentmailboxname() const { return current_name_; }
  void SetCurrentmailboxname(const std::string& s);
  int Currentmailboxmessages() const { return messages_; }
  int Currentnmailboxsize() const { return size_; }
  int Currentnmailboxtrash() const { return trash_; }
  void Refreshmailbox();

  // The current message.
  int Msg_Number() const { return msg_number_; }
  void SetMsg_Number(int v);
  std::string Msg_From, Msg_To, Msg_Subject, Msg_Date, Msg_UIDL;
  int Msg_Lines() const { return msg_lines_; }
  int Msg_Size() const { return msg_size_; }
  int Msg_Part = 0;
  int Msg_Attachstart = 0;
  int Msg_Attachend = 0;
  char Msg_Flag = ' ';
  bool Msg_chiffre = false;
  bool Msg_wantsreply = false;
  std::vector<std::string> Msg_Text;

  // The record the current Msg_ fields describe (Offset 0).
  TIndexRecord MessageRecord() const;

  void Readmessage();
  void Appendmessage();
  void Setmessageflag(char c);
  void Deletemessage();
  // Deletes several messages of the current mailbox with one rewrite of the
  // index; notices go out from the highest number down so that every number
  // stays valid for the listener while it is told.
  void Deletemessages(std::vector<int> numbers);
  void Copymessage(const std::string& target, bool move);
  void Compactmailbox();
  void Emptymailbox(int i);

  // The files named by the leading "Y-Attachment=" lines of every message of
  // a mailbox; only the attachment lines are read (Attachstart bytes).
  std::vector<std::string> Readattachmentfiles(const std::string& name) const;
  // The same for the current message.
  std::vector<std::string> Msg_Attachmentfiles() const;

  // The whole index file of a mailbox (header and records) in one read.
  std::string Readindexbytes(const std::string& name) const;
  // All summaries of a mailbox in one read (for the list control).
  std::vector<TIndexRecord> Readsummaries(const std::string& name) const;

  // True when any message of any listed mailbox carries this UIDL. The set
  // of stored UIDLs is read once and then kept in step with every append,
  // copy, delete and emptying; changing the mailbox list reads it anew.
  bool Uidlknown(const std::string& uidl);
  void Forgetuidls() { uidls_valid_ = false; uidls_.clear(); }

  bool Registerviewer(Tmailboxviewercontrol* control, const std::string& name);
  void Unregisterviewer(Tmailboxviewercontrol* control);
  void Notifyviewers(const std::string& name, int kind, int number);

  // Test seam: called at every commit step of delete and compaction with
  // the step's name, so tests can end the process there.
  static std::function<void(const char*)>& FaultPoint();

 private:
  std::string IdxPath(const std::string& name) const { return directory_ + name + ".idx"; }
  std::string MbxPath(const std::string& name) const { return directory_ + name + ".mbx"; }
  void ClearMessage();
  void LoadRecord(const TIndexRecord& r, int number);
  // Completes or discards a compaction that was interrupted.
  void RecoverMailbox(const std::string& name) const;
  // Rewrites the current index without the given (sorted, unique) numbers.
  int64_t RewriteIndexWithout(const std::vector<int>& sorted_numbers);

  std::string directory_;
  int current_number_ = 0;
  std::string current_name_;
  int messages_ = 0;
  int size_ = 0;
  int trash_ = 0;
  int msg_number_ = 0;
  int msg_lines_ = 0;
  int msg_size_ = 0;
  struct Slot {
    Tmailboxviewercontrol* control = nullptr;
    std::string name;
  };
  std::array<Slot, kViewerSlots> viewers_{};
  void AddUidl(const std::string& uidl);
  void RemoveUidl(const std::string& uidl);
  bool uidls_valid_ = false;
  std::unordered_map<std::string, int> uidls_;  // UIDL -> number of stored messages carrying it
};

// The four standard mailbox lines.
std::vector<std::string> DefaultMailboxes();

}  // namespace quill
