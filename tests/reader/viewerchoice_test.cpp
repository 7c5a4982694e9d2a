// The choice of viewer for saved attachments, and the rules that keep the
// desktop's handler from running what a mail brought.
#include <gtest/gtest.h>

#include "toolrun.h"
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "reader/viewerchoice.h"

using namespace quill;
using namespace quill::reader;

namespace {

// The fixture gives each test its own fresh directory under /tmp and removes it with everything in
// it afterwards, so the file names in one test never collide with another's.
class ViewerChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qp-viewer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The trailing slash lets Make and the tests join a bare file name straight onto dir_.
    dir_ = std::string(tmpl) + "/";
  }
  void TearDown() override { system(("rm -rf " + dir_).c_str()); }
  // A file of that name (file-system bytes) and content; mode 0600 unless given.
  std::string Make(const std::string& name, const std::string& content = "x", unsigned mode = 0600) {
    const std::string p = dir_ + name;
    FILE* f = fopen(p.c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    // The mode is set after the write so it holds exactly as given, not as the umask left it; the
    // "executable bit" case depends on 0700 staying intact.
    chmod(p.c_str(), mode);
    return p;
  }
  std::string dir_;
};

using Toolresult = quill::test::TToolResult;
Toolresult Runtool(std::vector<std::string> args) { return quill::test::RunTool(std::move(args)); }

}  // namespace

TEST_F(ViewerChoice, TablesInTheirOrderWithPrefixMatching) {
  // The first entry has no blank to separate the extension from the program, and none of the cases
  // below may match it. The ".lst " entry names no program, which the cases expect to show the
  // file as text.
  const std::vector<std::string> viewers = {"kaputt-ohne-blank", ".pdf /usr/bin/evince", ".lst "};
  const struct {
    const char* name;
    TViewerKind kind;
    const char* program;
  } cases[] = {
      {"Rechnung.PDF", TViewerKind::Viewer, "/usr/bin/evince"},  // capital extension, lower-case entry
      {"liste.lst", TViewerKind::Textwindow, ""},                // empty program: as text
      {"prog.com", TViewerKind::Textwindow, ""},                 // ".c" comes before the dangerous table
      {"kopf.h", TViewerKind::Htmlview, ""},                     // ".htm" is tried first
      {"seite.HTML", TViewerKind::Htmlview, ""},
      {"LIESMICH", TViewerKind::Textwindow, ""},  // no extension
      {"bild.jpeg", TViewerKind::Picturewindow, ""},
      {"tabelle.ods", TViewerKind::Systemhandler, ""},
  };
  // Each file is created before the choice is made, because a name with no file behind it yields
  // Missing (see the last check).
  for (const auto& c : cases) {
    const TViewerChoice v = Chooseviewer(Make(c.name), viewers);
    EXPECT_EQ(v.Kind, c.kind) << c.name << ": " << Choicetext(v);
    EXPECT_EQ(v.Program, c.program) << c.name;
  }
  EXPECT_EQ(Chooseviewer(dir_ + "gone.txt", viewers).Kind, TViewerKind::Missing);
}

TEST_F(ViewerChoice, ExeIsNotStartedAndTheStatusNamesIt) {
  // With an empty viewer list, only the built-in tables decide. The content is just "MZ", so the
  // extension alone has to block the file.
  const TViewerChoice v = Chooseviewer(Make("setup.exe", "MZ"), {});
  EXPECT_EQ(v.Kind, TViewerKind::Blocked);
  // The status names the bare file name, not the whole path.
  EXPECT_EQ(v.Statustext, "setup.exe: Sicherheitsgef\xE4rdende Daten werden nicht ausgef\xFChrt.");
}

