#pragma once
// Stateless text codecs and helpers of the message model: transfer encodings
// (quoted-printable, base64, uuencode), encoded header words, parsing and
// writing of one header line, header folding, mail dates, MIME types by file
// extension, boundaries and small string utilities.
//
// Every text is program text (Windows-1252 bytes) unless a comment says
// "wire bytes". Positions are 0-based byte offsets. Only the pair CR LF
// separates lines, unless a function says otherwise. "Blank" is a space or a
// tab. None of the codecs reports an error: bad input degrades (malformed
// encoded words stop header decoding, bad escapes stay as text, bad uuencode
// lines yield nothing, unparsable dates give 0).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// A local date and time as days since 1899-12-30 00:00, the fraction being the
// time of day. 0 means "no date".
using TDateTime = double;

// ---- Encoded words and quoted-printable (RFC 2047, RFC 2045) ----

// Decodes every encoded word ("=?charset?B|Q|U?text?=") of a header text and
// converts it from its charset into Windows-1252 (characters Windows-1252
// cannot hold become "?"). A malformed "=?" stops decoding; the rest of the
// text stays as it is. Blanks between two adjacent encoded words are dropped
// (RFC 2047 6.2), so a word split across encoded words reads as one.
// Literal text between encoded words that is well-formed UTF-8 with 8-bit
// bytes (RFC 6532) is converted from UTF-8; other 8-bit text is taken as
// Windows-1252.
std::string DecodeHeaderWords(std::string_view text);
// The text unchanged when it needs no escaping, else one Q encoded word
// "=?" + label + "?Q?" + escaped text + "?=" (never split), the label being
// OutgoingCharsetLabel(text, charset).
std::string EncodeHeaderWord(std::string_view text, std::string_view charset);
// The charset name to declare for outgoing program text: "windows-1252"
// when the charset is ISO-8859-1 but the text holds bytes 0x80-0x9F (the
// Windows-1252 letters such as the euro sign and typographic quotes, which
// are control characters in ISO-8859-1); the charset as given otherwise.
std::string OutgoingCharsetLabel(std::string_view text, std::string_view charset);
// Quoted-printable wire text in, bytes out (robust reading of RFC 2045):
// hex escapes in either case are decoded; "=" before the line end (blanks
// between allowed, CR LF or LF) or at the very end is a soft line break; an
// "=" that starts no escape stays as it is.
std::string QpDecode(std::string_view text);
// Bytes in, quoted-printable text out. Body mode protects trailing blanks and
// breaks lines at 72 characters with soft line breaks (result ends with CR LF);
// header mode also escapes blanks, CR, LF and the specials of encoded words
// and never breaks lines.
std::string QpEncode(std::string_view text, bool headerMode);

// The text enclosed in double quotes (no escaping; used for parameter values
// that are encoded words or boundaries).
std::string Quoted(std::string_view text);

// ---- Base64 and uuencode ----

// Base64 characters in, bytes out. Characters outside the alphabet are
// skipped (a group may span them); a trailing incomplete group is ignored.
std::string Base64DecodeChars(std::string_view chars);
// Appends the decoded bytes to `out` (same rules; no allocation per call when
// `out` has room).
void Base64DecodeCharsAppend(std::string_view chars, std::string& out);
// Decodes a base64 body as one stream (RFC 2045, 6.8): line breaks and
// blanks are skipped, so a group of four characters split across two lines
// decodes whole; the bytes are appended to `out`.
void Base64DecodeLines(std::string_view text, std::string& out);
// Base64 of the bytes in lines of 76 characters, each ending with CR LF.
std::string Base64EncodeStream(std::string_view bytes);
// The first output line of the base64 of a short text (lines joined with
// CR LF), without line break; texts above 57 bytes are cut (SMTP login).
std::string Base64OneLine(std::string_view text);
// One uuencoded line in, bytes out (nothing when the line holds a character
// outside the alphabet).
std::string UuDecodeLine(std::string_view line);
// Every line of a uuencoded text decoded and joined; "begin"/"end" lines
// yield nothing.
std::string UuDecodeText(std::string_view text);

// ---- Header lines (one complete, unfolded "Name: value" line) ----

// Canonical spelling of the name ("content-id:" -> "Content-ID:") and single
// blanks outside double quotes.
std::string CanonHeaderLine(std::string_view line);
// The value up to the first ";" outside quotes, trimmed and unquoted.
std::string FieldValue(std::string_view line);
// The whole text after the first ":" outside quotes, trimmed (for
// unstructured fields such as Subject, where ";" is ordinary text).
std::string FieldText(std::string_view line);
// The line with its value (not its parameters) replaced.
std::string ReplaceFieldValue(std::string_view line, std::string_view value);
// A parameter's value (name compared ignoring case), trimmed and unquoted;
// repeated parameters are concatenated. The RFC 2231 forms ("name*=" with
// charset'language'%XX, continuations "name*0=", "name*1*=", ...) take
// precedence over a plain "name=" and are converted into Windows-1252.
std::string FieldParam(std::string_view line, std::string_view param);
// The line with the parameter's value replaced, or "; name=value" appended.
// No quotes are added.
std::string ReplaceFieldParam(std::string_view line, std::string_view param,
                              std::string_view value);
