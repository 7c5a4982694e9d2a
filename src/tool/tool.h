#pragma once
// Shared pieces of quillpost-tool. Each subsystem's subcommands live in a
// file cmd_<subsystem>.cpp of this folder and define the entry points
// declared below; main.cpp lists only the commands that are linked in.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QCoreApplication;

namespace quill::tool {

struct Context {
  std::string data_dir;           // program text, ends with "/"
  std::vector<std::string> args;  // arguments after the command name, UTF-8 as given
};

// Prints program text (Windows-1252) as UTF-8.
void Print(std::string_view cp1252);
void PrintLine(std::string_view cp1252);
void PrintError(std::string_view cp1252);
// A JSON string literal (with quotes) of program text, converted to UTF-8.
std::string JsonString(std::string_view cp1252);
// Program text of a UTF-8 argument.
std::string Arg(std::string_view utf8);
// Takes "--name VALUE" out of args; true when found.
bool TakeOption(std::vector<std::string>& args, std::string_view name, std::string& value);
// Takes the switch "--name" out of args; true when found.
bool TakeFlag(std::vector<std::string>& args, std::string_view name);

// The event loop the network clients wait in: made once for a command that
// talks to a server, null when one exists already.
std::unique_ptr<QCoreApplication> MakeCoreApp();

}  // namespace quill::tool

// Entry points, one per command; each returns the exit status.
#define QUILL_TOOL_COMMANDS(X)                                   \
  X(mailbox, "mailbox NAME list|append|flag|delete|copy|move|compact|empty|repair|export-mbox|import-mbox") \
  X(fetch, "fetch [--debug] [--yes|--no] [--select all|none] [--mode download|delete] [--json]") \
  X(queue, "queue --from A [--to B] [--cc C]... [--bcc D]... [--subject S] [--attach FILE]... [--encrypt] TEXTFILE") \
  X(send, "send [--json]") \
  X(parse, "parse [--json] FILE")                                \
  X(build, "build --subject S --from A --to B TEXTFILE [ATTACHMENT...]") \
  X(pop3, "pop3 --host H[:PORT] [--tls] [--ca FILE] --user U --pass P list|uidl N|top N LINES|retr N|dele N") \
  X(smtp, "smtp --host H[:PORT] [--tls] [--ca FILE] --user U --pass P --from A --to B[,C...] FILE") \
  X(filter, "filter [--own ADDRESS] [--json] HEADERFILE [BODYFILE]") \
  X(grep, "grep [--dump] PATTERN FILE")                          \
  X(splitaddress, "splitaddress TEXT")                           \
  X(replysubject, "replysubject SUBJECT DATE")                   \
  X(html2text, "html2text FILE")                                 \
  X(users, "users list|add ...|remove ADDRESS")                 \
  X(spell, "spell [--dict NAME] FILE | spell --dicts")           \
  X(update_check, "update-check [--base URL]")       \
  X(open, "open --dry-run FILE")                     \
  X(addresses, "addresses list|add TEXT|import FILE|normalize")

#define QUILL_TOOL_DECLARE(name, usage) \
  __attribute__((weak)) int ToolCommand_##name(quill::tool::Context& ctx);
QUILL_TOOL_COMMANDS(QUILL_TOOL_DECLARE)
#undef QUILL_TOOL_DECLARE
