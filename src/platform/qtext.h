#pragma once
// The screen edge: program text (Windows-1252 bytes) to QString and back.
#include <QString>
#include <string>
#include <string_view>

namespace quill {

QString ToQ(std::string_view cp1252);
// Characters Windows-1252 cannot hold become "?".
std::string FromQ(const QString& text);

// A string literal of our own source code (UTF-8, as every source file is)
// as QString: captions, object names, menu texts. Program text, which is
// Windows-1252, goes through ToQ instead; a literal such as "\xF6" handed to
// Utf8 would not survive.
inline QString Utf8(const char* literal) { return QString::fromUtf8(literal); }

}  // namespace quill
