#pragma once
// The options of section "Sondereinstellungen" that belong to no user: one
// process-wide value that the miscellaneous settings dialog edits and the
// fetch run, send run and compose windows read. The text field font lives
// with the shared window pieces (widgets/listfont.h).
#include <string>

namespace quill {

class TIniFile;

struct TMiscsettings {
  int Zeilenbreite = 80;          // line width in characters
  int Abrufinterval = 10;         // fetch interval in minutes
  bool Onlinemode = false;        // always online: fetch on the timer
  bool Abholenbeenden = false;    // fetch once and quit
  bool Zusatzspeichern = false;   // also save every mail as a file
  bool Standardantwort = false;   // send the standard answer automatically
  bool Nichtaendern = true;       // answer with the receiving address

  void Read(const TIniFile& ini);
  bool Write(TIniFile& ini) const;
};

// The process-wide options, read from the settings file on first use.
TMiscsettings& Miscsettings();
// Reads them again from the settings file.
void Loadmiscsettings();

// Servers ("POP3 host:port", "SMTP host:port") the user allowed, after a
// warning, to receive the password unencrypted; kept in the settings file
// (section "Klartextpasswort"), not with the accounts. An empty file name
// keeps nothing.
bool Plainallowed(const std::string& settingsfile, const std::string& server);
bool Rememberplain(const std::string& settingsfile, const std::string& server);

}  // namespace quill
