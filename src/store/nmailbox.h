#pragma once
// The mail store: one directory of mailboxes.
//
// Messages travel by value: Append, Read, Copy, Move, SetFlag, Delete,
// Compact and Empty name the mailbox and the message they work on and return
// what happened; reading never moves anything, and a change notice carries
// the mailbox, the number and the record. The older current-message
// interface (Currentmailbox*, Msg_*, Readmessage, Appendmessage, ...) is a
// thin layer over these calls; its file errors escape as EInOutError.
//
// Safety of the user's mail:
// - every operation that writes takes the mailbox's lock ("<name>.lock",
//   an advisory flock), so the program and the command-line tool never write
//   one mailbox at the same time; readers take it shared;
// - an append is flushed to disk (text, then index) before it reports
//   Stored, so a message may be deleted on the server after that;
// - an index is never rewritten in place: delete writes the new index beside
//   the old one and renames it over it; compaction writes the new pair beside
//   the old one and commits with a rename, and a half-finished compaction is
//   completed or discarded the next time the mailbox is written;
// - a damaged index (its counters disagree with the files) is found before
//   any write, the two files are kept as numbered copies, and the mailbox is
//   only read until it is repaired; compaction drops only the bytes the
//   deleted-bytes counter accounts for.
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

// One change of one mailbox. A handler gets everything it needs here and
// never has to read the store back.
struct TMailboxNotice {
  int Kind = kMailboxAppended;
  std::string Mailbox;       // the name the list registered under
  int Number = 0;            // appended, flag changed: that message; deleted: the first one
  TIndexRecord Record;       // appended, flag changed: the record as stored
  std::vector<int> Numbers;  // deleted: every removed number, ascending, as before the delete
};

// A list control that follows a mailbox.
class Tmailboxviewercontrol {
 public:
  virtual ~Tmailboxviewercontrol() = default;
  virtual void Mailboxchanged(const TMailboxNotice& notice) {}
};

// What a store operation did.
enum class TStoreStatus {
  Stored,          // done (appended, read, changed, deleted, ...)
  UidlKnown,       // not appended: a message with this UIDL is stored already
  MailboxMissing,  // no such mailbox, or its index file is missing
  MessageMissing,  // no message with that number
  Damaged,         // the mailbox's files disagree; it is only read until repaired
  TooLarge,        // the message file would pass what the index can address
  Changed,         // another process changed the mailbox meanwhile; nothing was lost
  Failed,          // a file could not be read or written; Reason says why
};

struct TStoreResult {
  TStoreStatus Status = TStoreStatus::Stored;
  int Number = 0;      // the new message's number after an append or copy
  int Skipped = 0;     // messages of a many-message call that were not handled
  std::string Reason;  // German, for the user (Windows-1252); empty when Stored
  bool Ok() const { return Status == TStoreStatus::Stored; }
};

// A message by value: its record and its text lines.
struct TStoredMessage {
  TIndexRecord Record;
  std::vector<std::string> Text;
};

// The state of a mailbox's files.
struct TMailboxHealth {
  bool Missing = false;  // no index file
  bool Damaged = false;
  std::string Reason;               // German, when damaged
  std::vector<std::string> Copies;  // where the damaged files were kept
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
  // standard mailboxes when it cannot be read. Lines that name no mailbox
  // or a file outside the directory are skipped and kept in Rejectedlines.
  void LoadMailboxlist(const std::string& directory);
  std::vector<std::string> Rejectedlines;
  // Writes the list to "mailbox.ini" in the directory (atomically).
  bool SaveMailboxlist(const std::string& directory);

  const std::string& Mailboxdirectory() const { return directory_; }
  // Creates the directory and every listed mailbox whose index is missing,
  // and finishes or discards compactions that a crashed process left.
  void SetMailboxdirectory(std::string dir);

