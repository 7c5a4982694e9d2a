#pragma once
// Which program or window shows a saved attachment file, decided without
// opening anything (`Chooseviewer`), and the rules that keep the desktop's
// file handler from ever being given something it would run
// (`Linuxblockreason`).
//
// Paths here are file-system paths (UTF-8 bytes as on disk), so a name with
// characters Windows-1252 cannot hold is judged by what it really is; the
// viewer list and the status texts are Windows-1252 program text.
#include <string>
#include <string_view>
#include <vector>

namespace quill::reader {

// The viewer list file in the settings directory (its name ends with a dot).
inline constexpr std::string_view kViewerfile = "viewer.";

enum class TViewerKind {
  Viewer,         // the user's program from the viewer list
  Textwindow,     // the plain text window
  Htmlview,       // the HTML view
  Picturewindow,  // the picture window
  Blocked,        // never started; Statustext says so
  Systemhandler,  // handed to the desktop's handler
  Missing,        // no such file
};

struct TViewerChoice {
  TViewerKind Kind = TViewerKind::Missing;
  std::string Program;     // Viewer: the program (program text)
  std::string Reason;      // why (English, for the tool): the matching entry or blocking rule
  std::string Statustext;  // Blocked: the main window's status text (program text)
};

// The user's viewer list as read from the settings directory.
struct TViewerlist {
  std::vector<std::string> Lines;
  bool Exists = false;      // the file is there
  bool Unreadable = false;  // it is there but could not be read
};
TViewerlist Readviewerlist(const std::string& settingsdir);
// Writes the list (CR LF lines), creating the file; false when it cannot be written.
bool Writeviewerlist(const std::string& settingsdir, const std::vector<std::string>& lines);

// Why the desktop's handler must not get this file, or "" when it may:
// the dangerous extensions of Windows and Linux (executables, scripts,
// launchers, installer packages), a name whose extension hides behind
// trailing dots or blanks, bidirectional control characters in the name
// (a right-to-left override shows "gpj.exe" as "exe.jpg"), an executable
// bit, and contents that would be run whatever the name says: an ELF
// binary, a "#!" script, a desktop launcher.
std::string Linuxblockreason(const std::string& ospath);

// The decision for one file, in this order: missing file; the user's list
// (first entry whose extension matches; an empty program means the text
// window); the HTML, text and picture tables; the dangerous table (blocked);
// then the desktop's handler unless Linuxblockreason forbids it. Extensions
// are compared with Sameextension.
TViewerChoice Chooseviewer(const std::string& ospath, const std::vector<std::string>& viewerlines);

// One line for the tool: "viewer PROGRAM", "text-window", "html-view",
// "picture-window", "blocked REASON", "system-handler", "missing".
std::string Choicetext(const TViewerChoice& c);

// The status text of a blocked file: its name + ": Sicherheitsgef\xE4rdende
// Daten werden nicht ausgef\xFChrt."
std::string Blockedstatustext(const std::string& ospath);

// The built-in tables in the order they are tried.
const std::vector<std::string_view>& Htmltable();
const std::vector<std::string_view>& Texttable();
const std::vector<std::string_view>& Picturetable();
const std::vector<std::string_view>& Dangeroustable();

}  // namespace quill::reader
