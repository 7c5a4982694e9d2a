#pragma once
// The forms of a stored message's text that other parts of the program put
// in front of the body, defined once for every reader:
// - fetched mail: leading lines "Y-Attachment=" + path, one per saved
//   attachment file; the record's Attachstart holds their length in bytes
//   (with CR LF), so a reader can take them without reading the whole text;
// - unsent mail: a first line "Y-Start", then blocks "Y-Attachment" ...
//   "Y-Attachment-Ende", "Y-BCC" ... "Y-BCC-Ende", "Y-CC" ... "Y-CC-Ende",
//   and "Y-Ende" before the body; a line "Y-Auto-Submitted" among the blocks
//   marks an answer the program queued by itself (receipt, standard answer).
// All texts are Windows-1252 program text.
#include <string>
#include <string_view>
#include <vector>

namespace quill {

inline constexpr std::string_view kAttachmentLinePrefix = "Y-Attachment=";

// "Y-Attachment=" + path.
std::string Attachmentline(const std::string& path);

// Number of leading "Y-Attachment=" lines.
size_t Attachmentlinecount(const std::vector<std::string>& text);
// Bytes of those lines in the stored form (each with CR LF): the Attachstart
// value of a fetched message.
int Attachmentlinebytes(const std::vector<std::string>& text);

// The files a stored text names: the leading "Y-Attachment=" lines of fetched
// mail, or the paths of the "Y-Attachment" block of an unsent text.
std::vector<std::string> Attachmentfiles(const std::vector<std::string>& text);
// The same for the raw stored bytes (lines with CR LF, maybe cut short or
// ending with the zero byte).
std::vector<std::string> Attachmentfiles(std::string_view stored);

// The attachment files a stored message may be trusted to name, for opening,
// exporting and forwarding them. Fetched mail: only the leading
// "Y-Attachment=" lines that begin within the record's Attachstart bytes
// count (the body begins there, so a body that itself begins with such a
// line names nothing), and when `directory`
// is given only existing files whose resolved path lies inside it. Unsent
// layout: the attachment block, only for mail of the user's own (status
// letters "Q", "E", "O"). `attachstart` and `flag` come from the record.
// True when the file exists and its resolved path (links and ".." followed)
// lies inside the resolved directory.
bool Insidedirectory(const std::string& path, const std::string& directory);
std::vector<std::string> Trustedattachmentfiles(const std::vector<std::string>& text, int attachstart, char flag,
                                                const std::string& directory = {});

// The text without its leading "Y-Attachment=" lines (what a reader shows).
std::vector<std::string> Bodylines(const std::vector<std::string>& text);

// The blocks of an unsent text.
struct TUnsentBlocks {
  std::vector<std::string> Attachments, Bcc, Cc;  // in the order they stand
  std::vector<std::string> Body;
  bool HadBlocks = false;  // the text began with "Y-Start"
  bool Autoreply = false;  // "Y-Auto-Submitted": sent with "Auto-Submitted: auto-replied"
};
// Reads the blocks; a line it does not expect never stalls it: an unknown
// line inside "Y-Start" ... "Y-Ende" is skipped, a missing "Y-Ende" ends the
// blocks at the end of the text.
TUnsentBlocks Splitunsent(const std::vector<std::string>& text);
// Writes the unsent layout: attachments, Bcc and Cc each in reverse order,
// blocks only where there are entries.
std::vector<std::string> Joinunsent(const std::vector<std::string>& attachments, const std::vector<std::string>& bcc,
                                    const std::vector<std::string>& cc, const std::vector<std::string>& body,
                                    bool autoreply = false);

}  // namespace quill
