/*
 * Converts index records and headers to and from their fixed 528-byte layout, bounds a header's
 * count by the records a file really holds, reads a whole index, and splits or joins stored
 * message texts. Field positions come from recordfield. Integers pass through PutInt and GetInt as
 * little-endian on any host, and texts pass through PutText and GetText with a single length byte.
 */
#include "store/mailboxfiles.h"

#include <cstring>

#include "platform/files.h"

namespace quill {

namespace {

// Stores the two's-complement bits, so -1 becomes four 0xFF bytes.
void PutInt(char* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<char>(u & 0xFF);
  p[1] = static_cast<char>((u >> 8) & 0xFF);
  p[2] = static_cast<char>((u >> 16) & 0xFF);
  p[3] = static_cast<char>((u >> 24) & 0xFF);
}

// Each byte goes through unsigned char first, so a char above 0x7F cannot sign-extend into the
// higher bits.
int32_t GetInt(const char* p) {
  uint32_t u = static_cast<uint32_t>(static_cast<unsigned char>(p[0])) |
               (static_cast<uint32_t>(static_cast<unsigned char>(p[1])) << 8) |
               (static_cast<uint32_t>(static_cast<unsigned char>(p[2])) << 16) |
               (static_cast<uint32_t>(static_cast<unsigned char>(p[3])) << 24);
  return static_cast<int32_t>(u);
}

void PutText(char* p, const std::string& s) {
  // Texts are cut to 80 bytes; with the length byte a field takes 81 bytes, as From at 0 and To at
  // 81 show.
  size_t n = std::min<size_t>(s.size(), kMaxRecordText);
  p[0] = static_cast<char>(n);
  std::memcpy(p + 1, s.data(), n);
}

std::string GetText(const char* p) {
  size_t n = static_cast<unsigned char>(p[0]);
  if (n > kMaxRecordText) n = kMaxRecordText;  // a damaged length byte never reads past the field
  return std::string(p + 1, n);
}

using namespace recordfield;
constexpr int kFrom = From, kTo = To, kSubject = Subject, kDate = Date, kUidl = UIDL, kSize = Size,
              kLines = Lines, kOffset = Offset, kAttachstart = Attachstart, kAttachend = Attachend, kPart = Part,
              kFlag = Flag, kChiffre = Chiffre, kWantsreply = Wantsreply;

}  // namespace

TRawRecord EncodeRecord(const TIndexRecord& r) {
  // Value-initialised, so every byte no field writes stays zero.
  TRawRecord raw{};
  PutText(raw.data() + kFrom, r.From);
  PutText(raw.data() + kTo, r.To);
  PutText(raw.data() + kSubject, r.Subject);
  PutText(raw.data() + kDate, r.Date);
  PutText(raw.data() + kUidl, r.UIDL);
  PutInt(raw.data() + kSize, r.Size);
  PutInt(raw.data() + kLines, r.Lines);
  PutInt(raw.data() + kOffset, r.Offset);
  PutInt(raw.data() + kAttachstart, r.Attachstart);
  PutInt(raw.data() + kAttachend, r.Attachend);
  PutInt(raw.data() + kPart, r.Part);
  raw[kFlag] = r.Flag;
  // The booleans are stored as single bytes, 1 or 0; decoding treats any non-zero byte as true.
  raw[kChiffre] = r.chiffre ? 1 : 0;
  raw[kWantsreply] = r.wantsreply ? 1 : 0;
  return raw;
}

TIndexRecord DecodeRecord(const char* raw) {
  TIndexRecord r;
  r.From = GetText(raw + kFrom);
  r.To = GetText(raw + kTo);
  r.Subject = GetText(raw + kSubject);
  r.Date = GetText(raw + kDate);
  r.UIDL = GetText(raw + kUidl);
  r.Size = GetInt(raw + kSize);
  r.Lines = GetInt(raw + kLines);
  r.Offset = GetInt(raw + kOffset);
  r.Attachstart = GetInt(raw + kAttachstart);
  r.Attachend = GetInt(raw + kAttachend);
  r.Part = GetInt(raw + kPart);
  r.Flag = raw[kFlag];
  r.chiffre = raw[kChiffre] != 0;
  r.wantsreply = raw[kWantsreply] != 0;
  return r;
}

// Only four integer slots carry the header; every text field of record 0 stays zero.
TRawRecord EncodeHeader(const TIndexHeader& h) {
  TRawRecord raw{};
  PutInt(raw.data() + kSize, h.Totalsize);
  PutInt(raw.data() + kLines, h.Trash);
  PutInt(raw.data() + kOffset, h.Endoffset);
  PutInt(raw.data() + kPart, h.Count);
  return raw;
}

TIndexHeader DecodeHeader(const char* raw) {
  TIndexHeader h;
  h.Totalsize = GetInt(raw + kSize);
  h.Trash = GetInt(raw + kLines);
  h.Endoffset = GetInt(raw + kOffset);
  h.Count = GetInt(raw + kPart);
  return h;
}

size_t RecordsIn(const TIndexHeader& h, size_t index_bytes) {
  if (h.Count <= 0 || index_bytes < kIndexRecordSize) return 0;
  // The header takes one record, hence the -1: a 1584-byte index (3 records) with Count 5 gives 2.
  return std::min<size_t>(static_cast<size_t>(h.Count), index_bytes / kIndexRecordSize - 1);
}

std::vector<TIndexRecord> ReadIndexFile(const std::string& idx_path, TIndexHeader* header) {
  std::string data;
  // A file shorter than one record throws, as an unreadable one does.
  if (!ReadWholeFile(idx_path, data) || data.size() < kIndexRecordSize)
    throw EInOutError("Die Indexdatei " + idx_path + " kann nicht gelesen werden.");
  TIndexHeader h = DecodeHeader(data.data());
  size_t n = RecordsIn(h, data.size());
  std::vector<TIndexRecord> out;
  out.reserve(n);
  // Record i begins at byte i * 528; record 0 is the header.
  for (size_t i = 1; i <= n; ++i) out.push_back(DecodeRecord(data.data() + i * kIndexRecordSize));
  if (header) *header = h;
  return out;
}

std::vector<std::string> SplitStoredText(std::string_view bytes) {
  // Everything from the first zero byte on is ignored, so the terminator JoinStoredText adds never
  // becomes a line.
  size_t zero = bytes.find('\0');
  if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  std::vector<std::string> lines;
  size_t start = 0;
  // A final CR LF yields no empty last line: "a\r\nb\r\n" and "a\r\nb" both give {"a", "b"}.
  while (start < bytes.size()) {
    size_t crlf = bytes.find("\r\n", start);
    if (crlf == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, crlf - start));
    start = crlf + 2;
  }
  return lines;
}

std::string JoinStoredText(const std::vector<std::string>& lines) {
  // One byte for the terminator plus two per line break: {"a", "b"} needs 7 bytes, "a\r\nb\r\n"
  // and a zero.
  size_t total = 1;
  for (const auto& l : lines) total += l.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  // An empty list becomes just this zero byte.
  out.push_back('\0');
  return out;
}

}  // namespace quill
