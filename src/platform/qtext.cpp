/*
 * Converts between program text and QString one character at a time through the codepage
 * functions.
 */
#include "platform/qtext.h"

#include <QList>

#include "platform/codepage.h"

namespace quill {

QString ToQ(std::string_view cp1252) {
  QString out;
  out.reserve(static_cast<qsizetype>(cp1252.size()));
  for (unsigned char c : cp1252) out.append(QChar(static_cast<char16_t>(Cp1252ToUnicode(c))));
  return out;
}

std::string FromQ(const QString& text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  // toUcs4 joins surrogate pairs, so a character outside the Basic Multilingual Plane becomes one
  // "?", not two.
  const auto ucs4 = text.toUcs4();
  for (auto cp : ucs4) {
    int b = UnicodeToCp1252(cp);
    out.push_back(b < 0 ? '?' : static_cast<char>(b));
  }
  return out;
}

}  // namespace quill
