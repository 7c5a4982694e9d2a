#pragma once
// Byte tests shared by the codec files (ASCII only, no locale: umlauts and
// other bytes above 127 are neither blanks nor letters here).
namespace quill {
namespace codecs_chars {

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

}  // namespace codecs_chars
}  // namespace quill
