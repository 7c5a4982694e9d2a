#pragma once
// Mailbox files: a message file "<name>.mbx" holding the texts one after
// another (lines with CR LF, then a zero byte) and an index file "<name>.idx"
// of 528-byte records (record 0 the header, records 1..N the summaries).
// Integers are 32-bit little-endian, texts length-prefixed Windows-1252
// strings of at most 80 characters.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

inline constexpr int kIndexRecordSize = 528;
inline constexpr int kMaxRecordText = 80;

// Byte offsets of the fields of an index record. The header record (0) uses
// the Size, Lines, Offset and Part slots for Totalsize, Trash, Endoffset and
// Count.
namespace recordfield {
inline constexpr int From = 0, To = 81, Subject = 162, Date = 243, UIDL = 324;
inline constexpr int Size = 488, Lines = 492, Offset = 496, Attachstart = 500, Attachend = 504;
inline constexpr int Part = 516, Flag = 520, Chiffre = 523, Wantsreply = 524;
}  // namespace recordfield

// The four mailboxes every store has, by their place in "mailbox.ini".
inline constexpr int kInbox = 1;      // fetched mail
inline constexpr int kSentbox = 2;    // sent mail
inline constexpr int kTrashbox = 3;   // filtered and thrown-away mail
inline constexpr int kUnsentbox = 4;  // queue of mail still to be sent

// Status letters of stored messages.
inline constexpr char kFlagUnread = 'U';
inline constexpr char kFlagRead = 'V';
inline constexpr char kFlagReplied = 'R';
inline constexpr char kFlagQueued = 'Q';
inline constexpr char kFlagSent = 'O';
inline constexpr char kFlagFailed = 'E';
inline constexpr char kFlagFetched = 'A';
inline constexpr char kFlagNone = ' ';

// The largest message file the index can address: offsets are signed 32 bits.
inline constexpr int64_t kMaxMailboxBytes = 0x7FFFFFFF;

// A file error inside a store operation; the operation stops there.
class EInOutError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One message record (1..N) of an index file.
struct TIndexRecord {
  std::string From, To, Subject, Date, UIDL;
  int32_t Size = 0;
  int32_t Lines = 0;
  int32_t Offset = 0;
  int32_t Attachstart = 0;
  int32_t Attachend = 0;
  int32_t Part = 0;
  char Flag = ' ';
  bool chiffre = false;
  bool wantsreply = false;
};

// Record 0 of an index file.
struct TIndexHeader {
  int32_t Totalsize = 0;
  int32_t Trash = 0;
  int32_t Endoffset = 0;
  int32_t Count = 0;
};

using TRawRecord = std::array<char, kIndexRecordSize>;

// Encoding and decoding of records; texts longer than 80 characters are cut.
TRawRecord EncodeRecord(const TIndexRecord& r);
TIndexRecord DecodeRecord(const char* raw);
TRawRecord EncodeHeader(const TIndexHeader& h);
TIndexHeader DecodeHeader(const char* raw);

// The header's count bounded by the whole records the index really holds
// (a negative or too large count never makes anyone read past the file).
size_t RecordsIn(const TIndexHeader& h, size_t index_bytes);

// Reads all message records of an index file in one pass (for the list).
// Throws EInOutError when the file cannot be read.
std::vector<TIndexRecord> ReadIndexFile(const std::string& idx_path, TIndexHeader* header = nullptr);

// The text of a stored message split at CR LF, ending at the first zero byte.
std::vector<std::string> SplitStoredText(std::string_view bytes);
// The stored form of a text: every line followed by CR LF, then a zero byte.
std::string JoinStoredText(const std::vector<std::string>& lines);

}  // namespace quill
