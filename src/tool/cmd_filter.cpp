// quillpost-tool filter: judges a message header with the data directory's
// filter lists and settings, in the fetch run's order.
// quillpost-tool grep: runs one search pattern over a file.
#include <cstdio>
#include <string>
#include <vector>

#include "config/inifile.h"
#include "config/paths.h"
#include "exchange/filter.h"
#include "exchange/filtermessage.h"
#include "exchange/sgrep.h"
#include "message/mailmessage.h"
#include "platform/files.h"
#include "tool/tool.h"

using namespace quill;
using namespace quill::tool;

namespace {

// Lines of a text file joined by CR LF, whatever line breaks it had.
std::string CrLfLines(const std::string& data) {
  // Breaks at CR, LF or CR LF, so "a\nb\r\nc" becomes "a\r\nb\r\nc". A final line break adds no
  // empty line, because the loop ends once i reaches the end.
  std::string out;
  size_t i = 0;
  while (i < data.size()) {
    size_t end = data.find_first_of("\r\n", i);
    // The i > 0 test keeps leading empty lines. For "\nb" the output is still empty when "b" is
    // reached, so it gets its separator and the result is "\r\nb".
    if (!out.empty() || i > 0) out += "\r\n";
    if (end == std::string::npos) {
      out.append(data, i, std::string::npos);
      break;
    }
    out.append(data, i, end - i);
    i = end + 1;
    if (data[end] == '\r' && i < data.size() && data[i] == '\n') ++i;
  }
  return out;
}

// A text that may span lines, shown after its label with the lines indented.
void PrintText(const char* label, const std::string& text) {
  if (text.find('\n') == std::string::npos) {
    PrintLine(std::string(label) + ": " + text);
    return;
  }
  PrintLine(std::string(label) + ":");
  size_t i = 0;
  // With <=, a text that ends in CR LF prints a last, empty indented line. "x\r\ny" prints "  x"
  // and then "  y".
  while (i <= text.size()) {
    size_t end = text.find("\r\n", i);
    if (end == std::string::npos) end = text.size();
    PrintLine("  " + text.substr(i, end - i));
    i = end + 2;
  }
}

}  // namespace

