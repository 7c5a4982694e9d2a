// quillpost-tool mailbox, run as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "storetestutil.h"

namespace {

// Exit status, or -1 when the process did not exit normally, together with everything it wrote to
// standard output and standard error.
struct Result {
  int status;
  std::string out;
};

// stderr is merged into the pipe by the shell, the pipe is read to its end, and pclose then yields
// the wait status.
Result Shell(const std::string& command) {
  std::string cmd = command + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  Result r{-1, {}};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = ::pclose(p);
  // A process ended by a signal reports -1, like the initial value.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The data directory is single-quoted, but args go to the shell as they are, so callers quote any
// paths inside them.
Result Tool(const std::string& dir, const std::string& args) {
  return Shell(std::string(QUILLPOST_BUILD_DIR "/src/tool/quillpost-tool --data '") + dir + "' " + args);
}

}  // namespace

// A message file with Unix line ends appends as one with CR LF does.
TEST(MailboxTool, AppendAcceptsAnyLineEnds) {
  std::string dir = quill::test::TempDir();
  // Both sources carry the same message: the first with bare LF everywhere, the second mixing CR
  // LF and LF, including a folded Subject and a blank separator line ending in bare LF.
  const char* sources[] = {"From: a@example.org\nSubject: Hallo\n Welt\n\nText eins\nText zwei\n",
                           "From: a@example.org\r\nSubject: Hallo\n Welt\r\n\nText eins\r\nText zwei\n"};
  int n = 0;
  for (const char* source : sources) {
    quill::WriteFileAtomic(dir + "m.eml", source);
    // Each append prints the new message's number, so the two runs expect "1\n" and then "2\n".
    EXPECT_EQ(Tool(dir, "mailbox in append '" + dir + "m.eml'").out, std::to_string(++n) + "\n");
  }
  const Result json = Tool(dir, "mailbox in list --json");
  // The capitalised header name appears nowhere in the listing; only the lowercase JSON key does.
  EXPECT_EQ(json.out.find("Subject"), std::string::npos) << json.out;
  size_t at = 0;
  for (int i = 0; i < 2; ++i) {
    // Each subject must start with Hallo and hold Welt within 30 characters, so the fold was
    // joined into one subject. ++at moves past this match so the second search finds the other
    // message.
    at = json.out.find("\"subject\":\"Hallo", at);
    ASSERT_NE(at, std::string::npos) << json.out;
    EXPECT_NE(json.out.substr(at, 30).find("Welt\""), std::string::npos) << json.out;
    ++at;
  }
  // No escaped CR or LF in the JSON means neither kind of line end was kept inside a field.
  EXPECT_EQ(json.out.find("\\r"), std::string::npos) << json.out;
  EXPECT_EQ(json.out.find("\\n"), std::string::npos) << json.out;
}

TEST(MailboxTool, AppendListFlagCopyDeleteCompact) {
  std::string dir = quill::test::TempDir();
  quill::WriteFileAtomic(dir + "m.eml",
                         "From: =?utf-8?Q?J=C3=BCrgen?= <j@example.org>\r\nTo: a@example.org\r\n"
                         "Subject: Hallo\r\nDate: Tue, 01 Dec 2026 10:00:00 +0100\r\n\r\nText\r\n");
  EXPECT_EQ(Tool(dir, "mailbox in append '" + dir + "m.eml'").out, "1\n");
  // The upper-case name IN lists the message just appended to "in".
  Result list = Tool(dir, "mailbox IN list");
  EXPECT_EQ(list.status, 0);
  // rfind at position 0 tests for a prefix: the number, a tab and the flag letter U that an append
  // sets.
  EXPECT_EQ(list.out.rfind("1\tU\t", 0), 0u);
  // Stored as the fetch run stores mail: the sender as displayed, UTF-8 out.
  EXPECT_NE(list.out.find("\t\"J\xC3\xBCrgen\"<j@example.org>\tHallo\n"), std::string::npos) << list.out;
  EXPECT_EQ(Tool(dir, "mailbox in flag 1 V").status, 0);
  // The copy keeps the V set just before, as the trash listing shows.
  EXPECT_EQ(Tool(dir, "mailbox in copy 1 trash").status, 0);
  Result json = Tool(dir, "mailbox trash list --json");
  EXPECT_NE(json.out.find("\"flag\":\"V\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"subject\":\"Hallo\""), std::string::npos);
  EXPECT_EQ(Tool(dir, "mailbox in delete 1").status, 0);
  // The deleted message no longer lists, though its bytes stay in the file until the compact
  // below.
  EXPECT_EQ(Tool(dir, "mailbox in list").out, "");
  EXPECT_EQ(Tool(dir, "mailbox in compact").status, 0);
  // Compaction drops the deleted message's bytes, leaving in.mbx empty.
  EXPECT_EQ(quill::FileSize(dir + "in.mbx"), 0);
  // Export and import each print how many messages they moved: trash goes out to an mbox file and
  // from there into "out".
  EXPECT_EQ(Tool(dir, "mailbox trash export-mbox '" + dir + "x.mbox'").out, "1\n");
  EXPECT_EQ(Tool(dir, "mailbox out import-mbox '" + dir + "x.mbox'").out, "1\n");
  EXPECT_NE(Tool(dir, "mailbox out list").out.find("Hallo"), std::string::npos);
  Result bad = Tool(dir, "mailbox in delete 7");
  // Errors end with status 1 and a German message that names the message number and the mailbox.
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("Die Nachricht 7 gibt es im Postfach \"in\" nicht."), std::string::npos) << bad.out;
  EXPECT_EQ(Tool(dir, "mailbox nirgends list").status, 1);
}