// Index of the n-th line (from 0) beginning with prefix, ignoring case; -1.
int FindPrefixedLine(const std::vector<std::string>& lines, std::string_view prefix, int n);
// Folds header lines longer than 72 characters at a blank, "," or ";"
// outside quotes; every output line ends with CR LF, continuations start with
// a tab.
std::string FoldHeaderLines(std::string_view header);

// ---- Dates, names and addresses ----

// Date header text in, local date-time out (0 when not a date).
TDateTime ParseMailDate(std::string_view text);
// "Tue, 08 Dec 2026 01:39:05 +0100" of a local date-time.
std::string FormatMailDate(TDateTime local);
// The local offset from UTC now, as a fraction of a day, positive east.
double LocalUtcOffset();
// The local offset from UTC in force at a local date-time.
double LocalUtcOffsetAt(TDateTime local);

// Calendar helpers for TDateTime.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second);
// False for 0 and out-of-range values.
bool DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute,
                    int& second);
TDateTime NowDateTime();
// "dd.mm.yyyy hh:mm"; empty for 0.
std::string FormatDateText(TDateTime local);
// "dd.mm.yyyy hh:mm[:ss]" back as a local date-time; 0 when it is none.
TDateTime ParseDateText(const std::string& text);

// "boundary" + eight upper-case hex digits of a random 32-bit number.
std::string MakeBoundary();
// A random 32-bit number from the process's generator (seeded once at start).
uint32_t RandomUInt32();
// Re-seeds the generator (tests use it for reproducible output).
void SeedRandom(uint32_t seed);

// MIME type of a file name by its extension ("application/octet-stream" when
// unknown), from /etc/mime.types with a built-in fallback table.
std::string MimeTypeOfFile(std::string_view fileName);
// The extension (with its dot) for a MIME type, or "".
std::string ExtensionOfMimeType(std::string_view mimeType);
// Trimmed, at most 254 characters, control and forbidden characters -> "_".
std::string CleanFileName(std::string_view text);
// "1.2.3.4", "12": every dot-separated piece a non-negative integer.
bool IsDottedAddress(std::string_view text);
// A name and an address as the program shows and stores them (index
// records, filter texts, saved mail, the clipboard): a double quote, the
// name, a double quote, "<", the address, ">", with no blank between; the
// bare address when the name is empty.
std::string Formataddress(std::string_view name, std::string_view address);

// Blank (space and tab) trims.
std::string TrimBlanks(std::string_view text);
std::string TrimBlanksLeft(std::string_view text);
std::string TrimBlanksRight(std::string_view text);
// The line starting at `pos` (without its CR LF) and, in `pos`, the start of
// the next one. False at the end of the text. A last line without CR LF counts.
bool NextTextLine(std::string_view text, size_t& pos, std::string_view& line);

// ---- General string utilities ----

// Replaces every occurrence of oldText, searching again from the start after
// each replacement (use it only where newText cannot contain oldText; when it
// does, one left-to-right pass is made instead, so it never loops).
std::string ReplaceAllText(std::string_view text, std::string_view oldText,
                           std::string_view newText);
// Wraps each line at the last separator (space , . - tab) at or before width;
// CR LF inside a line becomes a space first; a line without a separator stays
// long. (The word wrap of replies and text windows, which breaks at blanks
// only and keeps quoted stretches whole, is compose's Wrapatblanks.)
void WrapAtSeparators(std::vector<std::string>& lines, int width);
// The last character; throws std::out_of_range("String ist leer") when empty.
char LastChar(std::string_view text);
// ch alone for "", the text when it ends with ch, else text + ch.
std::string EnsureTrailingChar(std::string_view text, char ch);
// Space-only trims (tabs are kept).
std::string TrimSpaces(std::string_view text);
std::string TrimSpacesLeft(std::string_view text);
std::string TrimSpacesRight(std::string_view text);
std::string RemoveSpaces(std::string_view text);
std::string UnderscoresToSpaces(std::string_view text);

// ---- Character sets ----

// Converts text in the named charset into Windows-1252; characters it cannot
// hold become "?". Unknown or empty charsets, ISO-8859-1, US-ASCII and
// Windows-1252 are returned unchanged.
std::string CharsetToCp1252(std::string_view text, std::string_view charset);

}  // namespace quill