  std::string Mailboxname(int i) const;
  // Number of the mailbox with that name (ignoring case), 0 when none.
  int Mailboxnumberof(const std::string& name) const;
  // The list's spelling of a name given in any case; empty when not listed.
  std::string Listedname(const std::string& name) const;
  void Createmailbox(const std::string& name);

  // ---- messages by value ----
  // Mailbox names are matched without regard to case. None of these throw.

  // Appends a message; the record's Lines, Size and Offset are set by the
  // store. Stored means text and index are on disk.
  TStoreResult Append(const std::string& mailbox, const TIndexRecord& record, const std::vector<std::string>& text);
  // Appends many messages under one lock with two flushes in all.
  TStoreResult Append(const std::string& mailbox, const std::vector<TStoredMessage>& messages);
  TStoreResult Read(const std::string& mailbox, int number, TStoredMessage& out) const;
  TStoreResult ReadRecord(const std::string& mailbox, int number, TIndexRecord& out) const;
  // Appends a copy of message `number` of `source` to `target`; `adjust` may
  // change the copy's record (its status letter, say) before it is written.
  TStoreResult Copy(const std::string& source, int number, const std::string& target,
                    const std::function<void(TIndexRecord&)>& adjust = {});
  // Copies the messages to `target`, then deletes them from `source` in one
  // rewrite. A move cut short leaves a duplicate, never a loss: a message is
  // deleted only when its copy is stored and its record is unchanged.
  // `progress` is asked before each message is read (done, total); when it
  // answers false the messages read so far are moved and the rest stay
  // (Stored, with Skipped counting them).
  using TProgress = std::function<bool(int done, int total)>;
  TStoreResult Move(const std::string& source, const std::vector<int>& numbers, const std::string& target,
                    const std::function<void(TIndexRecord&)>& adjust = {}, const TProgress& progress = {});
  TStoreResult SetFlag(const std::string& mailbox, int number, char flag);
  TStoreResult Delete(const std::string& mailbox, std::vector<int> numbers);
  // Rewrites the mailbox so that its message file holds only the texts of
  // its messages.
  TStoreResult Compact(const std::string& mailbox);
  TStoreResult Empty(const std::string& mailbox);
  // Rebuilds the index of a damaged mailbox from what its files still hold:
  // every record whose text lies in the message file is kept, texts after
  // the last of them come back as messages of their own ("U"). The damaged
  // files stay as copies.
  TStoreResult Repair(const std::string& mailbox);

  // Checks the files of a mailbox (header against whole records and both
  // files' sizes). A damaged mailbox's files are kept as numbered copies the
  // first time it is found so.
  TMailboxHealth Check(const std::string& mailbox) const;
  // Header and records of a mailbox as far as they can be read, without
  // changing anything; throws EInOutError when the index cannot be read.
  TIndexHeader ReadHeader(const std::string& mailbox) const;

  // ---- the current mailbox and message (a layer over the calls above) ----
  int Currentmailboxnumber() const { return current_number_; }
  void SetCurrentmailboxnumber(int v);
  const std::string& Currentmailboxname() const { return current_name_; }
  void SetCurrentmailboxname(const std::string& s);
  int Currentmailboxmessages() const { return messages_; }
  int Currentnmailboxsize() const { return size_; }
  int Currentnmailboxtrash() const { return trash_; }
  void Refreshmailbox();

  int Msg_Number() const { return msg_number_; }
  void SetMsg_Number(int v);
  std::string Msg_From, Msg_To, Msg_Subject, Msg_Date, Msg_UIDL;
  int Msg_Lines() const { return msg_lines_; }
  int Msg_Size() const { return msg_size_; }
  int Msg_Part = 0;
  int Msg_Attachstart = 0;
  int Msg_Attachend = 0;
  char Msg_Flag = kFlagNone;
  bool Msg_chiffre = false;
  bool Msg_wantsreply = false;
  std::vector<std::string> Msg_Text;

