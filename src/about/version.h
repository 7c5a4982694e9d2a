#pragma once
// The program's own version and the version text a download server offers,
// the verdict of comparing them, and the texts of the about window in its
// two languages. Standard C++ only; all texts are Windows-1252 bytes.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace quill::about {

// The version compiled into the program from the build (major, minor,
// release and the build number).
struct TProgramVersion {
  int Major = 0, Minor = 0, Release = 0, Build = 0;
};
TProgramVersion Programversion();

// "2.3.0 Build: 10".
std::string Displayedversion(const TProgramVersion& v);
// Major + minor / 100: version 2.3 compares as 2.03.
double Comparableversion(const TProgramVersion& v);

// Reads a version file's text: the leading run of digits and "," is taken,
// with "," as the decimal separator whatever the user's locale; the first
// other character ends it ("2,04abc" is 2.04, "2.04" is 2). Nothing when
// the run holds no digit or more than one ",".
std::optional<double> Parseserverversion(std::string_view text);

enum class TUpdateVerdict { Newer, Uptodate, Connectionfailed };

// Only a version above the installed one is offered; an equal or older one
// on the server means there is nothing newer. No server version (the file
// could not be fetched or read) is a failed connection, never an offer.
TUpdateVerdict Compareversions(double installed, std::optional<double> server);

// A version with two decimals and the given separator ("2,04").
std::string Formatversion(double v, char decimalseparator);

// The file the program is shipped as; the release archive and its version
// file are named after it.
inline constexpr const char* kProgramfilename = "quillpost";
// The program file's name, lower-cased, without directory, extension ".zip".
std::string Releasearchivename(std::string_view programfile);
// The archive name with ".ver" instead of ".zip".
std::string Versionfilename(std::string_view archivename);
// A base address with the trailing "/" the file names are appended to.
std::string Downloadaddress(std::string base, std::string_view filename);

// The about window's texts in one language.
struct TInfoTexts {
  const char* Dateprefix;
  const char* Offer;             // installed version, then the server's (formatted)
  const char* Cannotopen;
  const char* Captionprefix;
  const char* Progress;          // bytes so far, expected size
  const char* Afterdownload;     // installed version, then the server's
  const char* Connectionfailed;
  const char* Nonewer;
  const char* Writefailed;       // file name, reason
  const char* Savefilter;
  const char* Updatebutton;
  const char* Homepagebutton;
  const char* Mailbutton;
  char Decimalseparator;
};
const TInfoTexts& Infotexts(bool german);

// Puts the values, already formatted, in place of the pattern's "%f", "%d"
// and "%s" markers, in order.
std::string Filltext(std::string_view pattern, std::initializer_list<std::string> values);

}  // namespace quill::about