namespace {

// Each 3 input bytes become 4 characters, and missing trailing bytes become '='. For the 600-byte
// attachment that makes 200 groups with no padding: 10 lines of 76 characters and a last line of
// 40, each ended by CR LF.
std::string Base64(const std::string& in) {
  static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    // The cast through unsigned char keeps bytes of 0x80 and above from sign-extending into the
    // high bits.
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(in[i])) << 16;
    if (i + 1 < in.size()) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[i + 1])) << 8;
    if (i + 2 < in.size()) v |= static_cast<unsigned char>(in[i + 2]);
    out += k[(v >> 18) & 63];
    out += k[(v >> 12) & 63];
    out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
    out += i + 2 < in.size() ? k[v & 63] : '=';
    // A break after every 19th group gives lines of 76 characters.
    if ((i / 3 + 1) % 19 == 0) out += "\r\n";
  }
  return out + "\r\n";
}

// One line per fact, read by Python's own mail modules: sender name and
// address, Cc addresses, subject, and the SHA-256 of each attachment.
const char kPythonReader[] = R"(import email, email.policy, hashlib, mailbox, sys
box = mailbox.mbox(sys.argv[1], factory=lambda f: email.message_from_binary_file(f, policy=email.policy.default), create=False)
for m in box:
    sender = m['From'].addresses[0]
    print('name=' + sender.display_name)
    print('address=' + sender.addr_spec)
    print('cc=' + ','.join(a.addr_spec for a in m['Cc'].addresses) if m['Cc'] else 'cc=')
    print('subject=' + str(m['Subject']))
    for part in m.iter_attachments():
        print('attachment=' + str(part.get_filename().endswith('daten.bin')) + ' ' + hashlib.sha256(part.get_payload(decode=True)).hexdigest())
print('original=' + hashlib.sha256(open(sys.argv[2], 'rb').read()).hexdigest())
)";

}  // namespace

