// quillpost-tool splitaddress, replysubject and html2text: UTF-8 in and out,
// exit status on wrong use.
#include <gtest/gtest.h>

#include "toolrun.h"
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Result = quill::test::TToolResult;
// Wraps the shared helper so each call passes its argument list by value; the result carries the
// exit status and the captured standard output that the tests compare.
Result Runtool(std::vector<std::string> args) { return quill::test::RunTool(std::move(args)); }

// Folder of the HTML inputs, built from a build-time macro; the trailing slash lets file names be
// appended directly.
const std::string kData = QUILLPOST_TEST_DATA "/compose/";

// splitaddress prints the display name and the address on two lines, with an empty first line when
// there is no display name; replysubject drops the reply prefixes, and an empty subject gives a
// line built from the date.
TEST(ComposeTool, PrintsNameAndAddressOrReplySubject) {
  const struct {
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {{"splitaddress", "\"M\xC3\xBCller, Hans\" <hans@example.com>"},
       "M\xC3\xBCller, Hans\nhans@example.com\n"},
      {{"splitaddress", "hans@example.com"}, "\nhans@example.com\n"},
      {{"replysubject", "AW: Re: Gr\xC3\xBC\xC3\x9F" "e", "01.08.2009 14:05"},
       "Re:Gr\xC3\xBC\xC3\x9F" "e\n"},
      {{"replysubject", "", "01.08.2009 14:05"}, "Ihre Mail vom 01.08.2009 14:05\n"},
  };
  for (const auto& c : cases) {
    const Result r = Runtool(c.args);
    // The second argument is streamed on failure so the failing case can be told apart.
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
}

TEST(ComposeTool, Html2textShowsHtmlAsTheTextWindowDoes) {
  Result r = Runtool({"html2text", kData + "newsletter-utf8.html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "Gr\xC3\xBC\xC3\x9F" "e\n"
            "Gr\xC3\xBC\xC3\x9F" "e aus M\xC3\xBCnchen,\n\n\n"
            "Preis: 12 &lt;netto&gt;\n\n"  // "&amp;lt;" is the escaped text, decoded once
            "Shop\n");
  // A file that is not UTF-8 is read as Windows-1252.
  r = Runtool({"html2text", kData + "cp1252.html"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Gr\xC3\xBC\xC3\x9F" "e & Dank\n\n");
}

// A missing argument for splitaddress or replysubject, or an input file that cannot be read, must
// each end with a nonzero exit status.
TEST(ComposeTool, WrongUseFails) {
  EXPECT_NE(Runtool({"splitaddress"}).status, 0);
  EXPECT_NE(Runtool({"replysubject", "nur eins"}).status, 0);
  EXPECT_NE(Runtool({"html2text", kData + "gibt-es-nicht.html"}).status, 0);
}

}  // namespace
