/*
 * Round-trips the list font through the settings file: fixed defaults when nothing is stored,
 * written under its section as name and size keys, read back into both the stored value and the
 * derived QFont, and a failed save into a directory that does not exist.
 */
#include "widgets/listfont.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"

namespace quill {
namespace {

TEST(Listfont, DefaultsThenSavedValuesComeBack) {
  char tmpl[] = "/tmp/quill-listfont-XXXXXX";
  const std::string dir = std::string(mkdtemp(tmpl)) + "/";
  const std::string ini = dir + "quillpost.ini";

  // An odd value goes in first, so the default checks below pass only if loading a file that does
  // not exist yet really replaced it.
  Listfont() = TListfont{"x", 99};
  Loadlistfont(ini);
  EXPECT_EQ(Listfont().Name, "Courier New");
  EXPECT_EQ(Listfont().Size, 10);

  Listfont() = TListfont{"DejaVu Sans Mono", 12};
  ASSERT_TRUE(Savelistfont(ini));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(ini, text));
  EXPECT_NE(text.find("[Sondereinstellungen]"), std::string::npos);
  EXPECT_NE(text.find("Listenfelderfont=DejaVu Sans Mono"), std::string::npos);
  EXPECT_NE(text.find("Listenfelderfontgroesse=12"), std::string::npos);

  Listfont() = TListfont{};
  Loadlistfont(ini);
  EXPECT_EQ(Listfont().Name, "DejaVu Sans Mono");
  EXPECT_EQ(Listfont().Size, 12);
  EXPECT_EQ(Listqfont().pointSize(), 12);

  EXPECT_FALSE(Savelistfont(dir + "fehlt/quillpost.ini"));
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace quill
