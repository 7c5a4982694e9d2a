#pragma once
// The screen edge: program text (Windows-1252 bytes) to QString and back.
#include <QString>
#include <string>
#include <string_view>

namespace quill {

QString ToQ(std::string_view cp1252);
// Characters Windows-1252 cannot hold become "?".
std::string FromQ(const QString& text);

}  // namespace quill
