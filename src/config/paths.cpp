/*
 * Works out where data and settings live, from XDG variables, the home folder, the executable's
 * folder and an optional usethis.ini there. Locatedatadirectory fills the shared Paths() at start.
 * Movedatafiles later moves files into a subfolder and repoints Paths(). DefaultDataDirectory
 * repeats the start-up computation and puts Paths() back afterwards.
 */
#include "config/paths.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "platform/files.h"

namespace quill {

TPaths& Paths() {
  static TPaths paths;
  return paths;
}

namespace {
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? ProgramPath(v) : std::string();
}
std::string Home() {
  std::string h = Env("HOME");
  // An unset or empty HOME falls back to "/tmp".
  return h.empty() ? std::string("/tmp") : h;
}
}  // namespace

std::string ApplicationDataFolder() {
  std::string d = Env("XDG_DATA_HOME");
  if (d.empty()) d = IncludeTrailingSlash(Home()) + ".local/share";
  return IncludeTrailingSlash(d);
}

std::string DocumentsFolder() {
  std::string d = Env("XDG_DOCUMENTS_DIR");
  if (d.empty()) {
    std::string cfg = Env("XDG_CONFIG_HOME");
    if (cfg.empty()) cfg = IncludeTrailingSlash(Home()) + ".config";
    std::string data;
    if (ReadWholeFile(IncludeTrailingSlash(cfg) + "user-dirs.dirs", data)) {
      size_t p = data.find("XDG_DOCUMENTS_DIR=\"");
      if (p != std::string::npos) {
        // Skips the 19 characters of XDG_DOCUMENTS_DIR=" to reach the quoted value.
        p += 19;
        size_t q = data.find('"', p);
        if (q != std::string::npos) {
          d = ProgramPath(data.substr(p, q - p));
          // A value like "$HOME/Documents" becomes the home folder plus "/Documents".
          if (d.rfind("$HOME", 0) == 0) d = Home() + d.substr(5);
        }
      }
    }
  }
  // A named folder that does not exist falls back to the home folder.
  if (d.empty() || !DirectoryExists(d)) d = Home();
  return IncludeTrailingSlash(d);
}

std::string ExecutableDirectory() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return ExtractFileDir(ProgramPath(std::string(buf, static_cast<size_t>(n))));
}

std::string Locatedatadirectory(const std::string& appdata, const std::string& programdir) {
  TPaths& p = Paths();
  // With no application data folder, dir stays "", which means the current directory.
  std::string dir = appdata.empty() ? std::string() : IncludeTrailingSlash(appdata) + kVendorFolder;
  if (!dir.empty()) {
    // The program's own folder holds mail and passwords: closed to other
    // users, also when an older version created it readable for all.
    ForceDirectories(dir);
    RestrictToOwner(dir);
    dir += "/";
  }
  const std::string usethis = IncludeTrailingSlash(programdir) + "usethis.ini";
  // usethis.ini overrides the folder above even when its Dir value is empty.
  if (!programdir.empty() && FileExists(usethis)) {
    // A folder the user named is theirs (it may be their home): its
    // permissions stay as they are; only the program's subfolder is closed.
    TIniFile ini(usethis);
    dir = IncludeTrailingSlash(ini.ReadString(keys::kSettingsdir, keys::kDir, ""));
  }
  p.Datadirectory = dir;
  p.Settingsfile = dir + kProgramName + ".ini";
  p.Programdirectory = IncludeTrailingSlash(programdir);
  return dir;
}

void Movedatafiles(const std::string& title) {
  TPaths& p = Paths();
  const std::string from = p.Datadirectory;
  std::vector<std::string> names;
  const std::string settings_name = ExtractFileName(p.Settingsfile);
  names.push_back(settings_name);
  names.push_back(ChangeFileExt(settings_name, ".suchen"));
  names.push_back(ChangeFileExt(settings_name, ".ersetzen"));
  for (const char* pattern : {"*.idx", "*.mbx", "*.crd", "*.adr", "*.buch", "*.link", "*.lst", "*.mmcf"})
    for (auto& n : ListFiles(from, pattern)) names.push_back(n);
  for (const char* n : {"textbausteine.txt", "pop3.log", "smtp.log", "e-mail.usr", "mailbox.ini", "viewer."})
    names.push_back(n);

  const std::string target = from + title;
  // If the target cannot be created, nothing moves and Paths() stays unchanged.
  if (!ForceDirectories(target)) return;
  RestrictToOwner(target);
  const std::string t = target + "/";
  for (const auto& n : names) {
    const std::string src = from + n;
    const std::string dst = t + n;
    if (FileExists(src) && !FileExists(dst)) {
      // Copy first, delete after: an interrupted move leaves the file in both places.
      if (CopyFile(src, dst, false)) DeleteFile(src);
    }
  }
  // The paths switch even when some copies failed, and those files stay at the old place.
  p.Datadirectory = t;
  p.Settingsfile = t + kProgramName + ".ini";
}

std::string DefaultDataDirectory() {
  // Locatedatadirectory overwrites Paths(), so it is saved and restored. The vendor folder is
  // still created and restricted.
  TPaths saved = Paths();
  std::string dir = Locatedatadirectory(ApplicationDataFolder(), ExecutableDirectory());
  Paths() = saved;
  dir += kApplicationTitle;
  if (DirectoryExists(dir)) RestrictToOwner(dir);
  return dir + "/";
}

void Registerprogrampath(const std::string& documentsdir, const std::string& programfile) {
  if (documentsdir.empty()) return;
  TIniFile ini(IncludeTrailingSlash(documentsdir) + "Nordlux.ini");
  std::string name = ExtractFileName(programfile);
  std::string ext = ExtractFileExt(name);
  name = name.substr(0, name.size() - ext.size());
  ini.WriteString(keys::kNordlux, name, programfile);
}

TPlacement ClampPlacement(TPlacement s, int sw, int sh) {
  // max comes last, so the width stays at least 32 even on a narrow screen. Example: sw = 1024 and
  // Width = 2000 give 992.
  s.Width = std::max(std::min(s.Width, sw - 32), 32);
  s.Height = std::min(std::max(s.Height, 32), sh - 32);
  // Left = 5000 on a 1024-wide screen becomes 992, leaving 32 pixels on screen; a negative Left
  // becomes 0.
  s.Left = std::min(std::max(s.Left, 0), sw - 32);
  s.Top = std::min(std::max(s.Top, 0), sh - 32);
  return s;
}

}  // namespace quill
