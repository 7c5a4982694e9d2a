/*
 * Reads and writes the two layouts a stored message text can carry ahead of its body: a run of
 * prefixed attachment lines for fetched mail, and the unsent layout of blocks between Y-Start and
 * Y-Ende. Attachmentlinecount is the shared measure, and the byte count, the file lists and
 * Bodylines all stop where it stops. The raw-bytes overload of Attachmentfiles splits CR LF lines
 * and passes them to the vector overload, which hands the unsent layout to Splitunsent. Trusted
 * lists also resolve each path with realpath and keep it only if it lies inside a resolved
 * directory.
 */
#include "store/storedtext.h"

#include <climits>
#include <cstdlib>

#include "platform/codepage.h"
#include "platform/files.h"

namespace quill {

namespace {

// substr clamps to the line's length, so a line shorter than the prefix compares unequal.
bool IsAttachmentline(std::string_view line) { return line.substr(0, kAttachmentLinePrefix.size()) == kAttachmentLinePrefix; }

// Strips any run of trailing CR and LF, so "a\r\n" and "a\n\r\n" both become "a".
std::string_view Cut(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string Attachmentline(const std::string& path) { return std::string(kAttachmentLinePrefix) + path; }

// Only the unbroken run from the first line counts; a prefixed line after any other line belongs
// to the body.
size_t Attachmentlinecount(const std::vector<std::string>& text) {
  size_t i = 0;
  while (i < text.size() && IsAttachmentline(text[i])) ++i;
  return i;
}

int Attachmentlinebytes(const std::vector<std::string>& text) {
  size_t bytes = 0;
  // Each line adds its length plus 2 for CR LF: lines of 20 and 25 characters give 22 + 27 = 49.
  for (size_t i = 0, n = Attachmentlinecount(text); i < n; ++i) bytes += text[i].size() + 2;
  return static_cast<int>(bytes);
}

std::vector<std::string> Attachmentfiles(const std::vector<std::string>& text) {
  std::vector<std::string> out;
  // The unsent layout is recognised by its first line alone, and its files come from the
  // Y-Attachment block.
  if (!text.empty() && Cut(text[0]) == "Y-Start") {
    TUnsentBlocks b = Splitunsent(text);
    return b.Attachments;
  }
  for (size_t i = 0, n = Attachmentlinecount(text); i < n; ++i)
    out.emplace_back(Cut(std::string_view(text[i]).substr(kAttachmentLinePrefix.size())));
  return out;
}

std::vector<std::string> Attachmentfiles(std::string_view stored) {
  size_t zero = stored.find('\0');
  if (zero != std::string_view::npos) stored = stored.substr(0, zero);
  std::vector<std::string> lines;
  size_t pos = 0;
  // The first nine bytes decide the layout. In the fetched layout the loop stops at the first
  // non-attachment line; in the unsent one it keeps lines up to Y-Ende, which is not added.
  const bool unsent = stored.substr(0, 9) == "Y-Start\r\n";
  while (pos < stored.size()) {
    size_t end = stored.find("\r\n", pos);
    std::string_view line = stored.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!unsent && !IsAttachmentline(line)) break;
    if (unsent && line == "Y-Ende") break;
    lines.emplace_back(line);
    // A last line without CR LF, as in text cut short, is still kept.
    if (end == std::string_view::npos) break;
    pos = end + 2;
  }
  return Attachmentfiles(lines);
}

namespace {

// The canonical file-system form of a path (links and ".." resolved); empty
// when it does not exist.
std::string Resolved(const std::string& path) {
  char buf[PATH_MAX];
  // realpath fails for a path that does not exist, which gives the empty result.
  if (path.empty() || !::realpath(OsPath(path).c_str(), buf)) return {};
  return buf;
}

std::string Resolveddirectory(const std::string& directory) {
  std::string dir = Resolved(directory);
  // The trailing slash keeps "/a/b" from matching "/a/bc/x" in the prefix comparison.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

bool Insideresolved(const std::string& path, const std::string& dir) {
  const std::string real = Resolved(path);
  // The path must be strictly longer, so the directory itself never counts.
  return !dir.empty() && real.size() > dir.size() && real.compare(0, dir.size(), dir) == 0;
}

}  // namespace

bool Insidedirectory(const std::string& path, const std::string& directory) {
  return Insideresolved(path, Resolveddirectory(directory));
}

std::vector<std::string> Trustedattachmentfiles(const std::vector<std::string>& text, int attachstart, char flag,
                                                const std::string& directory) {
  std::vector<std::string> out;
  if (!text.empty() && Cut(text[0]) == "Y-Start") {
    if (flag == 'Q' || flag == 'E' || flag == 'O') out = Splitunsent(text).Attachments;
    return out;
  }
  std::string dir;
  if (!directory.empty()) {
    dir = Resolveddirectory(directory);
    // A directory that is given but cannot be resolved yields no files rather than no check.
    if (dir.empty()) return out;  // no directory, nothing inside it
  }
  // A line counts when it begins within the attachment lines' length; the
  // body begins at that length, so a line of the sender's text never does.
  long used = 0;
  for (size_t i = 0, n = Attachmentlinecount(text); i < n; ++i) {
    // used is the byte offset where this line begins: with attachstart 22 and lines of 20
    // characters, the first starts at 0 and is kept, and the second starts at 22 and stops the
    // loop.
    if (used >= attachstart) break;
    used += static_cast<long>(text[i].size()) + 2;
    std::string path(Cut(std::string_view(text[i]).substr(kAttachmentLinePrefix.size())));
    // A skipped path still adds its bytes, so later lines keep their offsets.
    if (!dir.empty() && !Insideresolved(path, dir)) continue;
    out.push_back(std::move(path));
  }
  return out;
}

std::vector<std::string> Bodylines(const std::vector<std::string>& text) {
  return std::vector<std::string>(text.begin() + static_cast<long>(Attachmentlinecount(text)), text.end());
}

TUnsentBlocks Splitunsent(const std::vector<std::string>& text) {
  TUnsentBlocks b;
  size_t i = 0;
  if (text.empty() || Cut(text[0]) != "Y-Start") {
    b.Body = text;
    return b;
  }
  b.HadBlocks = true;
  ++i;
  // into is the block being filled, and is null between blocks.
  std::vector<std::string>* into = nullptr;
  for (; i < text.size(); ++i) {
    const std::string_view line = Cut(text[i]);
    if (line == "Y-Ende") {
      ++i;
      break;
    }
    if (line == "Y-Attachment") into = &b.Attachments;
    else if (line == "Y-BCC") into = &b.Bcc;
    else if (line == "Y-CC") into = &b.Cc;
    else if (line == "Y-Attachment-Ende" || line == "Y-BCC-Ende" || line == "Y-CC-Ende") into = nullptr;
    else if (line == "Y-Auto-Submitted" && !into) b.Autoreply = true;
    else if (into) into->emplace_back(line);
    // any other line outside a block is skipped
  }
  // Without Y-Ende, i equals text.size() and the body is empty.
  b.Body.assign(text.begin() + static_cast<long>(std::min(i, text.size())), text.end());
  return b;
}

std::vector<std::string> Joinunsent(const std::vector<std::string>& attachments, const std::vector<std::string>& bcc,
                                    const std::vector<std::string>& cc, const std::vector<std::string>& body,
                                    bool autoreply) {
  std::vector<std::string> out{"Y-Start"};
  if (autoreply) out.emplace_back("Y-Auto-Submitted");
  auto block = [&out](const char* open, const std::vector<std::string>& entries, const char* close) {
    if (entries.empty()) return;
    out.emplace_back(open);
    // Entries are written reversed, and Splitunsent reads them in stored order, so ["a","b"] comes
    // back as ["b","a"].
    out.insert(out.end(), entries.rbegin(), entries.rend());
    out.emplace_back(close);
  };
  block("Y-Attachment", attachments, "Y-Attachment-Ende");
  block("Y-BCC", bcc, "Y-BCC-Ende");
  block("Y-CC", cc, "Y-CC-Ende");
  out.emplace_back("Y-Ende");
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace quill
