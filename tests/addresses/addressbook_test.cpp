#include <gtest/gtest.h>

#include <cstdlib>

#include "addresses/addressbook.h"
#include "platform/files.h"

using namespace quill;

TEST(AddressBook, AddIfAbsentSortsWithoutDuplicatesAndSaves) {
  char tmpl[] = "/tmp/quill-adr-XXXXXX";
  const std::string path = std::string(::mkdtemp(tmpl)) + "/Adressen.buch";
  EXPECT_FALSE(Addifabsent(path, "\"Zora\" <z@example.org>"));  // a missing book is created
  EXPECT_FALSE(Addifabsent(path, "\"anna\" <a@example.org>"));
  EXPECT_TRUE(Addifabsent(path, "\"ANNA\" <A@EXAMPLE.ORG>"));  // case does not make a new entry
  std::string data;
  ASSERT_TRUE(ReadWholeFile(path, data));
  EXPECT_EQ(data, "\"anna\" <a@example.org>\r\n\"Zora\" <z@example.org>\r\n");
  std::vector<std::string> entries = {"b", "A", "a", "C"};
  Sortaddressbook(entries);
  EXPECT_EQ(entries, (std::vector<std::string>{"A", "b", "C"}));
  bool saved = true;
  EXPECT_FALSE(Addifabsent("/nonexistent-dir/x.buch", "x", &saved));
  EXPECT_FALSE(saved);
}
