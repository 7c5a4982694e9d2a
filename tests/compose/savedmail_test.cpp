/*
 * Tests the saved-mail text format. Key lines hold the sender, recipients and subject, a 'list'
 * key is followed by lines up to '..', and the body comes last. Writesavedmail and Readsavedmail
 * turn a TSavedmail into that text and back, and Savesavedmailfile and Loadsavedmailfile do the
 * same through a path. A round trip must give back both the same struct and the same file bytes,
 * and prepared files from the test data folder cover hand-written input.
 */
#include "compose/savedmail.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"

namespace quill::compose {
namespace {

// The prepared sample files lie in the compose folder under the test data path set at build time.
const std::string kData = std::string(QUILLPOST_TEST_DATA) + "/compose/";

TSavedmail Samplemail() {
  TSavedmail m;
  m.Sender = "\"Hans Muster\"<hans@example.com>";
  m.To = "Eva <eva@example.com>";
  m.Cc = {"anna@example.com", "bert@example.com"};
  m.Bcc = {};
  // The subject holds text that looks like a list key, and the body lines below look like keys and
  // like the list end marker.
  m.Subject = " Gr\xFC\xDF" "e: cc: list";
  m.Attachments = {"/home/hans/Preis liste.pdf"};
  m.Body = {"Hallo Eva,", "", "cc: Vertrieb", "subject: kein Schl\xFCssel", "..", "-- "};
  return m;
}

TEST(Savedmail, WritesKeysListsAndBodyInFileOrder) {
  // Even an empty Bcc is written as a list. The subject keeps its leading blank after the colon,
  // and the body follows the keys directly, with its key-like and '..' lines written unchanged.
  EXPECT_EQ(Writesavedmail(Samplemail()),
            "from_name:\"Hans Muster\"<hans@example.com>\r\n"
            "to_name:Eva <eva@example.com>\r\n"
            "cc:list\r\nanna@example.com\r\nbert@example.com\r\n..\r\n"
            "bcc:list\r\n..\r\n"
            "subject: Gr\xFC\xDF" "e: cc: list\r\n"
            "attachment:list\r\n/home/hans/Preis liste.pdf\r\n..\r\n"
            "Hallo Eva,\r\n\r\ncc: Vertrieb\r\nsubject: kein Schl\xFCssel\r\n..\r\n-- \r\n");
}

// Compares field by field, so a failure names the field that differs.
void Expectsame(const TSavedmail& a, const TSavedmail& b) {
  EXPECT_EQ(a.Sender, b.Sender);
  EXPECT_EQ(a.To, b.To);
  EXPECT_EQ(a.Cc, b.Cc);
  EXPECT_EQ(a.Bcc, b.Bcc);
  EXPECT_EQ(a.Subject, b.Subject);
  EXPECT_EQ(a.Attachments, b.Attachments);
  EXPECT_EQ(a.Body, b.Body);
}

TEST(Savedmail, RoundTripKeepsBodyLinesThatLookLikeKeys) {
  char tmpl[] = "/tmp/quill-savedmail-XXXXXX";
  const std::string dir = std::string(mkdtemp(tmpl)) + "/";
  const std::string path = dir + "Antwort.EML";
  ASSERT_TRUE(Savesavedmailfile(path, Samplemail()));
  TSavedmail back;
  ASSERT_TRUE(Loadsavedmailfile(path, back));
  // The body lines that start with 'cc:', 'subject:' or '..' come back as body lines.
  Expectsame(back, Samplemail());
  // Written again, the file is byte for byte the same.
  std::string first, second;
  ASSERT_TRUE(ReadWholeFile(path, first));
  ASSERT_TRUE(Savesavedmailfile(path, back));
  ASSERT_TRUE(ReadWholeFile(path, second));
  // Saving the loaded mail again gives identical bytes, so load followed by save loses nothing.
  EXPECT_EQ(first, second);
  std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Savedmail, ReadsHandWrittenAnswer) {
  TSavedmail m;
  ASSERT_TRUE(Loadsavedmailfile(kData + "prepared-answer.eml", m));
  TSavedmail expected;
  expected.Sender = "\"Hans Muster\"<hans@example.com>";  // from_name + from_mail
  expected.To = "eva@example.com";                         // to_mail ignored
  expected.Cc = {"anna@example.com", "bert@example.com"};  // empty line skipped
  expected.Bcc = {"chef@example.com"};                     // single value
  expected.Subject = "Ihre Anfrage vom %v%";
  expected.Attachments = {"/home/hans/Preisliste.pdf"};
  expected.Body = {"Guten Tag %en%,", "", "vielen Dank f\xFCr Ihre Anfrage.", "cc: Vertrieb",
                   "subject: bleibt im Text", ".."};
  Expectsame(m, expected);
}

TEST(Savedmail, ListRunsToTheEndOfAnUnterminatedFile) {
  TSavedmail m;
  // A list without '..' takes every remaining line, which leaves the body empty.
  ASSERT_TRUE(Loadsavedmailfile(kData + "unterminated-list.eml", m));
  EXPECT_EQ(m.Subject, "Liste ohne Ende");
  EXPECT_EQ(m.Attachments, (TLines{"/tmp/a.txt", "/tmp/b.txt"}));
  EXPECT_TRUE(m.Body.empty());
}

TEST(Savedmail, ReadsKeyVariants) {
  const struct {
    const char* what;
    const char* text;
    const char* sender;
    TLines cc;
    TLines body;
  } cases[] = {
      {"plain body", "Hallo\r\nWelt", "", {}, {"Hallo", "Welt"}},
      {"LF line ends", "from_name:a\ncc:list\nx\n..\nText\n", "a", {"x"}, {"Text"}},
      {"from_mail without name", "from_mail:a@example.com\r\n", "a@example.com", {}, {}},
      {"empty single value names nobody", "cc:\r\nText", "", {}, {"Text"}},
      {"later list key replaces", "cc:a\r\ncc:list\r\nb\r\n..\r\n", "", {"b"}, {}},
      {"colon decides the key", "ccx: nein\r\ncc:ja\r\n", "", {}, {"ccx: nein", "cc:ja"}},
      {"a blank before the key is body", " cc:x\r\n", "", {}, {" cc:x"}},
      {"hand-written list key", "CC: List \r\na\r\n..\r\nText", "", {"a"}, {"Text"}},
  };
  // LF alone ends lines, an empty single value adds nobody, and a later list key replaces earlier
  // values. A key counts only at the very start of a line with the colon right after the name, and
  // once the body has begun, key-like lines stay body. A list key is read in any case with blanks
  // around 'list'.
  for (const auto& c : cases) {
    const TSavedmail m = Readsavedmail(c.text);
    EXPECT_EQ(m.Sender, c.sender) << c.what;
    EXPECT_EQ(m.Cc, c.cc) << c.what;
    EXPECT_EQ(m.Body, c.body) << c.what;
  }
}

TEST(Savedmail, MissingFileLeavesMailAlone) {
  TSavedmail m;
  m.Subject = "bleibt";
  // A missing file returns false and leaves the struct as it was.
  EXPECT_FALSE(Loadsavedmailfile(kData + "gibt-es-nicht.eml", m));
  EXPECT_EQ(m.Subject, "bleibt");
}

}  // namespace
}  // namespace quill::compose
