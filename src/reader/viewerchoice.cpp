/*
 * Decides how a saved attachment is shown without opening it for display. Chooseviewer tries the
 * user's viewer list first, then the HTML, text and picture tables. It then refuses dangerous
 * types and anything Linuxblockreason flags, and only after that allows the desktop handler.
 * Linuxblockreason combines name checks (bidirectional controls, executable or dangerous
 * extensions, trailing dots or blanks, double extensions) with checks of the file itself (execute
 * bits, ELF magic, "#!", a desktop-entry group), reading at most 512 bytes. Readviewerlist and
 * Writeviewerlist keep the list as CR LF lines in the settings directory.
 */
#include "reader/viewerchoice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "compose/mailroutines.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace quill::reader {

namespace {

// Lowers ASCII letters only; bytes above 0x7F stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// The last path component of a file-system path.
std::string_view Basename(std::string_view p) {
  const size_t slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

// The extension with its dot ("" when none), as the file's name shows it.
std::string Extensionof(std::string_view name) {
  // A dot at position 0 marks a hidden name, not an extension: ".bashrc" gives "" while "a.tar.gz"
  // gives ".gz".
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return std::string(name.substr(dot));
}

bool Matches(const std::vector<std::string_view>& table, std::string_view ext) {
  for (std::string_view e : table)
    if (compose::Sameextension(ext, e)) return true;
  return false;
}

// Launchers, scripts, executables and packages a Linux desktop runs or
// installs when asked to open them, besides the Windows ones. Compared
// exactly (a prefix match of ".sh" would also catch ".shtml").
const std::vector<std::string_view>& Linuxexecutables() {
  static const std::vector<std::string_view> t = {
      ".desktop", ".kdelnk", ".directory", ".sh", ".bash", ".zsh", ".csh", ".ksh", ".tcsh", ".fish", ".command",
      ".run", ".bin", ".elf", ".out", ".so", ".ko", ".appimage", ".jar", ".jnlp", ".py", ".pyc", ".pyo", ".pyw",
      ".pyz", ".pl", ".pm", ".rb", ".lua", ".tcl", ".php", ".js", ".mjs", ".deb", ".rpm", ".flatpak",
      ".flatpakref", ".flatpakrepo", ".snap", ".apk", ".x86_64", ".exe", ".msi", ".com", ".bat", ".cmd", ".scr",
      ".pif", ".lnk", ".vbs", ".vbe", ".jse", ".wsf", ".wsh", ".ps1", ".hta", ".cpl", ".reg", ".service",
      ".xpi", ".crx", ".ydk", ".kwinscript", ".plasmoid", ".theme", ".sc"};
  return t;
}

// Code points that reorder how a name is shown: LRM, RLM, ALM, LRE, RLE,
// PDF, LRO, RLO, LRI, RLI, FSI, PDI.
bool Hasbidicontrol(std::string_view utf8) {
  static const char* const kSeq[] = {"\xE2\x80\x8E", "\xE2\x80\x8F", "\xD8\x9C",     "\xE2\x80\xAA",
                                     "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
                                     "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"};
  // A sequence anywhere in the name counts, not only near its end.
  for (const char* s : kSeq)
    if (utf8.find(s) != std::string_view::npos) return true;
  return false;
}

// The first bytes of a file (less when it is shorter).
std::string Head(const std::string& ospath, size_t n) {
  std::string out;
  // O_NONBLOCK means opening a FIFO does not wait for a writer; O_CLOEXEC keeps the descriptor out
  // of programs started later.
  const int fd = ::open(ospath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return out;
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    // Short reads are repeated until n bytes are in; an error or end of file stops with what was
    // read so far.
    const ssize_t r = ::read(fd, out.data() + got, n - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  // Shrinks to the bytes actually read, so a shorter file gives a shorter string and an unopenable
  // one gives "".
  out.resize(got);
  return out;
}

bool Exists(const std::string& ospath) {
  struct stat st{};
  // Only a regular file counts; a directory or device of that name is treated as missing.
  return ::stat(ospath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

const std::vector<std::string_view>& Htmltable() {
  static const std::vector<std::string_view> t = {".htm", ".html", ".asp", ".shtml", ".php", ".php3"};
  return t;
}

const std::vector<std::string_view>& Texttable() {
  static const std::vector<std::string_view> t = {
      ".txt", ".diz", ".me",  ".asc",  ".eml", ".log", ".eml", ".rtf", ".js",   ".jpr", "java", ".vbs", ".bat", ".pas",
      ".dpr", ".bok", ".adr", ".buch", ".bas", ".java", ".pl", ".py", ".lst", ".c",   ".hpp", ".h",   ".cpp", ""};
  return t;
}

const std::vector<std::string_view>& Picturetable() {
  static const std::vector<std::string_view> t = {".bmp", ".wmf", ".jpg", ".jpeg"};
  return t;
}

const std::vector<std::string_view>& Dangeroustable() {
  // Chooseviewer consults this table only after the built-in tables, so an entry that is also in
  // one of them (".js", ".bat") opens in that window instead of being blocked.
  static const std::vector<std::string_view> t = {".exe", ".doc", ".xls", ".com", ".ocx", ".dll", ".shs",
                                                  ".class", ".scr", ".vb", ".bat", ".chm", ".cmd", ".cpl",
                                                  ".hlp", ".hta", ".inf", ".js", ".lnk", ".msi", ".reg",
                                                  ".pif", ".sct", ".url", ".ws"};
  return t;
}

TViewerlist Readviewerlist(const std::string& settingsdir) {
  TViewerlist l;
  const std::string path = IncludeTrailingSlash(settingsdir) + std::string(kViewerfile);
  struct stat st{};
  // Exists is true for any kind of entry; a non-regular or unreadable one then sets Unreadable and
  // returns no lines.
  l.Exists = ::stat(OsPath(path).c_str(), &st) == 0;
  if (!l.Exists) return l;
  std::string data;
  if (!S_ISREG(st.st_mode) || !ReadWholeFile(path, data)) {
    l.Unreadable = true;
    return l;
  }
  l.Lines = compose::Splittextlines(data);
  while (!l.Lines.empty() && l.Lines.back().empty()) l.Lines.pop_back();
  return l;
}

bool Writeviewerlist(const std::string& settingsdir, const std::vector<std::string>& lines) {
  std::string data;
  // Every line, the last one too, ends in CR LF.
  for (const auto& line : lines) data += line + "\r\n";
  return WriteFileAtomic(IncludeTrailingSlash(settingsdir) + std::string(kViewerfile), data);
}

std::string Linuxblockreason(const std::string& ospath) {
  // Only the last path component is judged; directory names never trigger a rule.
  const std::string_view name = Basename(ospath);
  if (Hasbidicontrol(name)) return "bidirectional control character in the name";
  // "rechnung.pdf.desktop " is a launcher to the desktop as well.
  std::string_view trimmed = name;
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
  const std::string ext = Lower(Extensionof(trimmed));
  // ext is already lower case, so the Linux list is matched exactly; the dangerous table goes
  // through Sameextension.
  const bool executable = std::find(Linuxexecutables().begin(), Linuxexecutables().end(), ext) !=
                              Linuxexecutables().end() ||
                          Matches(Dangeroustable(), ext);
  if (!ext.empty() && executable) {
    // inner is the extension before ext: for "rechnung.pdf.exe", cutting ".exe" leaves
    // "rechnung.pdf", so inner is ".pdf" and the reason is "double extension .pdf.exe". All three
    // returns block; they differ only in text.
    const std::string inner = Lower(Extensionof(trimmed.substr(0, trimmed.size() - ext.size())));
    if (!inner.empty()) return "double extension " + Utf8ToCp1252(inner + ext);
    if (trimmed.size() != name.size()) return "extension " + Utf8ToCp1252(ext) + " behind trailing dots or blanks";
    return "extension " + Utf8ToCp1252(ext);
  }
  struct stat st{};
  // Any one of the three execute bits blocks, whatever the name; stat follows a symbolic link, so
  // the target's mode counts.
  if (::stat(ospath.c_str(), &st) == 0 && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
    return "executable bit";
  std::string head = Head(ospath, 512);
  // When the head is shorter than the pattern, compare is simply unequal, so an empty file passes
  // these checks.
  if (head.compare(0, 4, "\x7F" "ELF") == 0) return "ELF binary";
  if (head.compare(0, 2, "#!") == 0) return "script (#!)";
  // A launcher is recognised by its first group whatever the name is.
  size_t i = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Blank lines and "#" lines are skipped; the first other line decides. A desktop-entry group
  // header blocks, and anything else ends the scan.
  while (i < head.size()) {
    const size_t eol = head.find('\n', i);
    // The last line may be cut off at the 512-byte limit; it is still compared.
    std::string_view line(head.data() + i, (eol == std::string::npos ? head.size() : eol) - i);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (!line.empty() && line.front() != '#') {
      if (line == "[Desktop Entry]" || line == "[KDE Desktop Entry]") return "desktop launcher";
      break;
    }
    if (eol == std::string::npos) break;
    i = eol + 1;
  }
  return {};
}

std::string Blockedstatustext(const std::string& ospath) {
  // Only the name is converted, because the rest of the literal is already program text.
  return Utf8ToCp1252(Basename(ospath)) + ": Sicherheitsgef\xE4rdende Daten werden nicht ausgef\xFChrt.";
}

TViewerChoice Chooseviewer(const std::string& ospath, const std::vector<std::string>& viewerlines) {
  TViewerChoice c;
  // Checked first, so every other kind describes an existing regular file.
  if (!Exists(ospath)) {
    c.Kind = TViewerKind::Missing;
    c.Reason = "no such file";
    return c;
  }
  // Converted to program text and lowered, because viewer-list lines are program text.
  const std::string ext = Lower(Utf8ToCp1252(Extensionof(Basename(ospath))));
  for (const auto& line : viewerlines) {
    // A line is "EXTENSION PROGRAM", split at its first blank. Lines without a blank are skipped,
    // and the first matching line wins, even over the built-in tables.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    if (!compose::Sameextension(ext, line.substr(0, blank))) continue;
    // At most 255 bytes of program are kept. A line like "txt " with nothing after the blank gives
    // an empty program, which means the text window.
    c.Program = line.substr(blank + 1, 255);
    c.Kind = c.Program.empty() ? TViewerKind::Textwindow : TViewerKind::Viewer;
    c.Reason = "viewer list entry \"" + line.substr(0, blank) + "\"";
    return c;
  }
  // The order is HTML, then text, then pictures; the first table with a match decides.
  const std::pair<const std::vector<std::string_view>*, TViewerKind> tables[] = {
      {&Htmltable(), TViewerKind::Htmlview},
      {&Texttable(), TViewerKind::Textwindow},
      {&Picturetable(), TViewerKind::Picturewindow}};
  for (const auto& [table, kind] : tables)
    for (std::string_view e : *table)
      if (compose::Sameextension(ext, e)) {
        c.Kind = kind;
        c.Reason = "built-in entry \"" + std::string(e) + "\"";
        return c;
      }
  std::string why;
  // The whole table is walked, so why names the last matching entry.
  for (std::string_view e : Dangeroustable())
    if (compose::Sameextension(ext, e)) why = "dangerous type \"" + std::string(e) + "\"";
  // Runs only when no dangerous entry matched; it gets the file-system path, not the converted
  // name.
  if (why.empty()) why = Linuxblockreason(ospath);
  if (!why.empty()) {
    c.Kind = TViewerKind::Blocked;
    c.Reason = why;
    c.Statustext = Blockedstatustext(ospath);
    return c;
  }
  c.Kind = TViewerKind::Systemhandler;
  c.Reason = "no viewer, no built-in window";
  return c;
}

// Reason appears only for Blocked and Program only for Viewer; every other kind gives a fixed
// word.
std::string Choicetext(const TViewerChoice& c) {
  switch (c.Kind) {
    case TViewerKind::Viewer: return "viewer " + c.Program;
    case TViewerKind::Textwindow: return "text-window";
    case TViewerKind::Htmlview: return "html-view";
    case TViewerKind::Picturewindow: return "picture-window";
    case TViewerKind::Blocked: return "blocked " + c.Reason;
    case TViewerKind::Systemhandler: return "system-handler";
    case TViewerKind::Missing: return "missing";
  }
  return {};
}

}  // namespace quill::reader
