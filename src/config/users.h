#pragma once
// Users (mail accounts) and the user file "e-mail.usr": fixed records of
// 656 bytes with length-prefixed Windows-1252 strings and a little-endian
// 32-bit interval, one after another without a header. The active user is
// mirrored in section "Einstellungen" of the settings file. All texts are
// Windows-1252 bytes; paths use "/".
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

class TIniFile;

struct TUser {
  std::string Mailadresse;      // 40
  std::string Kopie;            // 39: every sent mail also goes here
  std::string Name;             // 80
  std::string Benutzername;     // 40: POP3 login
  std::string Adressbuch;       // 39: file name in the data directory
  std::string Passwort;         // 40: plain text, as the file format has it
  std::string Visitenkarte;     // 39: business card file name
  std::string Popserver;        // 40: host or host:port
  std::string Standardantwort;  // 39: standard answer file name
  std::string Smtpserver;       // 40: host or host:port
  std::string Bestaetigung;     // 40: receipt file name
  int Zeitinterval = 10;        // carried along, not used
  std::string Rueckantwort;     // 78: reply-to address
  bool Secure = false;          // POP3 on port 995
  bool Antwortloeschen = false; // delete mail on the server after fetching
  std::string Attachmentdir;    // 80: full path
};

inline constexpr size_t kUserRecordSize = 656;
inline constexpr size_t kMaxUsers = 100;
inline constexpr const char* kUserFile = "e-mail.usr";
inline constexpr const char* kDefaultAddressbook = "Adressen.buch";

// Cuts every string to what its record field holds.
void Cutuserfields(TUser& user);
// The 656-byte record of a user (strings longer than their field are cut).
std::string EncodeUser(const TUser& user);
// A user from a record of at least 656 bytes; a length byte larger than the
// field is read as the field's full length.
TUser DecodeUser(std::string_view record);

// Reads data directory + "e-mail.usr": at most kMaxUsers records; a missing
// or unreadable file, or a trailing partial record, gives what could be read
// (the partial record is kept in a copy by the next Saveusers).
std::vector<TUser> Loadusers(const std::string& datadir);
// Rewrites the file atomically, readable by the owner only; records past the
// hundredth of the existing file are kept after the list. An existing file
// that is not a whole number of records (cut, or written by something else)
// is first kept as a copy, "e-mail.usr.bak" or the first free of
// "e-mail.usr.bak2", ".bak3", ...; its path goes into `kept_copy` (else it is
// cleared). False on error, and nothing is rewritten when the copy failed.
bool Saveusers(const std::string& datadir, const std::vector<TUser>& users,
               std::string* kept_copy = nullptr);
// The warning for a user who should know that the user file was damaged and
// where its old bytes are: "Die Benutzerdatei ... ist beschädigt; ...".
std::string Damageduserfilewarning(const std::string& datadir, const std::string& kept_copy);

// Index of the user with that address (ignoring case), -1 when none.
int Finduser(const std::vector<TUser>& users, std::string_view address);
// The bare address of a text that may hold a name and an address in angle
// brackets.
std::string Bareaddress(std::string_view text);
// The reply-to address of the first user whose address equals the address in
// `text`; empty when none matches.
std::string Replytoforaddress(const std::vector<TUser>& users, std::string_view text);
// That user's address book file name; "Adressen.buch" when none matches.
std::string Addressbookforaddress(const std::vector<TUser>& users, std::string_view text);
// The same over the user file of the current data directory.
std::string Replytoforaddress(std::string_view text);
std::string Addressbookforaddress(std::string_view text);

// The active user from section "Einstellungen" (every field cut to its
// length; defaults "adr.bok", "visit.crd", interval 10). A missing or
// non-existing attachment directory becomes the folder "Attachments" of the
// data directory, which is created.
TUser Readactiveuser(const TIniFile& ini, const std::string& datadir);
// Writes the active user into "Einstellungen" (every key except "Secure").
bool Writeactiveuser(TIniFile& ini, const TUser& user);

// The process-wide active user. Read from the settings file on first use
// (or by Loadactiveuser); changed by the users dialog.
TUser& Activeuser();
void Loadactiveuser();
// Writes the active user into the settings file (owner-only permissions).
bool Saveactiveuser();

struct TCleanresult {
  int Searched = 0;      // referenced paths collected
  int Unreferenced = 0;  // files not referenced (the candidates)
  int Deleted = 0;       // candidates removed
  bool Refused = false;  // the directory may not be emptied; nothing touched
  std::vector<std::string> Candidates;  // full paths of the unreferenced files
};
// Which files of `dir` no stored message names (full paths not among
// `referenced`, compared ignoring case); directories are never candidates.
// Touches nothing. Refuses the data directory itself, a folder above it (the
// program's own files live there) and the home directory `homedir` itself
// (when given): a folder chosen by mistake must not be emptied.
TCleanresult Planattachmentclean(const std::string& dir, const std::vector<std::string>& referenced,
                                 const std::string& datadir, const std::string& homedir = {});
// Plans as above and removes every candidate with `remove` (deleting the
// file when none is given); Deleted counts those removed.
TCleanresult Cleanattachmentdirectory(const std::string& dir,
                                      const std::vector<std::string>& referenced,
                                      const std::string& datadir,
                                      const std::function<bool(const std::string&)>& remove = {},
                                      const std::string& homedir = {});

}  // namespace quill
