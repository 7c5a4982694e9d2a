// quillpost-tool addresses on the active user's address book, and the
// desktop integration script with a stand-in for xdg-mime.
#include <gtest/gtest.h>

#include "toolrun.h"
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Result = quill::test::TToolResult;
// Runs the program with these arguments and gives back its status and standard output.
Result Run(std::vector<std::string> args) { return quill::test::RunProgram(std::move(args)); }

Result Tool(const std::string& dir, std::vector<std::string> args) {
  // Every call points the tool at dir for its settings and runs the addresses command, so all
  // calls share one user's files.
  args.insert(args.begin(), {QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool", "--data", dir, "addresses"});
  return Run(args);
}

std::string Tempdir() {
  char tmpl[] = "/tmp/quill-addresses-tool-XXXXXX";
  // Ends with a slash so file names can be appended directly.
  return std::string(::mkdtemp(tmpl)) + "/";
}

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Binary mode keeps the CRLF line ends exactly as written.
void Write(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

}  // namespace

TEST(AddressesTool, ListAddImportNormalizeOnTheActiveUsersBook) {
  const std::string dir = Tempdir();
  // The settings file names meine.buch as the active user's address book, so the tool reads and
  // writes that file.
  Write(dir + "quillpost.ini", "[Einstellungen]\r\nAdressbuch=meine.buch\r\n");
  Write(dir + "meine.buch", "\"Zora\" <z@x.org>\r\nanna@x.org\r\nANNA@X.ORG\r\n");
  // Sorted byte-wise without regard to case: the quote comes before letters.
  EXPECT_EQ(Tool(dir, {"list"}).out, "\"Zora\" <z@x.org>\nanna@x.org\n");
  EXPECT_EQ(Tool(dir, {"add", "J\xC3\xBCrgen <j@x.org>"}).status, 0);
  const Result again = Tool(dir, {"add", "\"zora\" <Z@X.ORG>"});
  EXPECT_EQ(again.status, 0);
  // Adding an address that exists in another case is still a success, reported with a message
  // containing "schon".
  EXPECT_NE(again.out.find("schon"), std::string::npos);
  Write(dir + "k.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Neu\r\nEMAIL:neu@x.org\r\nEMAIL:J@X.ORG\r\nEND:VCARD\r\n");
  EXPECT_EQ(Tool(dir, {"import", dir + "k.vcf"}).out, "1\n");
  EXPECT_EQ(Tool(dir, {"normalize"}).status, 0);
  // After normalize every entry has a quoted name, the bare anna gets an empty one, and the file
  // is sorted with CRLF line ends.
  EXPECT_EQ(Read(dir + "meine.buch"),
            "\"\" <anna@x.org>\r\n\"J\xFCrgen\" <j@x.org>\r\n\"Neu\" <neu@x.org>\r\n\"Zora\" <z@x.org>\r\n");
  // A missing import file gives status 1, an unknown command status 2.
  EXPECT_EQ(Tool(dir, {"import", dir + "fehlt.vcf"}).status, 1);
  EXPECT_EQ(Tool(dir, {"frobnicate"}).status, 2);
}

TEST(DesktopIntegration, InstallsTheEntryAndTheIconAndRegistersTheMailtoHandler) {
  const std::string dir = Tempdir();
  const std::string bin = dir + "bin/";
  ASSERT_EQ(std::system(("mkdir -p " + bin).c_str()), 0);
  // xdg-mime stand-in: records what it was asked.
  Write(bin + "xdg-mime", "#!/bin/sh\necho \"$@\" >> \"" + dir + "xdg-mime.log\"\necho quillpost.desktop\n");
  ASSERT_EQ(std::system(("chmod +x " + bin + "xdg-mime").c_str()), 0);
  // A dummy program; the desktop entry must quote its path and pass a %u for the mailto address.
  Write(dir + "quillpost", "#!/bin/sh\n");
  ASSERT_EQ(std::system(("chmod +x " + dir + "quillpost").c_str()), 0);
  // XDG_DATA_HOME sends the entry and icon into dir/share instead of the user's own data
  // directory.
  const std::string cmd = "PATH=" + bin + ":/usr/bin:/bin XDG_DATA_HOME=" + dir + "share bash " QUILLPOST_SOURCE_DIR
                          "/scripts/install-desktop.sh " + dir + "quillpost > /dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string entry = Read(dir + "share/applications/quillpost.desktop");
  EXPECT_NE(entry.find("Exec=\"" + dir + "quillpost\" %u"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/mailto;"), std::string::npos);
  EXPECT_NE(entry.find("Categories=Network;Email;"), std::string::npos);
  EXPECT_NE(Read(dir + "share/icons/hicolor/scalable/apps/quillpost.svg").find("<svg"), std::string::npos);
  // The log shows the script registered the entry as the default mailto handler.
  EXPECT_NE(Read(dir + "xdg-mime.log").find("default quillpost.desktop x-scheme-handler/mailto"), std::string::npos);
}