TEST(MailboxTool, AppendedMailExportsAsOtherProgramsReadIt) {
  std::string dir = quill::test::TempDir();
  std::string binary;
  // 7 is odd and so coprime to 256, which means i * 7 takes every byte value once in each run of
  // 256 steps.
  for (int i = 0; i < 600; ++i) binary += static_cast<char>((i * 7) & 0xFF);  // every byte value, NUL and CR/LF too
  quill::WriteFileAtomic(dir + "original.bin", binary);
  quill::WriteFileAtomic(
      dir + "m.eml",
      "From: =?utf-8?Q?Hans_M=C3=BCller?= <hans@example.org>\r\nTo: ich@example.org\r\n"
      "Cc: Eva <eva@example.org>, otto@example.org\r\n"
      "Subject: =?utf-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\r\nDate: Tue, 01 Dec 2026 10:00:00 +0100\r\n"
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"trenner\"\r\n\r\n"
      "--trenner\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
      "Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e\r\n"
      "--trenner\r\nContent-Type: application/octet-stream; name=\"daten.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"daten.bin\"\r\n\r\n" +
          Base64(binary) + "--trenner--\r\n");
  quill::WriteFileAtomic(dir + "quillpost.ini", "[Einstellungen]\r\nAttachment-Dir=" + dir + "anhaenge\r\n");
  ASSERT_EQ(Tool(dir, "mailbox in append '" + dir + "m.eml'").out, "1\n");
  ASSERT_EQ(Tool(dir, "mailbox in export-mbox '" + dir + "x.mbox'").out, "1\n");

  quill::WriteFileAtomic(dir + "reader.py", kPythonReader);
  // python3 must be on PATH; the script also hashes original.bin, so the expected output can be
  // built from that same hash.
  Result py = Shell("python3 '" + dir + "reader.py' '" + dir + "x.mbox' '" + dir + "original.bin'");
  ASSERT_EQ(py.status, 0) << py.out;
  // The 64 hex digits of the SHA-256 that follow the 9 characters of "original=".
  const std::string sha = py.out.substr(py.out.find("original=") + 9, 64);
  // attachment=True with the original's hash means the filename ends in daten.bin and the decoded
  // payload equals the original bytes.
  EXPECT_EQ(py.out, "name=Hans M\xC3\xBCller\naddress=hans@example.org\ncc=eva@example.org,otto@example.org\n"
                    "subject=Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\nattachment=True " + sha + "\noriginal=" + sha + "\n");

  // Our own reader sees the same in the exported message.
  std::string mbox;
  quill::ReadWholeFile(dir + "x.mbox", mbox);
  // The export starts with a "From " separator line, which is dropped to leave the message itself.
  ASSERT_EQ(mbox.rfind("From ", 0), 0u);
  std::string message = mbox.substr(mbox.find('\n') + 1);
  // Lines that the export quoted with '>' before "From " get that '>' removed again.
  for (size_t at; (at = message.find("\n>From ")) != std::string::npos;) message.erase(at + 1, 1);
  quill::WriteFileAtomic(dir + "exported.eml", message);
  Result parsed = Tool(dir, "parse --json '" + dir + "exported.eml'");
  ASSERT_EQ(parsed.status, 0) << parsed.out;
  EXPECT_NE(parsed.out.find("\"from\":{\"name\":\"Hans M\xC3\xBCller\",\"address\":\"hans@example.org\"}"),
            std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("\"subject\":\"Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\""), std::string::npos);
  EXPECT_NE(parsed.out.find("\"address\":\"eva@example.org\""), std::string::npos);
  EXPECT_NE(parsed.out.find("\"address\":\"otto@example.org\""), std::string::npos);
  EXPECT_NE(parsed.out.find("daten.bin\""), std::string::npos);
  // The tool's own parser decodes the attachment to the same bytes as the original.
  EXPECT_NE(parsed.out.find("\"sha256\":\"" + sha + "\""), std::string::npos) << parsed.out;
  EXPECT_NE(parsed.out.find("Sch\xC3\xB6ne Gr\xC3\xBC\xC3\x9F" "e"), std::string::npos);
}
