#pragma once
// Conversion between the program's internal text (Windows-1252 bytes in
// std::string) and UTF-8, the encoding of the Linux file system, process
// arguments and terminals. Nobody else converts.
#include <string>
#include <string_view>

namespace quill {

// Every byte maps to one character; the five bytes Windows-1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 control of the same
// value so that the round trip back is lossless.
std::string Cp1252ToUtf8(std::string_view text);

// Characters Windows-1252 cannot hold, and malformed UTF-8 sequences, become "?".
std::string Utf8ToCp1252(std::string_view text);

// The Unicode code point of one Windows-1252 byte.
char32_t Cp1252ToUnicode(unsigned char byte);
// The Windows-1252 byte of a code point, or -1 when it has none.
int UnicodeToCp1252(char32_t cp);

}  // namespace quill
