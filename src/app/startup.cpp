/*
 * Start-up helpers that need no window. They turn the command-line parameters into flags and
 * addresses, cut the parameters handed to a running copy, read and write the text-module file in
 * the data directory, and decide what the fetch timer does.
 */
#include "app/startup.h"

#include <algorithm>

#include "config/inifile.h"
#include "platform/files.h"

namespace quill {

TCommandLine ParseCommandLine(const std::vector<std::string>& params) {
  TCommandLine cl;
  for (const auto& p : params) {
    // "-min" and "-debug" are tested before the address test, so they never become addresses. A
    // parameter matching nothing is ignored.
    if (SameText(p, "-min"))
      cl.Minimize = true;
    else if (SameText(p, "-debug"))
      cl.Debug = true;
    else if (p.find('@') != std::string::npos || (p.size() >= 7 && SameText(p.substr(0, 7), "mailto:")))
      cl.Addresses.push_back(p);  // a mailto link may name only a subject (RFC 6068)
  }
  return cl;
}

std::vector<std::string> HandOverParameters(const std::vector<std::string>& params) {
  std::vector<std::string> out;
  // Twelve parameters give the first 10; the cut counts bytes of the std::string.
  for (size_t i = 0; i < params.size() && i < 10; ++i) out.push_back(params[i].substr(0, 300));
  return out;
}

std::vector<std::string> Loadtextmodules(const std::string& datadir) {
  const std::string path = datadir + kTextModulesFile;
  std::vector<std::string> lines;
  // A missing path gives an empty list. A directory of that name passes this test and then fails
  // the read below.
  if (!FileExists(path) && !DirectoryExists(path)) return lines;
  std::string data;
  if (!ReadWholeFile(path, data)) return {"#mfg Mit freundlichen Gr\xFC\xDF" "en,"};
  return SplitFileLines(data);
}

bool Savetextmodules(const std::string& datadir, std::vector<std::string> modules) {
  // Byte-wise order, so capitals sort before lowercase letters. Every module, the last included,
  // ends with CR LF.
  std::sort(modules.begin(), modules.end());
  std::string data;
  for (const auto& m : modules) data += m + "\r\n";
  return WriteFileAtomic(datadir + kTextModulesFile, data);
}

TFetchTick DecideFetchTick(bool fetch_and_quit, bool always_online) {
  TFetchTick t;
  if (fetch_and_quit) {
    t.Fetch = true;
    t.Close = true;
  }
  // With both flags set, a tick fetches, closes and restarts the timer; with neither it does
  // nothing.
  if (always_online) t.Fetch = true;
  t.RestartTimer = always_online;
  return t;
}

TFetchTimer ArmFetchTimer(bool fetch_and_quit, bool always_online, int minutes) {
  TFetchTimer t;
  // A setting of zero or less falls back to 10 minutes.
  if (minutes <= 0) minutes = 10;
  if (fetch_and_quit) {
    t.Enabled = true;
    // Fetch-and-quit ticks after one minute whatever the setting. Otherwise 15 minutes gives
    // 900000 ms, and the timer runs only when always online.
    t.Interval = 60000;
  } else {
    t.Enabled = always_online;
    t.Interval = minutes * 60000;
  }
  return t;
}

}  // namespace quill
