/*
 * Checks the start-up helpers as plain functions: command-line parsing and the capped hand-over
 * list, loading and saving the text-module file with its built-in fallback, and the fetch timer's
 * tick decisions and arming. Each test feeds fixed inputs and compares the returned structs or
 * lists field by field, so no process or event loop is involved.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/startup.h"
#include "platform/files.h"

using namespace quill;

TEST(CommandLine, ParametersAreExaminedWithoutCase) {
  // Each case gives the raw parameters, then the Minimize and Debug flags and the addresses
  // expected; '-minimum' shows a flag must match as a whole word, and words like 'x' or a bare
  // 'mailto' are not kept as addresses.
  struct Case {
    std::vector<std::string> params;
    bool min, debug;
    std::vector<std::string> addresses;
  } cases[] = {
      {{"-MIN"}, true, false, {}},
      {{"-debug", "anna@example.org"}, false, true, {"anna@example.org"}},
      {{"x", "-Debug", "-min"}, true, true, {}},
      {{"\"Anna\" <anna@example.org>", "b@c"}, false, false, {"\"Anna\" <anna@example.org>", "b@c"}},
      {{"-minimum"}, false, false, {}},
      {{"MAILTO:?subject=Hallo", "mailto"}, false, false, {"MAILTO:?subject=Hallo"}},
  };
  for (const auto& c : cases) {
    TCommandLine cl = ParseCommandLine(c.params);
    EXPECT_EQ(cl.Minimize, c.min) << c.params[0];
    EXPECT_EQ(cl.Debug, c.debug) << c.params[0];
    EXPECT_EQ(cl.Addresses, c.addresses) << c.params[0];
  }
}

TEST(CommandLine, HandOverTakesTenParametersOf300Characters) {
  // Twelve parameters of 500 characters: the result keeps only the first ten, each cut to 300
  // characters.
  std::vector<std::string> p(12, std::string(500, 'a'));
  auto h = HandOverParameters(p);
  ASSERT_EQ(h.size(), 10u);
  for (const auto& s : h) EXPECT_EQ(s.size(), 300u);
}

TEST(TextModules, MissingUnreadableAndSaved) {
  char tmpl[] = "/tmp/quill-tm-XXXXXX";
  std::string dir = std::string(::mkdtemp(tmpl)) + "/";
  // A fresh empty folder has no module file, so loading gives an empty list.
  EXPECT_TRUE(Loadtextmodules(dir).empty());
  ASSERT_TRUE(Savetextmodules(dir, {"#mfg Gruss", "#abc Text"}));
  std::string data;
  ReadWholeFile(dir + "textbausteine.txt", data);
  // The file comes out sorted, with CR LF after every line including the last, and loads back in
  // that sorted order.
  EXPECT_EQ(data, "#abc Text\r\n#mfg Gruss\r\n");
  EXPECT_EQ(Loadtextmodules(dir), (std::vector<std::string>{"#abc Text", "#mfg Gruss"}));
  ::unlink((dir + "textbausteine.txt").c_str());
  ::mkdir((dir + "textbausteine.txt").c_str(), 0755);  // present but not readable as a file
  // With a directory standing where the file should be, loading gives one built-in default module
  // rather than an empty list.
  EXPECT_EQ(Loadtextmodules(dir), std::vector<std::string>{"#mfg Mit freundlichen Gr\xFC\xDF" "en,"});
}

TEST(FetchTimer, TicksAndArming) {
  // Each row is quit and online, then the expected Fetch, Close and RestartTimer; in these rows
  // Fetch follows quit or online, Close follows quit alone, and RestartTimer follows online alone.
  struct Tick { bool quit, online, fetch, close, restart; } ticks[] = {
      {false, false, false, false, false},
      {false, true, true, false, true},
      {true, false, true, true, false},
      {true, true, true, true, true},
  };
  for (const auto& t : ticks) {
    TFetchTick r = DecideFetchTick(t.quit, t.online);
    EXPECT_EQ(r.Fetch, t.fetch);
    EXPECT_EQ(r.Close, t.close);
    EXPECT_EQ(r.RestartTimer, t.restart);
  }
  // Intervals are milliseconds: 5 minutes gives 300000, 0 minutes falls back to 600000, and with
  // quit set the timer is enabled at 60000 even when offline.
  struct Arm { bool quit, online; int minutes; bool enabled; int interval; } arms[] = {
      {false, false, 10, false, 600000},
      {false, true, 5, true, 300000},
      {false, true, 0, true, 600000},
      {true, false, 10, true, 60000},
  };
  for (const auto& a : arms) {
    TFetchTimer r = ArmFetchTimer(a.quit, a.online, a.minutes);
    EXPECT_EQ(r.Enabled, a.enabled);
    EXPECT_EQ(r.Interval, a.interval);
  }
}
