// The link collection's list operations and its file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/files.h"
#include "reader/linklist.h"

using namespace quill;
using namespace quill::reader;

using Links = std::vector<std::string>;

// Each case holds the input, the list expected after removal and the count removed. In the second
// case, the duplicate at index 1 is filled by the last entry "c", so "b" and "c" swap places.
TEST(Linklist, DuplicateRemovalMovesTheLastEntryIntoTheGap) {
  const struct {
    Links in, out;
    int removed;
  } cases[] = {
      {{"a", "b", "a", "c"}, {"a", "b", "c"}, 1},
      {{"a", "a", "b", "c"}, {"a", "c", "b"}, 1},
      {{"a", "A", "a"}, {"a", "A"}, 1},  // exact comparison
      {{"x", "x", "x"}, {"x"}, 2},
      {{}, {}, 0},
  };
  for (const auto& c : cases) {
    Links l = c.in;
    EXPECT_EQ(Removeduplicates(l), c.removed);
    EXPECT_EQ(l, c.out);
  }
}

TEST(Linklist, ExtendingSkipsFullAddressesAndUnselectedEntries) {
  Links l = {"seite.html", "http://a.de/x", "HTTPS://b.de", "ftp://c.de", "unten/y.htm"};
  // Index 0 is relative and gets the host prefix plus a slash. Indexes 1 to 3 already carry a
  // scheme, matched without regard to case, so only one entry changes.
  EXPECT_EQ(Extendlinks(l, {0, 1, 2, 3}, "www.example.org"), 1);
  EXPECT_EQ(l, (Links{"www.example.org/seite.html", "http://a.de/x", "HTTPS://b.de", "ftp://c.de", "unten/y.htm"}));
  // A prefix that already ends in a slash gets no second one.
  EXPECT_EQ(Extendlinks(l, {4}, "d.de/"), 1);
  EXPECT_EQ(l[4], "d.de/unten/y.htm");
}

TEST(Linklist, ImportTakesEachLinkOfIdenticalLinesOnce) {
  const std::string file =
      "<DT><A HREF=\"http://x.de/\">X</A>\r\n"
      "<dt><a href=\"http://y.de/\">Y</a>\r\n"
      "<DT><A HREF=\"http://x.de/\">X</A>\r\n"
      "<a href=\"\">leer</a>\r\n"
      "<a href=\"ohne-ende\r\n";
  // Of the five lines, the repeated x line is taken once, the empty href and the unterminated
  // quote yield nothing, and the case of the tags does not matter.
  const Links got = Importbookmarks(file);
  EXPECT_EQ(got, (Links{"http://x.de/", "http://y.de/"}));
}

TEST(Linklist, ExportEscapesEveryEntryAndTheFileRoundTrips) {
  // The second entry tries to break out of the attribute, so the page may carry it only as
  // entities.
  const std::string page = Exportpage({"http://a.de/?a=1&b=2", "\"><script>alert(1)</script>"});
  EXPECT_EQ(page.rfind("<html>\r\n <head>\r\n   <title>Quillpost Linksammlung</title>", 0), 0u);
  EXPECT_NE(page.find("<a href=\"http://a.de/?a=1&amp;b=2\">http://a.de/?a=1&amp;b=2</a><br>\r\n"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  EXPECT_NE(page.find("&quot;&gt;&lt;script&gt;"), std::string::npos);

  char tmpl[] = "/tmp/qp-links-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = std::string(tmpl) + "/";
  EXPECT_EQ(Loadlinks(dir).size(), 1u);  // no file: the default entry
  ASSERT_TRUE(Savelinks(dir, {"b", "a"}));
  EXPECT_EQ(Loadlinks(dir), (Links{"b", "a"}));
  system(("rm -rf " + dir).c_str());
}
