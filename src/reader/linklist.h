#pragma once
// The link collection: one link per line in "bookmark.link" of the settings
// directory, and the operations of its window that work on the list alone.
// All texts are Windows-1252 program text.
#include <string>
#include <string_view>
#include <vector>

namespace quill::reader {

inline constexpr std::string_view kLinkfile = "bookmark.link";

// The list from the settings directory; one default entry (the product's
// home page) when the file cannot be read.
std::vector<std::string> Loadlinks(const std::string& settingsdir);
// Writes the list; false when it cannot be written.
bool Savelinks(const std::string& settingsdir, const std::vector<std::string>& links);

// The links of a bookmark file's text: its lines sorted with identical lines
// (ignoring case) dropped, then the target of every `<a href="` (found
// ignoring case) up to the next double quote, when not empty.
std::vector<std::string> Importbookmarks(std::string_view filetext);

// The page "Quillpost Linksammlung" with one anchor per entry; every entry
// is escaped, so a link holding quotes or tags stays one harmless anchor.
std::string Exportpage(const std::vector<std::string>& links);

// Puts `domain` (with a "/" appended unless it ends with one) in front of
// every selected entry that does not begin with "http://", "https://" or
// "ftp://" (any case); returns how many changed.
int Extendlinks(std::vector<std::string>& links, const std::vector<int>& selected, std::string domain);

// Removes entries equal to an earlier one; each removed entry's place is
// taken by the last entry. Returns how many went.
int Removeduplicates(std::vector<std::string>& links);

// Ascending by bytes.
void Sortlinks(std::vector<std::string>& links);

}  // namespace quill::reader
