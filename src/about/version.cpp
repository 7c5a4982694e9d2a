/*
 * Pure conversions for the update check and the about window. The build's version numbers become a
 * display text and a comparable number. A server's version text is parsed and compared with it,
 * and formatted back with the chosen separator. The archive, version-file and download addresses
 * are built from the program's file name. Two language tables and Filltext supply the window's
 * texts, whose markers take values the caller has already formatted.
 */
#include "about/version.h"

#include <charconv>
#include <cmath>

#include "platform/files.h"

namespace quill::about {

TProgramVersion Programversion() {
  return {QUILLPOST_VERSION_MAJOR, QUILLPOST_VERSION_MINOR, QUILLPOST_VERSION_PATCH, QUILLPOST_BUILD_NUMBER};
}

std::string Displayedversion(const TProgramVersion& v) {
  return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release) +
         " Build: " + std::to_string(v.Build);
}

// Minor 12 gives 2.12 and minor 3 gives 2.03, so 2.3 compares below 2.12.
double Comparableversion(const TProgramVersion& v) { return v.Major + v.Minor / 100.0; }

std::optional<double> Parseserverversion(std::string_view text) {
  size_t end = 0;
  int commas = 0, digits = 0;
  // The run ends at the first character that is neither a digit nor ",", and a leading blank ends
  // it at once.
  while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ',')) {
    if (text[end] == ',')
      ++commas;
    else
      ++digits;
    ++end;
  }
  // A version number is short; a server answering with pages of digits is
  // not offering one.
  if (digits == 0 || commas > 1 || end > 32) return std::nullopt;
  // from_chars reads "." whatever the process's numeric locale is, so the
  // text is converted here instead of through strtod and the locale.
  std::string run(text.substr(0, end));
  for (char& c : run)
    if (c == ',') c = '.';
  // Turns ",5" into "0.5"; the run is never empty here, because at least one digit was found.
  if (run.front() == '.') run.insert(run.begin(), '0');
  // Turns "2," into "2".
  if (run.back() == '.') run.pop_back();
  double value = 0;
  const auto [ptr, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
  // A run that from_chars cannot read to its end gives no version instead of a partial number.
  if (ec != std::errc() || ptr != run.data() + run.size()) return std::nullopt;
  return value;
}

TUpdateVerdict Compareversions(double installed, std::optional<double> server) {
  if (!server) return TUpdateVerdict::Connectionfailed;
  // Both sides are decimal texts read into binary fractions (2 + 4/100 and
  // "2,04" may differ in the last bit), so equal means equal to well below
  // the hundredths a version counts in.
  return *server > installed + 1e-9 ? TUpdateVerdict::Newer : TUpdateVerdict::Uptodate;
}

std::string Formatversion(double v, char decimalseparator) {
  char buf[64];
  // Values too large for 64 characters fail the conversion and show as "0.00"; 2.5 becomes "2.50".
  const auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  std::string s = ec == std::errc() ? std::string(buf, ptr) : std::string("0.00");
  for (char& c : s)
    if (c == '.') c = decimalseparator;
  return s;
}

std::string Releasearchivename(std::string_view programfile) {
  std::string name = ExtractFileName(programfile);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The default "quillpost" becomes "quillpost.zip".
  return ChangeFileExt(name, ".zip");
}

// "quillpost.zip" gives "quillpost.ver".
std::string Versionfilename(std::string_view archivename) { return ChangeFileExt(archivename, ".ver"); }

std::string Downloadaddress(std::string base, std::string_view filename) {
  // An empty base becomes "/", so "dl" with "quillpost.ver" gives "dl/quillpost.ver".
  if (base.empty() || base.back() != '/') base += '/';
  return base + std::string(filename);
}

namespace {

// Entries follow TInfoTexts' field order; the "," separator makes versions show as "2,04" in
// German and "2.04" in English.
const TInfoTexts kGerman = {
    "vom ",
    "Version %f, auf dem Server ist %f.\nAktualisieren?",
    "ZIP Entpacker kann nicht ge\xF6" "ffnet werden !",
    "Info \xFC" "ber ",
    "Heruntergeladen %d von %d Bytes",
    "Installierte Version %f\nVersion auf dem Server %f\nBitte beenden Sie nun zuerst dieses Programm.\n"
    "Danach entpacken Sie nun die Dateien im Zip Archiv in ihr Programmverzeichnis",
    "Problem beim Verbinden mit dem Server",
    "Derzeit befindet sich keine aktuellere Version auf dem Server",
    "Die Datei %s konnte nicht geschrieben werden:\n%s",
    "Alles (*.*)",
    "&Neue Version",
    "&Homepage",
    "&Mail schreiben",
    ',',
};

const TInfoTexts kEnglish = {
    "from : ",
    "Version %f, on the Server you find %f.\ndo you want to upgrade?",
    "ZIP Decompressor can not be started!",
    "Info about ",
    "%d of %d Bytes downloaded",
    "Installed version %f\nVersion on the Server %f\nPlease close now this program.\n"
    "after that pleas unzip the files of the zip archive in the installation folder",
    "Error when connecting the server!",
    "You have the actual version installed!",
    "The file %s could not be written:\n%s",
    "Anything (*.*)",
    "&Get new version",
    "Visit &homepage",
    "Send &email",
    '.',
};

}  // namespace

const TInfoTexts& Infotexts(bool german) { return german ? kGerman : kEnglish; }

std::string Filltext(std::string_view pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  // "%d of %d Bytes downloaded" with {"5", "10"} gives "5 of 10 Bytes downloaded"; markers left
  // over after the values run out are copied unchanged, and extra values are ignored.
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() &&
        (pattern[i + 1] == 'f' || pattern[i + 1] == 'd' || pattern[i + 1] == 's') && next != values.end()) {
      out += *next++;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace quill::about
