/*
 * Checks the address book helpers on strings and on a book file in a fresh temporary directory.
 * Addifabsent reads the file, adds an entry unless a case-insensitive match exists, and writes the
 * book back sorted with CRLF line ends. Readaddresslist turns vCard or CSV text into "\"Name\"
 * <address>" entries, which Mergeaddresses folds into an existing book, counting only new
 * addresses. Normalizeaddressbook and Sortaddressbook rewrite a book in memory and drop case
 * duplicates.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "addresses/addressbook.h"
#include "platform/files.h"

using namespace quill;

TEST(AddressBook, AddIfAbsentSortsWithoutDuplicatesAndSaves) {
  char tmpl[] = "/tmp/quill-adr-XXXXXX";
  const std::string path = std::string(::mkdtemp(tmpl)) + "/Adressen.buch";
  // Returns true only when the entry was already there; a new entry, even in a book that does not
  // exist yet, returns false.
  EXPECT_FALSE(Addifabsent(path, "\"Zora\" <z@example.org>"));  // a missing book is created
  EXPECT_FALSE(Addifabsent(path, "\"anna\" <a@example.org>"));
  EXPECT_TRUE(Addifabsent(path, "\"ANNA\" <A@EXAMPLE.ORG>"));  // case does not make a new entry
  std::string data;
  ASSERT_TRUE(ReadWholeFile(path, data));
  EXPECT_EQ(data, "\"anna\" <a@example.org>\r\n\"Zora\" <z@example.org>\r\n");
  std::vector<std::string> entries = {"b", "A", "a", "C"};
  Sortaddressbook(entries);
  // Sorting ignores case and drops case duplicates: of "A" and "a" only the one earlier in the
  // input stays.
  EXPECT_EQ(entries, (std::vector<std::string>{"A", "b", "C"}));
  bool saved = true;
  // When the book cannot be written, the optional flag reports it as false.
  EXPECT_FALSE(Addifabsent("/nonexistent-dir/x.buch", "x", &saved));
  EXPECT_FALSE(saved);
}

TEST(AddressBook, NormalisingAndCaseDuplicates) {
  std::vector<std::string> book = {"bert@example.org", "Anna A. <anna@example.org>", "\"anna a.\" <ANNA@example.org>",
                                   "cora@example.org (Cora C)"};
  // A bare address gets an empty quoted name, a bracketed comment becomes the name, and the second
  // "anna" entry is dropped as a case duplicate of the first.
  Normalizeaddressbook(book);
  EXPECT_EQ(book, (std::vector<std::string>{"\"\" <bert@example.org>", "\"Anna A.\" <anna@example.org>",
                                            "\"Cora C\" <cora@example.org>"}));
}

TEST(AddressBook, ImportFromVcardAndCsvAddsOnlyNewAddresses) {
  const std::string vcf =
      "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:J\xC3\xBCrgen M\xC3\xBC\r\n ller\r\nEMAIL;TYPE=work:juergen@example.org\r\n"
      "item1.EMAIL;TYPE=home:j.mueller@example.net\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\nVERSION:3.0\nN:Doe;Jane;;;\nEMAIL:jane@example.org\nEND:VCARD\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ohne Adresse\r\nEND:VCARD\r\n";
  // The folded FN line is joined with its continuation, each EMAIL of a card makes its own entry,
  // N "Doe;Jane" gives "Jane Doe", LF-only cards are read too, and a card without EMAIL adds
  // nothing.
  EXPECT_EQ(Readaddresslist(vcf),
            (std::vector<std::string>{"\"J\xFCrgen M\xFCller\" <juergen@example.org>",
                                      "\"J\xFCrgen M\xFCller\" <j.mueller@example.net>", "\"Jane Doe\" <jane@example.org>"}));
  const std::string csv =
      "First Name,Last Name,Display Name,E-mail Address,E-mail 2 Address\r\n"
      "Max,Muster,,max@example.org,\r\n"
      ",,\"Firma, GmbH\",info@firma.example,\"vertrieb@firma.example\"\r\n";
  // The header row names the columns; first and last name are joined when the display name is
  // empty, a quoted comma stays in the field, and every filled e-mail column gives an entry.
  EXPECT_EQ(Readaddresslist(csv),
            (std::vector<std::string>{"\"Max Muster\" <max@example.org>", "\"Firma, GmbH\" <info@firma.example>",
                                      "\"Firma, GmbH\" <vertrieb@firma.example>"}));
  const std::string semicolons = "Name;E-Mail\nM\xFC" "ller;mueller@example.org\n";  // Windows-1252
  // A semicolon header is read as the field separator too.
  EXPECT_EQ(Readaddresslist(semicolons), (std::vector<std::string>{"\"M\xFC" "ller\" <mueller@example.org>"}));
  std::vector<std::string> book = {"\"Max\" <MAX@example.org>"};
  EXPECT_EQ(Mergeaddresses(book, Readaddresslist(csv)), 2);
  EXPECT_EQ(book, (std::vector<std::string>{"\"Firma, GmbH\" <info@firma.example>",
                                            "\"Firma, GmbH\" <vertrieb@firma.example>", "\"Max\" <MAX@example.org>"}));
}
