#pragma once
// Small mail routines shared by the composing, replying and reading windows:
// address texts, reply subjects, placeholders, quoting for a reply, the
// business card, HTML to plain text, file-name helpers, extension matching
// and word wrapping. Every text is program text (Windows-1252 bytes); line
// lists hold one line per entry without its CR LF. Nothing here keeps state;
// what a routine needs of the running program (the active user, the line
// width, message boxes, the mailbox store, the main window) comes in through
// the small interfaces below, which the windows implement.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace quill::compose {

using TLines = std::vector<std::string>;

// Modal message boxes with one OK button.
class TMailDialogs {
 public:
  virtual ~TMailDialogs() = default;
  virtual void Information(const std::string& text) = 0;
  virtual void Error(const std::string& text) = 0;
};

// The running program as the routines see it: the settings directory, the
// active user, the miscellaneous settings and the message boxes.
class TMailEnvironment : public TMailDialogs {
 public:
  // The data directory every plain data file name is relative to.
  virtual std::string Settingsdirectory() const = 0;
  // The active user's display name, mail address and business card file name
  // (relative to the settings directory).
  virtual std::string Ownname() const = 0;
  virtual std::string Ownaddress() const = 0;
  virtual std::string Visitenkarte() const = 0;
  // Changes the active user's business card file name.
  virtual void SetVisitenkarte(const std::string& name) = 0;
  // The line width (miscellaneous settings).
  virtual int Zeilenbreite() const = 0;
  // Answer from the address the answered mail was received at.
  virtual bool Dontchangeadr() const = 0;
};

// How a reply compose window is set up.
struct TReplySetup {
  std::string Caption;    // from + " : " + subject
  std::string Subject;    // the reply subject
  std::string To;         // the answered mail's sender, Formataddress form
  std::string Sender;     // the sender text of the window
  std::string Datevalue;  // value of "%v%": the answered mail's date
  TLines Body;            // the quoted text with the business card
};

// What Quotereply needs of the mailbox store and the main window.
class TReplyServices {
 public:
  virtual ~TReplyServices() = default;
  // The current message of the mailbox store gets the status letter "R".
  virtual void Markanswered() = 0;
  // Opens a reply compose window through the main window.
  virtual void Openreply(const TReplySetup& setup) = 0;
};

// ---- Addresses ----

struct TAddress {
  std::string Name;
  std::string Address;
};

// Splits an address text of any of the forms: name <address>,
// "name" <address>, address (name), bare address. The name is trimmed and
// its encoded words are decoded; when the name holds the "@", the two parts
// are exchanged.
TAddress Splitaddress(std::string_view text);
// Splits a list of address texts at the commas and semicolons that stand
// outside double quotes, angle brackets and parentheses; blank entries go.
std::vector<std::string> Splitaddresslist(std::string_view text);
// The text form of a TAddress is message/codecs.h's Formataddress.
// True when the text is empty or holds both "@" and "."; otherwise shows the
// error box "Eine Mailadresse hat die Form ..." and returns false.
bool Checkaddress(std::string_view text, TMailDialogs& dialogs);

// ---- Subjects and placeholders ----

// "Re:" + the subject without its reply and forward prefixes, or
// "Ihre Mail vom " + date when nothing is left.
std::string Replysubject(std::string_view subject, std::string_view date);
// Replaces every occurrence of the lower-case pattern, found without regard
// to letter case, by value. The search goes on after each inserted value, so
// a value holding the pattern is not expanded again. An empty pattern
// changes nothing.
std::string Replacetext(std::string_view line, std::string_view pattern, std::string_view value);
// "dd.mm.yyyy hh:mm" of a moment in local time.
std::string Datetext(std::time_t moment);
// Applies "%n%", "%d%", "%en%", "%ea%", "%sa%", "%sn%", "%b%", "%v%", "%mm%"
// and "%mw%" in this order to every line (any letter case). An empty
// `datevalue` is set to `now` first; "%d%" gives `now`. "%n%" leaves a CR LF
// inside the line.
void Expandplaceholders(TLines& lines, std::string& datevalue, std::string_view subject,
                        std::string_view recipientname, std::string_view recipientaddress,
                        std::string_view sendername, std::string_view senderaddress,
                        std::string_view now);
// The same with now = the current local time.
void Expandplaceholders(TLines& lines, std::string& datevalue, std::string_view subject,
                        std::string_view recipientname, std::string_view recipientaddress,
                        std::string_view sendername, std::string_view senderaddress);

// ---- Replies and the business card ----

// Turns the lines of a received message into a quoted reply in place (leading
// "Y-Attachment=" lines dropped, wrapped to the line width minus 2, quote
// marks, a header line "... schrieb am <date>:", the business card), marks
// the stored message answered and opens the reply window. When the business
// card cannot be read the error is shown, the message stays unmarked and no
// window opens; false then.
bool Quotereply(TLines& lines, std::string_view subject, std::string_view from,
                std::string_view to, std::string_view date, TMailEnvironment& env,
                TReplyServices& services);
// Makes sure the active user's business card exists; when it does not, the
// user is pointed to the default card "visit.crd", which is written unless
// it already exists. False when no card could be written.
bool Ensurebusinesscard(TMailEnvironment& env);
// Ensurebusinesscard, then appends an empty line and the card's lines. False
// (after an error box) when the card cannot be read; lines are unchanged then.
bool Appendbusinesscard(TLines& lines, TMailEnvironment& env);
// The four lines of the default business card.
TLines Defaultbusinesscard();

// ---- HTML, entities, escapes ----

// "<br>" (also "<br/>", "<br />" and with attributes) becomes CR LF, "</p>"
// CR LF CR LF (any case); every other tag is dropped; a "<" without a later
// ">" drops the rest of the text.
std::string Htmltotext(std::string_view html);
// Replaces the 100 named entities (quot, lt, gt, the ISO 8859-1 names of
// 160 to 255, then amp) in this order, exact case, by their Windows-1252
// byte; "&nbsp;" becomes a plain blank. With "&amp;" last the text is decoded
// once ("&amp;lt;" gives "&lt;").
std::string Decodeentities(std::string_view text);
// "%" followed by two hexadecimal digits becomes that byte; any other "%"
// stays.
std::string Decodepercent(std::string_view text);

// ---- Files ----

// A file-name part made of a date or subject: quotes, slashes, "?", "*",
// "<", ">", "|" and control characters are removed, "." and ":" become "-".
std::string Safefilename(std::string_view text);
// The path when it is an existing directory, else the settings directory;
// with a trailing "/".
std::string Normalisedirectory(std::string_view path, std::string_view settingsdirectory);
// Extensions compared over the shorter length after giving both a leading
// dot, without regard to case (".htm" matches "html"); both empty match,
// one empty does not.
bool Sameextension(std::string_view ext1, std::string_view ext2);

// ---- Lines ----

// Word-wraps the lines to `width`: a longer line is broken after the last
// blank or tab within the width (the blank stays at the end of the line); a
// longer word is not broken but ends its own line; no break falls inside a
// stretch enclosed in double quotes or apostrophes, nor before blanks that
// only end a line. CR LF inside an entry splits it into lines. (The codecs'
// WrapAtSeparators also breaks at "," "." "-" and joins CR LF into a blank.)
void Wrapatblanks(TLines& lines, int width);

// Splits a text at CR LF, LF or a lone CR; a last line without a break is a
// line, a final break adds no empty line.
TLines Splittextlines(std::string_view text);
// The lines each followed by CR LF.
std::string Jointextlines(const TLines& lines);

}  // namespace quill::compose
