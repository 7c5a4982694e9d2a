// Reading a version file, the verdict, and the texts of the about window.
#include "about/version.h"

#include <gtest/gtest.h>

namespace quill::about {
namespace {

// A version is digits with at most one comma as decimal separator; the first other character ends
// it, but text must start with a digit or comma, a lone comma or a second comma is rejected, and
// an overlong digit run is not accepted as a version.
TEST(Version, ServerVersionTextIsReadWithCommaAsDecimalSeparator) {
  struct Row {
    const char* text;
    std::optional<double> value;
  } rows[] = {
      {"2,04abc", 2.04},    // the first other character ends the number
      {"2.04", 2.0},        // so does a point
      {"2,30\r\n", 2.30},
      {"3", 3.0},
      {",5", 0.5},
      {"7,", 7.0},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {" 2,04", std::nullopt},  // nothing before the number
      {",", std::nullopt},
      {"2,0,4", std::nullopt},
      {"<html>2,04", std::nullopt},
      {"123456789012345678901234567890123456", std::nullopt},  // not a version
  };
  for (const Row& r : rows) {
    const std::optional<double> v = Parseserverversion(r.text);
    ASSERT_EQ(v.has_value(), r.value.has_value()) << r.text;
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *r.value) << r.text;
    }
  }
}

TEST(Version, OnlyANewerServerVersionIsOffered) {
  // The comparable number is major plus minor hundredths: {2, 4, 0, 7} gives 2 + 0.04 = 2.04; the
  // third part and the build number are ignored.
  const double installed = Comparableversion({2, 4, 0, 7});  // 2.04
  EXPECT_DOUBLE_EQ(installed, 2.04);
  struct Row {
    const char* text;
    TUpdateVerdict verdict;
  } rows[] = {
      {"2,05", TUpdateVerdict::Newer},
      {"3", TUpdateVerdict::Newer},
      {"2,041", TUpdateVerdict::Newer},
      {"2,04", TUpdateVerdict::Uptodate},   // equal, though read from text
      {"2,04abc", TUpdateVerdict::Uptodate},
      {"2,03", TUpdateVerdict::Uptodate},   // older: nothing newer
      {"2.99", TUpdateVerdict::Uptodate},   // reads as 2
      {"kaputt", TUpdateVerdict::Connectionfailed},
      {"", TUpdateVerdict::Connectionfailed},
  };
  // A missing value means connection-failed, a strictly greater one means newer, and anything
  // else, equal or older, means up-to-date.
  for (const Row& r : rows) EXPECT_EQ(Compareversions(installed, Parseserverversion(r.text)), r.verdict) << r.text;
  EXPECT_EQ(Compareversions(installed, std::nullopt), TUpdateVerdict::Connectionfailed);
}

TEST(Version, DisplayedAndFormattedVersions) {
  // The first three parts are joined with points and the build is added as " Build: 10".
  EXPECT_EQ(Displayedversion({2, 3, 0, 10}), "2.3.0 Build: 10");
  EXPECT_DOUBLE_EQ(Comparableversion({2, 3, 0, 10}), 2.03);
  // Always two decimals with the requested separator, so 12.5 becomes "12,50".
  EXPECT_EQ(Formatversion(2.03, ','), "2,03");
  EXPECT_EQ(Formatversion(2.0, '.'), "2.00");
  EXPECT_EQ(Formatversion(12.5, ','), "12,50");
  // The build's own numbers.
  const TProgramVersion v = Programversion();
  EXPECT_GE(v.Major, 1);
  EXPECT_GE(v.Build, 0);
}

TEST(Version, FileNamesAndAddresses) {
  // Directory, case and extension of the program path do not change the archive name.
  EXPECT_EQ(Releasearchivename("/usr/bin/Quillpost"), "quillpost.zip");
  EXPECT_EQ(Releasearchivename("C:/Programme/QuillPost.EXE"), "quillpost.zip");
  EXPECT_EQ(Versionfilename("quillpost.zip"), "quillpost.ver");
  EXPECT_EQ(Downloadaddress("https://h.example/download/", "quillpost.ver"), "https://h.example/download/quillpost.ver");
  // A slash is added between base and file name when the base does not end with one.
  EXPECT_EQ(Downloadaddress("http://127.0.0.1:8000/d", "quillpost.zip"), "http://127.0.0.1:8000/d/quillpost.zip");
}

TEST(Version, TextsAreFilledInOrder) {
  const TInfoTexts& de = Infotexts(true);
  const TInfoTexts& en = Infotexts(false);
  // Each %s marker takes the next value in order.
  EXPECT_EQ(Filltext(de.Offer, {"2,00", "2,04"}), "Version 2,00, auf dem Server ist 2,04.\nAktualisieren?");
  EXPECT_EQ(Filltext(en.Progress, {"10", "300"}), "10 of 300 Bytes downloaded");
  EXPECT_EQ(Filltext(de.Progress, {"10", "300"}), "Heruntergeladen 10 von 300 Bytes");
  // A value holding a marker is not filled again; missing values leave the marker.
  EXPECT_EQ(Filltext("%s und %s", {"50%d"}), "50%d und %s");
  // Each language carries its decimal separator, used when versions are shown in its texts.
  EXPECT_EQ(de.Decimalseparator, ',');
  EXPECT_EQ(en.Decimalseparator, '.');
}

}  // namespace
}  // namespace quill::about