TEST_F(ViewerChoice, HostileNamesAndContentsNeverReachTheDesktopHandler) {
  const struct {
    const char* name;
    std::string content;
    unsigned mode;
    const char* reason;  // start of the reason
  } cases[] = {
      {"rechnung.pdf.desktop", "[Desktop Entry]\nExec=sh -c evil\n", 0600, "double extension .pdf.desktop"},
      {"start.desktop", "x", 0600, "extension .desktop"},
      {"install.sh", "echo", 0600, "extension .sh"},
      {"tool.AppImage", "x", 0600, "extension .appimage"},
      {"paket.deb", "x", 0600, "extension .deb"},
      {"app.flatpakref", "x", 0600, "extension .flatpakref"},
      {"spiel.jar", "x", 0600, "extension .jar"},
      {"go.run", "x", 0600, "extension .run"},
      {"launcher.desktop.", "x", 0600, "extension .desktop behind"},
      {"rechnung.pdf", "%PDF", 0700, "executable bit"},
      {"foto.png", "\x7F" "ELF\x02\x01\x01", 0600, "ELF binary"},
      {"notiz.odt", "#!/bin/sh\nrm -rf ~\n", 0600, "script (#!)"},
      {"brief.pdf", "\xEF\xBB\xBF# c\n[Desktop Entry]\nExec=x\n", 0600, "desktop launcher"},
      {"invoice\xE2\x80\xAEgpj.pdf", "x", 0600, "bidirectional"},
  };
  int blocked = 0;
  for (const auto& c : cases) {
    const std::string p = Make(c.name, c.content, c.mode);
    // rfind(reason, 0) == 0 is a prefix test. The reason only has to start with the listed words,
    // so something like "extension .desktop behind" can carry more text after it.
    EXPECT_EQ(Linuxblockreason(p).rfind(c.reason, 0), 0u) << c.name << ": " << Linuxblockreason(p);
    // Some names match a built-in window first (".sh" begins ".shtml"),
    // which shows them without running anything; none reaches the desktop.
    const TViewerChoice v = Chooseviewer(p, {});
    EXPECT_NE(v.Kind, TViewerKind::Systemhandler) << c.name;
    if (v.Kind == TViewerKind::Blocked)
      EXPECT_NE(v.Statustext.find("Sicherheitsgef\xE4rdende Daten"), std::string::npos) << c.name;
#ifdef QUILLPOST_HAVE_TOOL
    // The tool reads its data from dir_, and in dry-run mode its first output line must equal
    // Choicetext of the choice made in-process, so the tool and the library can't disagree.
    const Toolresult r = Runtool({"--data", dir_, "open", "--dry-run", p});
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), Choicetext(v)) << c.name;
    // The handler's name may appear nowhere in the output, not even on later lines.
    EXPECT_EQ(r.out.find("system-handler"), std::string::npos) << c.name << ": " << r.out;
#endif
    blocked += v.Kind == TViewerKind::Blocked;
  }
  // Of the 14 hostile cases, at least 10 must be Blocked outright; the rest may fall to a built-in
  // window.
  EXPECT_GE(blocked, 10);
  // Harmless files still go to the desktop.
  EXPECT_EQ(Chooseviewer(Make("brief.odt", "PK\x03\x04"), {}).Kind, TViewerKind::Systemhandler);
}

#ifdef QUILLPOST_HAVE_TOOL
TEST_F(ViewerChoice, ToolDryRunFollowsTheViewerListAndOpensNothing) {
  // The list goes into dir_, the same directory passed as --data, so the tool picks it up.
  ASSERT_TRUE(Writeviewerlist(dir_, {".pdf /usr/bin/okular", ".txt "}));
  const struct {
    const char* name;
    const char* first;
    int status;
  } cases[] = {
      {"a.pdf", "viewer /usr/bin/okular\n", 0}, {"a.txt", "text-window\n", 0},   {"a.html", "html-view\n", 0},
      {"a.jpg", "picture-window\n", 0},         {"a.ods", "system-handler\n", 0},
  };
  for (const auto& c : cases) {
    const Toolresult r = Runtool({"--data", dir_, "open", "--dry-run", Make(c.name)});
    EXPECT_EQ(r.status, c.status) << c.name;
    // The first line is compared together with its newline. If the output has no newline, find
    // gives npos, npos + 1 wraps to 0, the substring is empty and the check fails.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.first) << c.name << ": " << r.out;
  }
  EXPECT_EQ(Runtool({"--data", dir_, "open", "--dry-run", dir_ + "gone"}).out.rfind("missing\n", 0), 0u);
  // Without --dry-run the tool refuses and exits with status 2 instead of opening the file.
  EXPECT_EQ(Runtool({"--data", dir_, "open", dir_ + "a.pdf"}).status, 2);  // the tool never opens
}
#endif
