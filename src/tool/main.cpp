// quillpost-tool: the command-line companion of the mail program. Every
// capability of the program that makes sense without a window has a
// subcommand here; `--data DIR` chooses the data directory.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/paths.h"
#include "platform/files.h"
#include "tool/tool.h"

namespace {

struct Entry {
  const char* name;
  const char* usage;
  int (*fn)(quill::tool::Context&);
};

#define QUILL_TOOL_ENTRY(name, usage) {#name, usage, &ToolCommand_##name},
const Entry kCommands[] = {QUILL_TOOL_COMMANDS(QUILL_TOOL_ENTRY)};
#undef QUILL_TOOL_ENTRY

// Commands are typed with "-" where their entry point's name has "_".
std::string CommandName(const char* entry) {
  std::string name = entry;
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

int Usage(FILE* out) {
  std::fprintf(out, "Aufruf: quillpost-tool [--data DIR] BEFEHL ...\nBefehle:\n");
  for (const Entry& e : kCommands)
    if (e.fn) std::fprintf(out, "  %s\n", e.usage);
  return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  quill::tool::Context ctx;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string data;
  if (quill::tool::TakeOption(args, "--data", data)) {
    ctx.data_dir = quill::IncludeTrailingSlash(quill::ProgramPath(data));
  } else {
    ctx.data_dir = quill::DefaultDataDirectory();
  }
  if (args.empty()) return Usage(stderr);
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") return Usage(stdout);
  for (const Entry& e : kCommands) {
    if (e.fn && args[0] == CommandName(e.name)) {
      ctx.args.assign(args.begin() + 1, args.end());
      return e.fn(ctx);
    }
  }
  std::fprintf(stderr, "Unbekannter Befehl: %s\n", args[0].c_str());
  return Usage(stderr);
}
