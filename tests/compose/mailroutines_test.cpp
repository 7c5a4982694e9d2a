/*
 * Exercises the mail helper routines one at a time: splitting, formatting and checking addresses,
 * reply subjects, placeholder replacement and expansion, file-name and folder helpers, line
 * splitting, and the business-card and quoted-reply flow. The reply tests plug in a fake
 * environment that supplies the settings folder, own identity, card name, line width and
 * answer-address switch, and records every message. Fake services count the mark-answered calls
 * and keep each reply setup they are asked to open. TempDir removes its folder when it goes out of
 * scope, so each test starts from an empty directory.
 */
#include "compose/mailroutines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "compose/product.h"
#include "message/codecs.h"
#include "platform/files.h"

namespace quill::compose {
namespace {

// ---- Addresses ----

struct SplitCase {
  // Input text, then the display name and bare address Splitaddress must return.
  const char* text;
  const char* name;
  const char* address;
};

TEST(Splitaddress, ReadsEveryAddressForm) {
  // Covers quoted and unquoted names, the name in parentheses after the address, blanks and tabs
  // around it, name and address swapped, angle brackets inside quotes, and an encoded-word name.
  // Empty text gives both parts empty.
  const SplitCase cases[] = {
      {"\"M\xFCller, Hans\" <hans@example.com>", "M\xFCller, Hans", "hans@example.com"},
      {"\"M\xFCller, Hans\"<hans@example.com>", "M\xFCller, Hans", "hans@example.com"},
      {"Hans M\xFCller <hans@example.com>", "Hans M\xFCller", "hans@example.com"},
      {"hans@example.com (Hans M\xFCller)", "Hans M\xFCller", "hans@example.com"},
      {"hans@example.com", "", "hans@example.com"},
      {" \thans@example.com  ", "", "hans@example.com"},
      {"<hans@example.com>", "", "hans@example.com"},
      // The part holding "@" is the address, whichever side it stood on.
      {"hans@example.com <Hans>", "Hans", "hans@example.com"},
      // Inside quotes angle brackets are part of the name.
      {"\"Team <Vertrieb>\" <vertrieb@example.com>", "Team <Vertrieb>", "vertrieb@example.com"},
      {"=?iso-8859-1?Q?M=FCller?= <m@example.com>", "M\xFCller", "m@example.com"},
      {"", "", ""},
  };
  for (const SplitCase& c : cases) {
    const TAddress a = Splitaddress(c.text);
    EXPECT_EQ(a.Name, c.name) << c.text;
    EXPECT_EQ(a.Address, c.address) << c.text;
  }
}

TEST(Formataddress, WritesQuotedNameWithoutBlankAndReadsBack) {
  // A name is quoted and followed by '<' with no blank in between; with no name, only the bare
  // address is written.
  EXPECT_EQ(Formataddress("Hans M\xFCller", "h@example.com"), "\"Hans M\xFCller\"<h@example.com>");
  EXPECT_EQ(Formataddress("", "h@example.com"), "h@example.com");
  // Names holding a comma, parentheses or nothing at all read back unchanged through Splitaddress.
  for (const char* name : {"M\xFCller, Hans", "", "O'Brien (Vertrieb)"}) {
    const TAddress a = Splitaddress(Formataddress(name, "a@example.com"));
    EXPECT_EQ(a.Name, name);
    EXPECT_EQ(a.Address, "a@example.com");
  }
}

// Collects the texts Checkaddress would show, so the test can count them instead of opening
// dialogs.
struct RecordingDialogs : TMailDialogs {
  std::vector<std::string> infos, errors;
  void Information(const std::string& text) override { infos.push_back(text); }
  void Error(const std::string& text) override { errors.push_back(text); }
};

// Empty text passes. Every other passing case has both an '@' and a dot, and each failing case
// must raise exactly one error with the fixed form hint.
TEST(Checkaddress, NeedsAtAndDotOrNothing) {
  const struct {
    const char* text;
    bool ok;
  } cases[] = {{"", true},
               {"a@example.com", true},
               {"\"Hans\"<h@example.com>", true},
               {"a@localhost", false},
               {"example.com", false},
               {"Hans", false}};
  for (const auto& c : cases) {
    RecordingDialogs d;
    EXPECT_EQ(Checkaddress(c.text, d), c.ok) << c.text;
    if (c.ok) {
      EXPECT_TRUE(d.errors.empty()) << c.text;
    } else {
      ASSERT_EQ(d.errors.size(), 1u) << c.text;
      EXPECT_EQ(d.errors[0], "Eine Mailadresse hat die Form \"user@example.com\" !");
    }
  }
}

// ---- Subjects ----

TEST(Replysubject, DropsGermanAndEnglishPrefixes) {
  // Leading reply and forward prefixes in any case and any number, and the blanks before them, are
  // dropped and one 'Re:' is put in front. When nothing is left, the subject becomes 'Ihre Mail
  // vom' with the date text passed as the second argument.
  const struct {
    const char* subject;
    const char* reply;
  } cases[] = {
      {"Termin", "Re:Termin"},
      {"AW: Re: Termin", "Re:Termin"},
      {"RE: FWD: aw: Termin am Montag", "Re:Termin am Montag"},
      {"  \tTermin", "Re:Termin"},
      // "re:" inside a word still cuts up to the first colon.
      {"Score: 3:1", "Re:3:1"},
      {"Re:", "Ihre Mail vom 01.08.2009 14:05"},
      {"", "Ihre Mail vom 01.08.2009 14:05"},
      {"   ", "Ihre Mail vom 01.08.2009 14:05"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Replysubject(c.subject, "01.08.2009 14:05"), c.reply) << c.subject;
}

// ---- Placeholders ----

TEST(Replacetext, MatchesAnyCaseAndNeverRescansTheValue) {
  // Matches ignore case, and an inserted value is never searched again, so a value that holds the
  // placeholder stays as it is. An empty search text changes nothing.
  EXPECT_EQ(Replacetext("Hallo %EN%, %en%!", "%en%", "Hans"), "Hallo Hans, Hans!");
  EXPECT_EQ(Replacetext("%sn%", "%sn%", "a%sn%b"), "a%sn%b");
  EXPECT_EQ(Replacetext("%sn%%sn%", "%sn%", "%sn%"), "%sn%%sn%");
  EXPECT_EQ(Replacetext("abc", "", "x"), "abc");
  // The same matching serves tag text: '<BR>' and '<Br>' both match '<br>'.
  EXPECT_EQ(Replacetext("<BR>x<Br>", "<br>", "\r\n"), "\r\nx\r\n");
}

TEST(Datetext, DayMonthYearHourMinuteInLocalTime) {
  // Pinning the time zone makes the expected texts independent of the machine; one timestamp falls
  // in summer time and one in winter time.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(Datetext(1249128300), "01.08.2009 14:05");  // summer time
  EXPECT_EQ(Datetext(1767340980), "02.01.2026 09:03");  // winter time
}

TEST(Expandplaceholders, ReplacesEveryPlaceholderInAnyCase) {
  // '%N%' is a line break, '%d%' the now text, '%en%' and '%ea%' the other side's name and
  // address, '%sn%' and '%sa%' the own name and address, '%b%' the subject, '%v%' the date value,
  // and '%mm%' and '%MW%' the product text and home page; the unknown '%x%' stays.
  TLines lines = {"%N%",
                  "Am %d% schrieb %EN% <%ea%>",
                  "%sn% <%sa%> zu %b% vom %v%",
                  "%mm% %MW%",
                  "kein Platzhalter %x%"};
  std::string datevalue = "31.07.2009 08:00";
  Expandplaceholders(lines, datevalue, "Termin", "Eva", "eva@example.com", "Hans",
                     "hans@example.com", "01.08.2009 14:05");
  const TLines expected = {"\r\n",
                           "Am 01.08.2009 14:05 schrieb Eva <eva@example.com>",
                           "Hans <hans@example.com> zu Termin vom 31.07.2009 08:00",
                           std::string(product::kVersiontext) + " " + product::kHomepage,
                           "kein Platzhalter %x%"};
  EXPECT_EQ(lines, expected);
  // A date value that is already set is used as is and left unchanged.
  EXPECT_EQ(datevalue, "31.07.2009 08:00");
}

TEST(Expandplaceholders, EmptyDateValueBecomesNowForTheCaller) {
  TLines lines = {"vom %v%"};
  std::string datevalue;
  // An empty date value takes the now text, and the caller's string is filled in with it.
  Expandplaceholders(lines, datevalue, "", "", "", "", "", "01.08.2009 14:05");
  EXPECT_EQ(lines[0], "vom 01.08.2009 14:05");
  EXPECT_EQ(datevalue, "01.08.2009 14:05");
}

TEST(Expandplaceholders, InsertedValuesAreScannedOnlyByLaterPlaceholders) {
  // A sender name holding its own placeholder does not loop; a subject
  // holding "%v%" gets it expanded because "%v%" comes after "%b%"; a
  // subject holding "%en%" keeps it because "%en%" came before.
  TLines lines = {"%sn%|%b%"};
  std::string datevalue = "D";
  // The subject here is '%en% %v%' and the own name is '%sn%%SN%'. The date value 'D' replaces
  // only the '%v%' that the subject brought in, while the given other-side name never appears.
  Expandplaceholders(lines, datevalue, "%en% %v%", "Eva", "", "%sn%%SN%", "", "N");
  EXPECT_EQ(lines[0], "%sn%%SN%|%en% D");
}

// ---- Files ----

TEST(Safefilename, RemovesPathAndShellCharacters) {
  // Dots and colons become '-', and quotes, angle brackets, slashes, backslashes and '?*|' are
  // dropped. A relative path therefore loses its separators and cannot reach other folders.
  EXPECT_EQ(Safefilename("01.08.2009 14:05"), "01-08-2009 14-05");
  EXPECT_EQ(Safefilename("AW: \"Angebot\" <neu> a/b\\c?*|"), "AW- Angebot neu abc");
  EXPECT_EQ(Safefilename("../../etc/passwd"), "----etcpasswd");
  // A decoded subject may carry control characters; they would cut or
  // garble the file name.
  EXPECT_EQ(Safefilename(std::string("a\0b\r\nc\td", 9)), "abcd");
  // Bytes above 127 pass through unchanged.
  EXPECT_EQ(Safefilename("Gr\xFC\xDF" "e"), "Gr\xFC\xDF" "e");
}

class TempDir {
 public:
  // mkdtemp fills in the X characters and creates the folder; the trailing slash lets file names
  // be appended directly.
  TempDir() {
    char tmpl[] = "/tmp/quill-compose-XXXXXX";
    path_ = std::string(mkdtemp(tmpl)) + "/";
  }
  // Removes the folder and everything in it when the test ends.
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Normalisedirectory, FallsBackToSettingsDirectoryAndAddsSlash) {
  TempDir tmp;
  const std::string settings = tmp.path() + "settings";
  ASSERT_TRUE(ForceDirectories(settings));
  ASSERT_TRUE(ForceDirectories(tmp.path() + "other"));
  // An existing folder gets a trailing slash, added only once. A missing or empty path falls back
  // to the settings folder plus a slash.
  EXPECT_EQ(Normalisedirectory(tmp.path() + "other", settings), tmp.path() + "other/");
  EXPECT_EQ(Normalisedirectory(tmp.path() + "other/", settings), tmp.path() + "other/");
  EXPECT_EQ(Normalisedirectory(tmp.path() + "missing", settings), settings + "/");
  EXPECT_EQ(Normalisedirectory("", settings), settings + "/");
}

TEST(Sameextension, ComparesOverTheShorterLengthIgnoringCase) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {".HTM", "html", true}, {"", "", true},       {".txt", "", false},   {"", "txt", false},
      {".c", ".cpp", true},   {".h", ".hta", true}, {".pdf", ".png", false}, {"TXT", ".txt", true},
      {".", ".txt", true},
  };
  // Each pair is checked in both orders, so the result must not depend on argument order. An empty
  // extension matches only another empty one.
  for (const auto& c : cases) {
    EXPECT_EQ(Sameextension(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(Sameextension(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

TEST(Splittextlines, AcceptsEveryLineEnd) {
  // CR LF, LF and a lone CR each end a line. A final line end adds no empty last line, but an
  // empty line before it is kept.
  EXPECT_EQ(Splittextlines("a\r\nb\nc\rd"), (TLines{"a", "b", "c", "d"}));
  EXPECT_EQ(Splittextlines("a\r\n\r\n"), (TLines{"a", ""}));
  EXPECT_EQ(Splittextlines(""), TLines{});
  // Joining writes CR LF after every line, including the last one.
  EXPECT_EQ(Jointextlines({"a", ""}), "a\r\n\r\n");
}

// ---- Replies and the business card ----

class FakeEnvironment : public TMailEnvironment {
 public:
  // Defaults for the own name and address, the configured card file name, a line width of 80 and
  // the answer-address switch on.
  std::string dir, name = "Hans Muster", address = "hans@example.com", card = "hans.crd";
  int width = 80;
  bool dontchange = true;
  std::vector<std::string> infos, errors;

  // Returns dir as each test sets it. The card path is formed by appending the file name, as the
  // expected error text shows, so dir ends in a slash.
  std::string Settingsdirectory() const override { return dir; }
  std::string Ownname() const override { return name; }
  std::string Ownaddress() const override { return address; }
  std::string Visitenkarte() const override { return card; }
  // Ensurebusinesscard changes the card name through this setter, and the tests read the new name
  // back from card.
  void SetVisitenkarte(const std::string& n) override { card = n; }
  int Zeilenbreite() const override { return width; }
  bool Dontchangeadr() const override { return dontchange; }
  void Information(const std::string& text) override { infos.push_back(text); }
  void Error(const std::string& text) override { errors.push_back(text); }
};

// Counts the Markanswered calls and keeps a copy of each setup passed to Openreply.
class FakeServices : public TReplyServices {
 public:
  int marked = 0;
  std::vector<TReplySetup> opened;
  void Markanswered() override { ++marked; }
  void Openreply(const TReplySetup& s) override { opened.push_back(s); }
};

// Reads a whole file, adds a test failure when it cannot be read, and returns whatever was read.
std::string Readfile(const std::string& path) {
  std::string data;
  EXPECT_TRUE(ReadWholeFile(path, data)) << path;
  return data;
}

TEST(Ensurebusinesscard, WritesDefaultCardOnlyWhenNeeded) {
  TempDir tmp;
  FakeEnvironment env;
  env.dir = tmp.path();

  // The user's own card exists: nothing happens.
  ASSERT_TRUE(WriteFileAtomic(tmp.path() + "hans.crd", "-- \r\nHans\r\n"));
  // The configured card exists: the call returns true, the name stays, no default card is written
  // and no message is shown.
  EXPECT_TRUE(Ensurebusinesscard(env));
  EXPECT_EQ(env.card, "hans.crd");
  EXPECT_FALSE(FileExists(tmp.path() + "visit.crd"));
  EXPECT_TRUE(env.infos.empty());

  // Missing: the user is pointed to "visit.crd", which is written.
  env.card = "weg.crd";
  // The configured card is missing: the name switches to 'visit.crd', the default card is written
  // there, and one information message is shown.
  EXPECT_TRUE(Ensurebusinesscard(env));
  EXPECT_EQ(env.card, "visit.crd");
  EXPECT_EQ(Readfile(tmp.path() + "visit.crd"),
            std::string("-- \r\nsend by Quillpost Version 2.30 (1.8.2009)\r\n"
                        "Freeware downloadable from\r\n") +
                product::kHomepage + "\r\n");
  ASSERT_EQ(env.infos.size(), 1u);
  EXPECT_EQ(env.infos[0],
            "Sie sollten eine pers\xF6nliche Visitenkarte unter \"Einstellungen\" anlegen !\r\n"
            "Standard Visitenkarte visit.crd wurde angelegt.");

  // An existing (perhaps edited) default card is used, not overwritten.
  ASSERT_TRUE(WriteFileAtomic(tmp.path() + "visit.crd", "eigene Karte\r\n"));
  // An empty card name is handled like a missing one.
  env.card = "";
  EXPECT_TRUE(Ensurebusinesscard(env));
  EXPECT_EQ(env.card, "visit.crd");
  EXPECT_EQ(Readfile(tmp.path() + "visit.crd"), "eigene Karte\r\n");
  EXPECT_TRUE(env.errors.empty());
}

TEST(Ensurebusinesscard, ReportsACardThatCannotBeWritten) {
  TempDir tmp;
  FakeEnvironment env;
  env.dir = tmp.path() + "missing/";
  TLines lines = {"x"};
  // In a folder that does not exist the default card cannot be written, so the call returns false,
  // reports the full path and leaves the lines untouched.
  EXPECT_FALSE(Appendbusinesscard(lines, env));
  ASSERT_GE(env.errors.size(), 1u);
  EXPECT_EQ(env.errors[0], "Schwerwiegender Fehler : Visitenkarte\r\n" + env.dir +
                               "visit.crd kann nicht angelegt werden !");
  EXPECT_EQ(lines, TLines{"x"});
}

TEST(Quotereply, QuotesWrapsAndOpensTheReply) {
  TempDir tmp;
  FakeEnvironment env;
  env.dir = tmp.path();
  env.width = 22;  // lines are wrapped at 20
  ASSERT_TRUE(WriteFileAtomic(tmp.path() + "hans.crd", "-- \r\nHans Muster\r\n"));
  FakeServices services;

  // The two leading 'Y-Attachment=' lines are dropped, while the one later in the body is quoted
  // like any other text.
  TLines lines = {"Y-Attachment=/tmp/a.pdf", "Y-Attachment=/tmp/b.pdf", "Hallo Hans,",
                  "", "> alte Zeile", "eins zwei drei vier fuenf", "Y-Attachment=bleibt"};
  // Arguments are the body lines, the original subject, the sender, the To text and the date text.
  ASSERT_TRUE(Quotereply(lines, "AW: Angebot", "\"Eva Beispiel\"<eva@example.com>",
                         "Hans <hans@example.com>", "01.08.2009 14:05", env, services));
  // The header names the sender without quotes, and an already quoted line gets one more '>'. The
  // long line wraps so that '> eins zwei drei vier ' fills the full width of 22, and a blank line
  // and the card follow the quote.
  const TLines expected = {"Eva Beispiel <eva@example.com> schrieb am 01.08.2009 14:05:",
                           "> Hallo Hans,",
                           "",
                           ">> alte Zeile",
                           "> eins zwei drei vier ",
                           "> fuenf",
                           "> Y-Attachment=bleibt",
                           "",
                           "-- ",
                           "Hans Muster"};
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(services.marked, 1);
  ASSERT_EQ(services.opened.size(), 1u);
  const TReplySetup& s = services.opened[0];
  // Caption joins the reply address and the reply subject with ' : '. Sender is the original To,
  // reformatted, because the answer-address switch is on.
  EXPECT_EQ(s.Caption, "\"Eva Beispiel\"<eva@example.com> : Re:Angebot");
  EXPECT_EQ(s.Subject, "Re:Angebot");
  EXPECT_EQ(s.To, "\"Eva Beispiel\"<eva@example.com>");
  EXPECT_EQ(s.Sender, "\"Hans\"<hans@example.com>");
  // The date text passed in becomes the reply's date value.
  EXPECT_EQ(s.Datevalue, "01.08.2009 14:05");
  EXPECT_EQ(s.Body, expected);
}

TEST(Quotereply, SenderTextFollowsTheAnswerAddressSetting) {
  TempDir tmp;
  ASSERT_TRUE(WriteFileAtomic(tmp.path() + "hans.crd", "--\r\n"));
  // With the switch on, the reply is sent from the address the mail went to. With it off, or when
  // To is empty, the reply is sent from the own name and address.
  const struct {
    bool dontchange;
    const char* to;
    const char* sender;
  } cases[] = {
      {true, "Info <info@example.com>", "\"Info\"<info@example.com>"},
      {false, "Info <info@example.com>", "Hans Muster <hans@example.com>"},
      // A mail without To (a blind copy) is not answered with an empty sender.
      {true, "", "Hans Muster <hans@example.com>"},
  };
  for (const auto& c : cases) {
    FakeEnvironment env;
    env.dir = tmp.path();
    env.dontchange = c.dontchange;
    FakeServices services;
    TLines lines = {"Text"};
    ASSERT_TRUE(Quotereply(lines, "", "eva@example.com", c.to, "01.08.2009 14:05", env,
                           services));
    ASSERT_EQ(services.opened.size(), 1u);
    EXPECT_EQ(services.opened[0].Sender, c.sender) << c.to;
    // A sender without display name: the header line ends in " :".
    EXPECT_EQ(lines[0], "eva@example.com schrieb am 01.08.2009 14:05 :");
    // The empty subject falls back to the 'Ihre Mail vom' text with the date text.
    EXPECT_EQ(services.opened[0].Subject, "Ihre Mail vom 01.08.2009 14:05");
  }
}

TEST(Quotereply, WithoutBusinessCardNothingOpensAndNothingIsMarked) {
  TempDir tmp;
  FakeEnvironment env;
  // With a missing settings folder no card can be found or written, so the reply is abandoned
  // before anything is marked or opened.
  env.dir = tmp.path() + "missing/";
  FakeServices services;
  TLines lines = {"Text"};
  EXPECT_FALSE(Quotereply(lines, "Hallo", "eva@example.com", "hans@example.com",
                          "01.08.2009 14:05", env, services));
  EXPECT_EQ(services.marked, 0);
  EXPECT_TRUE(services.opened.empty());
  EXPECT_FALSE(env.errors.empty());
}

}  // namespace
}  // namespace quill::compose
