/*
 * Maps file extensions to MIME types and back, through one table that is built on first use and
 * shared by both lookups. The table is filled from /etc/mime.types, where each line is a type
 * followed by its extensions and "#" starts a comment. Only when that file gives no entries at all
 * is the built-in list used instead. Afterwards a few common types have their usual extension
 * forced as the preferred one for the reverse lookup.
 */
#include <fstream>
#include <string>
#include <unordered_map>

#include "message/codecs.h"

namespace quill {
namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

struct MimeTable {
  std::unordered_map<std::string, std::string> by_ext;   // "pdf" -> "application/pdf"
  std::unordered_map<std::string, std::string> by_type;  // "application/pdf" -> "pdf"

  // by_ext keeps the first type seen for an extension, since emplace never overwrites. by_type
  // keeps the first extension listed for a type unless preferred is set. For example, "image/jpeg
  // jpeg jpg jpe" maps image/jpeg to "jpeg".
  void Add(const std::string& type, const std::string& ext, bool preferred) {
    by_ext.emplace(ext, type);
    if (preferred)
      by_type[type] = ext;
    else
      by_type.emplace(type, ext);
  }

  MimeTable() {
    // The usual extension for types whose first listed one is unusual.
    static const char* const kPreferred[][2] = {
        {"image/jpeg", "jpg"}, {"text/plain", "txt"}, {"text/html", "html"},
        {"audio/mpeg", "mp3"}, {"video/mpeg", "mpg"}, {"image/tiff", "tif"},
    };
    static const char* const kFallback[][2] = {
        {"text/plain", "txt"},       {"text/html", "html"},       {"text/html", "htm"},
        {"text/css", "css"},         {"text/csv", "csv"},         {"text/xml", "xml"},
        {"text/calendar", "ics"},    {"text/x-vcard", "vcf"},     {"image/jpeg", "jpg"},
        {"image/jpeg", "jpeg"},      {"image/gif", "gif"},        {"image/png", "png"},
        {"image/bmp", "bmp"},        {"image/tiff", "tif"},       {"image/tiff", "tiff"},
        {"image/svg+xml", "svg"},    {"image/webp", "webp"},      {"image/x-icon", "ico"},
        {"application/pdf", "pdf"},  {"application/zip", "zip"},  {"application/rtf", "rtf"},
        {"application/msword", "doc"}, {"application/vnd.ms-excel", "xls"},
        {"application/vnd.ms-powerpoint", "ppt"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
        {"application/vnd.oasis.opendocument.text", "odt"},
        {"application/gzip", "gz"},  {"application/x-tar", "tar"}, {"application/x-7z-compressed", "7z"},
        {"application/javascript", "js"}, {"application/json", "json"},
        {"message/rfc822", "eml"},   {"audio/mpeg", "mp3"},       {"audio/x-wav", "wav"},
        {"video/mpeg", "mpg"},       {"video/mp4", "mp4"},        {"video/x-msvideo", "avi"},
    };
    std::ifstream in("/etc/mime.types");
    if (in) {
      std::string line;
      while (std::getline(in, line)) {
        // The comment is cut off before splitting, so a "#" right after a word still ends the
        // line.
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::string type;
        size_t i = 0;
        // Reads one blank-separated word, advancing the shared index i. CR counts as a blank, so
        // files with CR LF line ends parse the same way.
        auto word = [&](std::string& w) {
          w.clear();
          while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
          while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            w += line[i++];
          return !w.empty();
        };
        // Blank lines and lines whose first word has no "/" are skipped.
        if (!word(type) || type.find('/') == std::string::npos) continue;
        type = Lower(type);
        std::string ext;
        while (word(ext)) Add(type, Lower(ext), false);
      }
    }
    if (by_ext.empty())
      for (auto& e : kFallback) Add(e[0], e[1], false);
    // Only types already in the table are overridden, so this step never adds a type.
    for (auto& p : kPreferred)
      if (by_type.count(p[0])) by_type[p[0]] = p[1];
  }
};

// The table is a function-local static, built once on the first call; the language makes that
// first initialization thread-safe.
const MimeTable& Table() {
  static const MimeTable t;
  return t;
}

}  // namespace

std::string MimeTypeOfFile(std::string_view fileName) {
  // Only "/" separates directories, so a dot in a directory name, as in "a.b/file", is never taken
  // as the extension.
  size_t slash = fileName.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A name with no dot, or ending in a dot such as "file.", falls through to the default.
  // "Report.PDF" is looked up as "pdf".
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    auto it = Table().by_ext.find(Lower(name.substr(dot + 1)));
    if (it != Table().by_ext.end()) return it->second;
  }
  return "application/octet-stream";
}

std::string ExtensionOfMimeType(std::string_view mimeType) {
  // The type is trimmed and lower-cased, so " Image/JPEG " finds "jpg" and returns ".jpg". An
  // unknown type gives an empty string with no dot.
  auto it = Table().by_type.find(Lower(TrimBlanks(mimeType)));
  if (it == Table().by_type.end()) return {};
  return "." + it->second;
}

}  // namespace quill
