/*
 * Shared helpers for the subcommands: program text in Windows-1252 is converted to UTF-8 for
 * printing and JSON, UTF-8 arguments are converted back, options are pulled out of an argument
 * list, and an event loop is made on demand.
 */
#include "tool/tool.h"

#include <QCoreApplication>

#include <cstdio>

#include "platform/codepage.h"

namespace quill::tool {

void Print(std::string_view cp1252) {
  std::string u = Cp1252ToUtf8(cp1252);
  std::fwrite(u.data(), 1, u.size(), stdout);
}

void PrintLine(std::string_view cp1252) {
  Print(cp1252);
  std::fputc('\n', stdout);
}

void PrintError(std::string_view cp1252) {
  std::string u = Cp1252ToUtf8(cp1252);
  std::fwrite(u.data(), 1, u.size(), stderr);
  std::fputc('\n', stderr);
}

std::string JsonString(std::string_view cp1252) {
  std::string u = Cp1252ToUtf8(cp1252);
  std::string out = "\"";
  for (unsigned char c : u) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\"";
  return out;
}

std::string Arg(std::string_view utf8) { return Utf8ToCp1252(utf8); }

bool TakeOption(std::vector<std::string>& args, std::string_view name, std::string& value) {
  // Only the first match is taken, and a name as the last argument, with no value after it, stays
  // in args.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == name) {
      value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
  }
  return false;
}

bool TakeFlag(std::vector<std::string>& args, std::string_view name) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

std::unique_ptr<QCoreApplication> MakeCoreApp() {
  if (QCoreApplication::instance()) return nullptr;
  // Static because QCoreApplication keeps references to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "quillpost-tool";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QCoreApplication>(argc, argv);
}

}  // namespace quill::tool
