/*
 * Reads and writes the process-wide TMiscsettings options in section Sondereinstellungen and loads
 * them from the settings file the first time Miscsettings is called. It also keeps the per-server
 * plain-password permissions in section Klartextpasswort.
 */
#include "config/miscsettings.h"

#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"

namespace quill {

// The defaults match the struct's initialisers, so a missing file or key leaves the values of a
// fresh struct.
void TMiscsettings::Read(const TIniFile& ini) {
  const char* s = keys::kSondereinstellungen;
  Zeilenbreite = ini.ReadInteger(s, keys::kZeilenbreite, 80);
  Abrufinterval = ini.ReadInteger(s, keys::kAbrufinterval, 10);
  Onlinemode = ini.ReadBool(s, keys::kOnlinemode, false);
  Abholenbeenden = ini.ReadBool(s, keys::kAbholenbeenden, false);
  Zusatzspeichern = ini.ReadBool(s, keys::kZusatzspeichern, false);
  Standardantwort = ini.ReadBool(s, keys::kStandardantwort, false);
  Nichtaendern = ini.ReadBool(s, keys::kNichtaendern, true);
}

bool TMiscsettings::Write(TIniFile& ini) const {
  const char* s = keys::kSondereinstellungen;
  ini.BeginUpdate();  // one rewrite of the settings file for all options
  bool ok = ini.WriteInteger(s, keys::kZeilenbreite, Zeilenbreite);
  ok &= ini.WriteInteger(s, keys::kAbrufinterval, Abrufinterval);
  ok &= ini.WriteBool(s, keys::kOnlinemode, Onlinemode);
  ok &= ini.WriteBool(s, keys::kAbholenbeenden, Abholenbeenden);
  ok &= ini.WriteBool(s, keys::kZusatzspeichern, Zusatzspeichern);
  ok &= ini.WriteBool(s, keys::kStandardantwort, Standardantwort);
  ok &= ini.WriteBool(s, keys::kNichtaendern, Nichtaendern);
  // EndUpdate stands left of the &&, so the batch is written and batching ends whatever ok holds.
  return ini.EndUpdate() && ok;
}

namespace {
bool g_loaded = false;
}

TMiscsettings& Miscsettings() {
  static TMiscsettings settings;
  if (!g_loaded) {
    g_loaded = true;
    // The file name is taken from Paths() at this moment, so the first call must follow
    // Locatedatadirectory. Later path changes reach these values only through Loadmiscsettings.
    settings.Read(TIniFile(Paths().Settingsfile, 0600));
  }
  return settings;
}

void Loadmiscsettings() {
  g_loaded = false;
  Miscsettings();
}

bool Plainallowed(const std::string& settingsfile, const std::string& server) {
  if (settingsfile.empty() || server.empty()) return false;
  return TIniFile(settingsfile).ReadBool(keys::kKlartextpasswort, server, false);
}

bool Rememberplain(const std::string& settingsfile, const std::string& server) {
  if (settingsfile.empty() || server.empty()) return false;
  TIniFile ini(settingsfile);
  return ini.WriteBool(keys::kKlartextpasswort, server, true);
}

}  // namespace quill
