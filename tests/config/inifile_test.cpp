/*
 * Tests the settings file reader and writer: defaults for a missing file or key, writes that reach
 * the file at once with CR LF line ends, section and key names matched without regard to case,
 * number and boolean parsing, keeping foreign lines such as comments, erasing sections and keys,
 * and batched writes between BeginUpdate and EndUpdate.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "platform/files.h"

using namespace quill;

namespace {
// Each call makes a new temporary folder, so no two tests share a file; the file itself is not
// created.
std::string TempFile(const char* name) {
  char tmpl[] = "/tmp/quill-ini-XXXXXX";
  return std::string(::mkdtemp(tmpl)) + "/" + name;
}
std::string Contents(const std::string& f) {
  std::string s;
  ReadWholeFile(f, s);
  return s;
}
}  // namespace

TEST(IniFile, MissingFileAndKeysGiveDefaults) {
  TIniFile ini(TempFile("none.ini"));
  EXPECT_EQ(ini.ReadString("A", "b", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("A", "b", 42), 42);
  EXPECT_TRUE(ini.ReadBool("A", "b", true));
}

TEST(IniFile, WritesAtOnceWithCrLfAndMatchesWithoutCase) {
  std::string f = TempFile("s.ini");
  TIniFile ini(f);
  ASSERT_TRUE(ini.WriteBool(keys::kSondereinstellungen, keys::kOnlinemode, true));
  ASSERT_TRUE(ini.WriteInteger(keys::kSondereinstellungen, keys::kZeilenbreite, 72));
  ASSERT_TRUE(ini.WriteString(keys::kEinstellungen, keys::kRueckantwort, "j\xFCrgen@x.de"));
  EXPECT_EQ(Contents(f),
            "[Sondereinstellungen]\r\nOnlinemode=1\r\nZeilenbreite=72\r\n\r\n"
            "[Einstellungen]\r\nR\xFC" "ckantwort=j\xFCrgen@x.de\r\n");
  TIniFile other(f);  // a second reader sees the value at once
  EXPECT_TRUE(other.ReadBool("SONDEREINSTELLUNGEN", "onlinemode", false));
  EXPECT_EQ(other.ReadInteger("sondereinstellungen", "ZEILENBREITE", 80), 72);
  // Writing with lowercase names updates the existing key, which the other object reads back, and
  // the section still holds two keys, so no duplicate was added.
  ASSERT_TRUE(ini.WriteInteger("sondereinstellungen", "zeilenbreite", 60));
  EXPECT_EQ(other.ReadInteger(keys::kSondereinstellungen, keys::kZeilenbreite, 80), 60);
  EXPECT_EQ(ini.ReadSection(keys::kSondereinstellungen).size(), 2u);
}

TEST(IniFile, BooleansAndIntegers) {
  std::string f = TempFile("b.ini");
  WriteFileAtomic(f, "[S]\nA=1\nB=0\nC=7\nD=abc\nE= 12 \nF=$10\n");
  TIniFile ini(f);
  // D is not a number, so the default -5 and false come back; blanks around 12 are ignored and
  // "$10" is read as hexadecimal, giving 16.
  struct Case { const char* key; bool b; int i; } cases[] = {
      {"A", true, 1}, {"B", false, 0}, {"C", true, 7}, {"D", false, -5}, {"E", true, 12}, {"F", true, 16}};
  for (const auto& c : cases) {
    EXPECT_EQ(ini.ReadBool("S", c.key, false), c.b) << c.key;
    EXPECT_EQ(ini.ReadInteger("S", c.key, -5), c.i) << c.key;
  }
}

TEST(IniFile, KeepsOtherLinesAndErases) {
  std::string f = TempFile("k.ini");
  WriteFileAtomic(f, "; comment\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  TIniFile ini(f);
  ini.WriteString("A", "z", "3");
  // A new key is appended at the end of its section, before the blank line that separates it from
  // the next.
  EXPECT_EQ(Contents(f), "; comment\r\n[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
  ini.EraseSection("a");
  // Erasing a section removes its lines and the blank line after it; the comment line above stays.
  EXPECT_EQ(Contents(f), "; comment\r\n[B]\r\ny=2\r\n");
  ini.DeleteKey("B", "Y");
  EXPECT_FALSE(ini.ValueExists("B", "y"));
  EXPECT_TRUE(ini.SectionExists("b"));
}

TEST(IniFile, BatchedWritesGiveTheSameFileWithOneRewrite) {
  std::string one = TempFile("one.ini"), batch = TempFile("batch.ini");
  WriteFileAtomic(one, "[A]\r\nx=1\r\n");
  WriteFileAtomic(batch, "[A]\r\nx=1\r\n");
  TIniFile a(one), b(batch);
  a.WriteString("A", "y", "2");
  a.WriteBool("B", "z", true);
  a.WriteInteger("a", "X", 5);
  b.BeginUpdate();
  b.WriteString("A", "y", "2");
  b.WriteBool("B", "z", true);
  // Until EndUpdate the file keeps its old contents while reads already see the new values.
  EXPECT_EQ(Contents(batch), "[A]\r\nx=1\r\n");  // nothing written yet
  EXPECT_EQ(b.ReadString("A", "y", ""), "2");    // but read back at once
  b.WriteInteger("a", "X", 5);
  ASSERT_TRUE(b.EndUpdate());
  // The batch must produce a file byte for byte equal to the one from three separate writes.
  EXPECT_EQ(Contents(batch), Contents(one));
}
