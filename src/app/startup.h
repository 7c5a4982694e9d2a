#pragma once
// Start-up pieces of the program that need no window: the command line, the
// text modules and the fetch timer's decisions.
#include <string>
#include <vector>

namespace quill {

struct TCommandLine {
  bool Minimize = false;                 // "-min": to the tray about a second after start
  bool Debug = false;                    // "-debug": never delete mail on the server
  std::vector<std::string> Addresses;    // parameters holding "@" or mailto links: a compose window each
};

// Examines every parameter in order, compared without regard to case.
TCommandLine ParseCommandLine(const std::vector<std::string>& params);

// The parameters a second copy hands over: at most 10, each cut to 300 characters.
std::vector<std::string> HandOverParameters(const std::vector<std::string>& params);

inline constexpr const char* kTextModulesFile = "textbausteine.txt";
// The text modules of "textbausteine.txt": empty when the file is missing;
// the single line "#mfg Mit freundlichen Grüßen," when it exists but cannot be read.
std::vector<std::string> Loadtextmodules(const std::string& datadir);
// Writes them sorted (atomically); false when the file cannot be written.
bool Savetextmodules(const std::string& datadir, std::vector<std::string> modules);

// What one tick of the fetch timer does.
struct TFetchTick {
  bool Fetch = false;        // start a fetch run
  bool Close = false;        // then close the main window
  bool RestartTimer = false; // switch the timer on again
};
TFetchTick DecideFetchTick(bool fetch_and_quit, bool always_online);

// The timer's state after the miscellaneous settings are read: enabled and
// interval in milliseconds.
struct TFetchTimer {
  bool Enabled = false;
  int Interval = 600000;
};
TFetchTimer ArmFetchTimer(bool fetch_and_quit, bool always_online, int minutes);

}  // namespace quill
