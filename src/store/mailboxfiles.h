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

// Reads all message records of an index file in one pass (for the list).
// Throws EInOutError when the file cannot be read.
std::vector<TIndexRecord> ReadIndexFile(const std::string& idx_path, TIndexHeader* header = nullptr);

// The text of a stored message split at CR LF, ending at the first zero byte.
std::vector<std::string> SplitStoredText(std::string_view bytes);
// The stored form of a text: every line followed by CR LF, then a zero byte.
std::string JoinStoredText(const std::vector<std::string>& lines);

}  // namespace quill