int ToolCommand_filter(Context& ctx) {
  // Options are taken out of a copy of the arguments, so what remains has to be one or two file
  // names.
  std::vector<std::string> a = ctx.args;
  std::string own_utf8;
  TakeOption(a, "--own", own_utf8);
  bool json = TakeFlag(a, "--json");
  if (a.empty() || a.size() > 2) {
    PrintError("Aufruf: quillpost-tool filter [--own ADRESSE] [--json] KOPFDATEI [TEXTDATEI]");
    return 2;
  }
  const std::string own = Arg(own_utf8);

  TFilter filter(ctx.data_dir);
  TIniFile ini(ctx.data_dir + kProgramName + ".ini");
  filter.Settings().Read(ini);
  // A list that fails to load is only reported, and the message is judged anyway.
  if (!filter.Filter_Laden()) PrintError("Eine Filterliste konnte nicht gelesen werden.");

  const std::string header_file = ProgramPath(a[0]);
  TMailMessage message;
  // Both failures exit with 2 here, unlike the read errors of the address command, which exit with
  // 1.
  if (!FileExists(header_file) || !message.LoadFromFile(header_file)) {
    PrintError("Datei " + header_file + " kann nicht gelesen werden.");
    return 2;
  }
  TFilterTexts texts = FormFilterTexts(message);
  bool with_body = a.size() == 2;
  if (with_body) {
    std::string data;
    const std::string body_file = ProgramPath(a[1]);
    if (!ReadWholeFile(body_file, data)) {
      PrintError("Datei " + body_file + " kann nicht gelesen werden.");
      return 2;
    }
    texts.body = CrLfLines(data);
  } else {
    texts.body.clear();
  }

  TFilterVerdict v = JudgeMessage(filter, texts, own, with_body);
  // A pattern that ran out of its step budget is reported after judging. It has already counted as
  // no hit.
  for (const auto& entry : filter.ExhaustedPatterns())
    PrintError("Muster \"" + entry + "\" abgebrochen (Schrittbudget ersch\xF6pft), gilt als kein Treffer.");
  // Any decision other than Accepted or Heuristic is taken to come from a list entry. Only then
  // are the list, its file and the entry shown, and for Heuristic the step is shown instead.
  const bool by_list = v.decision != TFilterDecision::Accepted &&
                       v.decision != TFilterDecision::Heuristic;
  if (json) {
    std::string out = "{\"decision\":" + JsonString(FilterDecisionName(v.decision));
    out += ",\"list\":" + (by_list ? JsonString(FilterListName(v.hit.list)) : std::string("null"));
    out += ",\"file\":" + (by_list ? JsonString(FilterFileName(v.hit.list)) : std::string("null"));
    out += ",\"entry\":" + (by_list ? JsonString(v.hit.entry) : std::string("null"));
    // The step is written in every case, including decisions that came from a list.
    out += ",\"step\":" + std::to_string(v.hit.step);
    out += ",\"texts\":{\"sender\":" + JsonString(texts.sender);
    out += ",\"sender_address\":" + JsonString(texts.sender_address);
    out += ",\"subject\":" + JsonString(texts.subject);
    out += ",\"recipients\":" + JsonString(texts.recipients);
    out += ",\"to\":" + JsonString(texts.to_text);
    out += ",\"header_lines\":" + JsonString(texts.header_lines);
    out += ",\"raw_header_lines\":" + JsonString(texts.raw_header_lines);
    out += ",\"body\":" + JsonString(texts.body) + "}}\n";
    std::fwrite(out.data(), 1, out.size(), stdout);  // already UTF-8
    return 0;
  }
  PrintText("sender", texts.sender);
  PrintText("sender-address", texts.sender_address);
  PrintText("subject", texts.subject);
  PrintText("recipients", texts.recipients);
  PrintText("to", texts.to_text);
  PrintText("header-lines", texts.header_lines);
  PrintText("raw-header-lines", texts.raw_header_lines);
  if (with_body) PrintText("body", texts.body);
  std::string decision = std::string("decision: ") + FilterDecisionName(v.decision);
  if (by_list)
    decision += std::string(" (list ") + FilterListName(v.hit.list) + " \"" +
                FilterFileName(v.hit.list) + "\", entry \"" + v.hit.entry + "\")";
  else if (v.decision == TFilterDecision::Heuristic)
    decision += " (step " + std::to_string(v.hit.step) + ")";
  PrintLine(decision);
  // The exit code does not depend on the decision. Only the printed text carries it.
  return 0;
}

// Exits with 0 when the pattern matches, 1 when it does not, and 2 for a wrong call, an unreadable
// file or a pattern that does not compile.
int ToolCommand_grep(Context& ctx) {
  std::vector<std::string> a = ctx.args;
  bool dump = TakeFlag(a, "--dump");
  if (a.size() != 2) {
    PrintError("Aufruf: quillpost-tool grep [--dump] MUSTER DATEI");
    return 2;
  }
  std::string text;
  const std::string file = ProgramPath(a[1]);
  if (!ReadWholeFile(file, text)) {
    PrintError("Datei " + file + " kann nicht gelesen werden.");
    return 2;
  }
  Tsgrep grep;
  grep.SetErrorCallback([](const std::string& m) { PrintError(m); });
  // Both callbacks write to stderr, so stdout holds only the match offsets and the dump.
  grep.SetOutputCallback([](const std::string& m) { PrintError("output: " + m); });
  const bool compiled = grep.SetPattern(Arg(a[0]));
  // The dump is printed before the compile result is checked, so it also appears for a pattern
  // that failed.
  if (dump) {
    std::vector<std::string> lines;
    grep.Dump_Oplist(lines);
    for (const auto& l : lines) PrintLine(l);
  }
  if (!compiled) return 2;
  bool matched = false;
  // Matchfirst starts the search, and each Matchnext continues it until a negative result ends it.
  // Every offset found is printed on its own line.
  for (int at = grep.Matchfirst(text); at >= 0; at = grep.Matchnext()) {
    PrintLine(std::to_string(at));
    matched = true;
  }
  // Offsets printed before the budget ran out remain, and they still make the exit code 0.
  if (grep.Exhausted())
    PrintError("Suche abgebrochen: Schrittbudget ersch\xF6pft (gilt als kein Treffer).");
  return matched ? 0 : 1;
}
