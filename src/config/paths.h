#pragma once
// Where the program keeps its data. All paths are program text ending with
// "/" (directories), computed once at start and switched once more when the
// main window moves the data files into the "Quillpost" subfolder.
#include <string>
#include <vector>

namespace quill {

struct TPaths {
  std::string Datadirectory;       // "" means: relative to the current directory
  std::string Settingsfile;        // Datadirectory + "quillpost.ini"
  std::string Programdirectory;    // directory of the executable
  std::string Documentsdirectory;  // XDG documents folder, else home
  std::string Tempdirectory;
};

inline constexpr const char* kProgramName = "quillpost";   // base of the settings file name
inline constexpr const char* kApplicationTitle = "Quillpost";
inline constexpr const char* kVendorFolder = "Nordlux";

// The process-wide paths.
TPaths& Paths();

// The per-user application data folder: $XDG_DATA_HOME, else ~/.local/share (with "/").
std::string ApplicationDataFolder();
// The XDG documents folder (from user-dirs.dirs), else the home folder (with "/").
std::string DocumentsFolder();
// The directory of the running executable (with "/").
std::string ExecutableDirectory();

// The start-up computation: application data folder + "Nordlux/" (created,
// and closed to other users), or the "Dir" of "usethis.ini" in the program
// directory when that file exists (also when the value is empty; that folder's
// permissions are left alone). Fills Paths() and returns the data directory.
std::string Locatedatadirectory(const std::string& appdata, const std::string& programdir);

// Moves the data files once into data directory + title and switches the
// paths there (errors ignored; paths switch only when the folder exists).
// That folder is made the owner's alone (0700), also when it existed.
void Movedatafiles(const std::string& title);

// The data directory the program uses after start-up, for command-line use:
// the located directory + "Quillpost/" (closed to other users when it
// exists). Moves nothing.
std::string DefaultDataDirectory();

// Writes the program's full path into "Nordlux.ini" in the documents folder,
// section "Nordlux", key = the program file's name. Errors are ignored.
void Registerprogrampath(const std::string& documentsdir, const std::string& programfile);

// Window placement clamped to a screen, as restored at start.
struct TPlacement {
  int Left, Top, Width, Height;
};
TPlacement ClampPlacement(TPlacement stored, int screen_width, int screen_height);

}  // namespace quill
