/*
 * Checks the QString bridge: ToQ and FromQ carry all 256 Windows-1252 bytes through QString as one
 * character each, characters outside the codepage come back as question marks, and Utf8 literals
 * match converted program text.
 */
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/qtext.h"

using namespace quill;

TEST(QText, EveryByteRoundTripsThroughQString) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  QString q = ToQ(all);
  EXPECT_EQ(q.size(), 256);
  EXPECT_EQ(FromQ(q), all);
  EXPECT_EQ(q.toUtf8().toStdString(), Cp1252ToUtf8(all));
}

TEST(QText, CharactersOutsideTheCodepageBecomeQuestionMarks) {
  EXPECT_EQ(FromQ(QString::fromUtf8("\xE4\xB8\xAD\xC3\xBC")), "?\xFC");
}

TEST(QText, SourceLiteralAndProgramTextOfTheSameWordAgree) {
  // The source file is UTF-8, the program text Windows-1252.
  EXPECT_EQ(Utf8("Größe €"), ToQ("Gr\xF6\xDF" "e \x80"));
}