  // The record the current Msg_ fields describe (Offset 0).
  TIndexRecord MessageRecord() const;

  void Readmessage();
  void Appendmessage();
  void Setmessageflag(char c);
  void Deletemessage();
  void Deletemessages(std::vector<int> numbers);
  void Copymessage(const std::string& target, bool move);
  void Compactmailbox();
  void Emptymailbox(int i);

  // The files named by the texts of every message of a mailbox; only the
  // attachment lines are read where the record tells their length.
  std::vector<std::string> Readattachmentfiles(const std::string& name) const;

  // The whole index file of a mailbox (header and records) in one read.
  std::string Readindexbytes(const std::string& name) const;
  // All summaries of a mailbox in one read (for the list control).
  std::vector<TIndexRecord> Readsummaries(const std::string& name) const;

  // True when a message with this UIDL, fetched for the account with this
  // address, is stored in any mailbox. A stored record's To field holds the
  // address of the account that fetched it; a record whose To holds no
  // address counts for every account. An empty account matches any record.
  // Each mailbox's UIDLs are read once and read again when its index changes
  // on disk (another process may have appended).
  bool Uidlknown(const std::string& uidl, const std::string& account = {});
  // The same, and the record of the first such message (its sender, subject
  // and recipients for a report) when `record` is given.
  bool Findstored(const std::string& uidl, const std::string& account, TIndexRecord* record);
  // The same for many UIDLs at once (each index looked at once): which are
  // stored, and with `records` their records ("" UIDLs are never stored).
  std::vector<bool> Findstored(const std::vector<std::string>& uidls, const std::string& account,
                               std::vector<TIndexRecord>* records);
  void Forgetuidls() { uidl_cache_.clear(); }

  bool Registerviewer(Tmailboxviewercontrol* control, const std::string& name);
  void Unregisterviewer(Tmailboxviewercontrol* control);
  void Notifyviewers(const TMailboxNotice& notice);

  // Test seams: called at every commit step of append, delete and
  // compaction with the step's name, and at every flush to disk, so tests
  // can end the process there or count the flushes.
  static std::function<void(const char*)>& FaultPoint();

 private:
  std::string IdxPath(const std::string& name) const { return directory_ + name + ".idx"; }
  std::string MbxPath(const std::string& name) const { return directory_ + name + ".mbx"; }
  void ClearMessage();
  void LoadRecord(const TIndexRecord& r, int number);
  void Throw(const TStoreResult& r) const;
  void AfterWrite(const std::string& name);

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

  struct UidlCache {
    std::string signature;  // device, inode, size and change time of the index
    struct Entry {
      std::string scope;  // account address ("" = any)
      int number;         // message number in that mailbox
    };
    std::unordered_multimap<std::string, Entry> scopes;  // by UIDL
    std::string index;  // the index bytes the entries were read from
  };
  std::unordered_map<std::string, UidlCache> uidl_cache_;  // by mailbox name
  // A mailbox's UIDLs as its index holds them now; null without an index.
  UidlCache* Currentuidls(const std::string& name);
  bool Lookupuidl(const UidlCache& c, const std::string& uidl, const std::string& scope, TIndexRecord* record) const;
  mutable std::unordered_map<std::string, std::string> reported_;  // damaged mailbox -> reason already kept
};

// Every attachment file named by any stored message of any mailbox; false in
// `complete` when a mailbox could not be read (then nothing may be tidied).
std::vector<std::string> Referencedattachments(const Tnmailbox& store, bool* complete = nullptr);

// True for a line "name=title" whose name stays inside the mailbox
// directory: not empty, no "/" or "\\", not "." or "..", no control bytes.
bool Validmailboxline(const std::string& line);

// The four standard mailbox lines.
std::vector<std::string> DefaultMailboxes();

// The mail address in a record's To text ("Name <a@b>", "a@b"), lower case;
// empty when it holds none.
std::string Recordaddress(const std::string& to);

}  // namespace quill
