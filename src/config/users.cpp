/*
 * Keeps user records in two forms: fixed-size binary records in the user file, and the active user
 * in the settings file. EncodeUser and DecodeUser map a TUser to one record of length-prefixed
 * strings, a little-endian interval and two flag bytes. Loadusers and Saveusers read and write the
 * file as back-to-back records. Activeuser() holds one process-wide record read lazily from the
 * settings file, and the lookups match a mail header address against the list. Planattachmentclean
 * decides which files of an attachment directory no stored mail names.
 */
#include "config/users.h"

#include <algorithm>
#include <cstdint>

#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "platform/files.h"

namespace quill {

namespace {

// One string field of the record: offset and maximum text length (the field
// is one byte longer, for the length byte).
struct TField {
  size_t offset;
  size_t max;
  std::string TUser::*member;
};

// Each field holds a length byte at offset and up to max bytes after it, so the next field starts
// at offset + max + 1: Mailadresse uses bytes 0 to 40, and Kopie starts at 41. The gaps hold
// numbers: bytes 488 to 491 hold the interval (byte 487 is unused), and bytes 571 and 572 hold the
// flags.
const TField kFields[] = {
    {0, 40, &TUser::Mailadresse},    {41, 39, &TUser::Kopie},
    {81, 80, &TUser::Name},          {162, 40, &TUser::Benutzername},
    {203, 39, &TUser::Adressbuch},   {243, 40, &TUser::Passwort},
    {284, 39, &TUser::Visitenkarte}, {324, 40, &TUser::Popserver},
    {365, 39, &TUser::Standardantwort}, {405, 40, &TUser::Smtpserver},
    {446, 40, &TUser::Bestaetigung}, {492, 78, &TUser::Rueckantwort},
    {573, 80, &TUser::Attachmentdir},
};
constexpr size_t kIntervalOffset = 488;
constexpr size_t kSecureOffset = 571;
constexpr size_t kDeleteOffset = 572;

// Keeps the first max bytes; shorter strings are returned unchanged.
std::string Cut(const std::string& s, size_t max) { return s.size() > max ? s.substr(0, max) : s; }

// Lowers ASCII letters only; all other bytes compare exactly.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Case-insensitive equality, used for address-book paths, references and the data-directory prefix
// test.
bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Whether Activeuser() has read the settings file; Loadactiveuser clears it to force a re-read.
bool Loaded = false;

}  // namespace

void Cutuserfields(TUser& user) {
  for (const TField& f : kFields) user.*f.member = Cut(user.*f.member, f.max);
}

// Unused bytes stay zero. Example: Zeitinterval 10 is written as the bytes 10, 0, 0, 0 at offset
// 488, and a 45-byte Mailadresse is stored as its first 40 bytes with length byte 40.
std::string EncodeUser(const TUser& user) {
  std::string r(kUserRecordSize, '\0');
  for (const TField& f : kFields) {
    const std::string s = Cut(user.*f.member, f.max);
    r[f.offset] = static_cast<char>(s.size());
    std::copy(s.begin(), s.end(), r.begin() + static_cast<ptrdiff_t>(f.offset + 1));
  }
  const uint32_t v = static_cast<uint32_t>(user.Zeitinterval);
  for (int i = 0; i < 4; ++i) r[kIntervalOffset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  r[kSecureOffset] = user.Secure ? 1 : 0;
  r[kDeleteOffset] = user.Antwortloeschen ? 1 : 0;
  return r;
}

// A record shorter than kUserRecordSize gives a default TUser. A length byte above the field's max
// is clamped, so it cannot read into the next field.
TUser DecodeUser(std::string_view r) {
  TUser u;
  if (r.size() < kUserRecordSize) return u;
  for (const TField& f : kFields) {
    size_t len = static_cast<unsigned char>(r[f.offset]);
    len = std::min(len, f.max);
    u.*f.member = std::string(r.substr(f.offset + 1, len));
  }
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(r[kIntervalOffset + i])) << (8 * i);
  u.Zeitinterval = static_cast<int32_t>(v);
  u.Secure = r[kSecureOffset] != 0;
  u.Antwortloeschen = r[kDeleteOffset] != 0;
  return u;
}

// A missing or unreadable file gives an empty list. Trailing bytes short of a whole record are
// ignored, as are records after the first kMaxUsers.
std::vector<TUser> Loadusers(const std::string& datadir) {
  std::vector<TUser> users;
  std::string data;
  if (!ReadWholeFile(datadir + kUserFile, data)) return users;
  for (size_t at = 0; at + kUserRecordSize <= data.size() && users.size() < kMaxUsers;
       at += kUserRecordSize)
    users.push_back(DecodeUser(std::string_view(data).substr(at, kUserRecordSize)));
  return users;
}

// Writes users as records and replaces the file atomically with mode 0600. kept_copy receives a
// backup path when the old file ended in a partial record. When the new list has at most kMaxUsers
// entries, whole old records beyond the first kMaxUsers are appended after it. False means the
// backup or the rewrite failed.
bool Saveusers(const std::string& datadir, const std::vector<TUser>& users, std::string* kept_copy) {
  if (kept_copy) kept_copy->clear();
  const std::string path = datadir + kUserFile;
  std::string data;
  data.reserve(users.size() * kUserRecordSize);
  for (const TUser& u : users) data += EncodeUser(u);
  std::string old;
  const bool have_old = ReadWholeFile(path, old);
  // A cut file has lost (part of) its last account, which the list read from
  // it no longer holds; the rewrite would drop those bytes for good. They are
  // kept in a copy that is never overwritten, so a repair stays possible.
  if (have_old && old.size() % kUserRecordSize != 0) {
    std::string copy;
    // Tries path.bak, then path.bak2 up to path.bak999, skipping names already taken, so an older
    // backup is never overwritten. A failed write that leaves no file abandons the save.
    for (int n = 1; n < 1000 && copy.empty(); ++n) {
      const std::string candidate = path + ".bak" + (n == 1 ? std::string() : std::to_string(n));
      if (FileExists(candidate) || DirectoryExists(candidate)) continue;
      if (WriteNewFile(candidate, old, 0600)) copy = candidate;
      else if (!FileExists(candidate)) return false;  // cannot write at all
    }
    if (copy.empty()) return false;
    if (kept_copy) *kept_copy = copy;
  }
  // Records beyond the hundred the program lists (written by another copy or
  // by hand) are kept as they are instead of being dropped by the rewrite.
  if (have_old && users.size() <= kMaxUsers && old.size() >= (kMaxUsers + 1) * kUserRecordSize)
    data += old.substr(kMaxUsers * kUserRecordSize,
                       (old.size() / kUserRecordSize - kMaxUsers) * kUserRecordSize);
  // The records hold passwords: the file is the owner's alone, also when an
  // older copy was created with wider permissions.
  return WriteFileAtomic(path, data, 0600, true);
}

// Builds the message shown after Saveusers has kept a copy of a damaged user file.
std::string Damageduserfilewarning(const std::string& datadir, const std::string& kept_copy) {
  return "Die Benutzerdatei " + datadir + kUserFile + " ist besch\xE4" "digt; eine Kopie liegt unter " +
         kept_copy + ".";
}

// Returns the index of the first user whose address matches case-insensitively, or -1. An empty
// address never matches.
int Finduser(const std::vector<TUser>& users, std::string_view address) {
  const std::string a(address);
  for (size_t i = 0; i < users.size(); ++i)
    if (!a.empty() && SameText(users[i].Mailadresse, a)) return static_cast<int>(i);
  return -1;
}

std::string Bareaddress(std::string_view text) {
  size_t open = text.rfind('<');
  if (open != std::string_view::npos) {
    size_t close = text.find('>', open);
    std::string_view inner = text.substr(open + 1, close == std::string_view::npos
                                                       ? std::string_view::npos
                                                       : close - open - 1);
    return Trim(std::string(inner));
  }
  std::string t = Trim(std::string(text));
  // "name address" without brackets: the word holding the "@".
  size_t at = t.find('@');
  if (at != std::string::npos) {
    size_t b = t.find_last_of(" \t\"", at);
    size_t e = t.find_first_of(" \t\"", at);
    t = t.substr(b == std::string::npos ? 0 : b + 1,
                 e == std::string::npos ? std::string::npos : e - (b == std::string::npos ? 0 : b + 1));
  }
  return t;
}

// Empty when the sender is not a known user.
std::string Replytoforaddress(const std::vector<TUser>& users, std::string_view text) {
  int i = Finduser(users, Bareaddress(text));
  return i < 0 ? std::string() : users[static_cast<size_t>(i)].Rueckantwort;
}

// Unknown senders get kDefaultAddressbook.
std::string Addressbookforaddress(const std::vector<TUser>& users, std::string_view text) {
  int i = Finduser(users, Bareaddress(text));
  return i < 0 ? std::string(kDefaultAddressbook) : users[static_cast<size_t>(i)].Adressbuch;
}

// These overloads re-read the user file on every call.
std::string Replytoforaddress(std::string_view text) {
  return Replytoforaddress(Loadusers(Paths().Datadirectory), text);
}

std::string Addressbookforaddress(std::string_view text) {
  return Addressbookforaddress(Loadusers(Paths().Datadirectory), text);
}

// Missing keys give empty strings, except adr.bok, visit.crd, false flags and an interval of 10.
// The strings are then cut to their record lengths.
TUser Readactiveuser(const TIniFile& ini, const std::string& datadir) {
  namespace k = keys;
  const char* s = k::kEinstellungen;
  TUser u;
  u.Mailadresse = ini.ReadString(s, k::kMailadresse, "");
  u.Name = ini.ReadString(s, k::kName, "");
  u.Benutzername = ini.ReadString(s, k::kBenutzername, "");
  u.Passwort = ini.ReadString(s, k::kPasswort, "");
  u.Popserver = ini.ReadString(s, k::kPopServer, "");
  u.Smtpserver = ini.ReadString(s, k::kSmtpServer, "");
  u.Rueckantwort = ini.ReadString(s, k::kRueckantwort, "");
  u.Kopie = ini.ReadString(s, k::kKopie, "");
  u.Adressbuch = ini.ReadString(s, k::kAdressbuch, "adr.bok");
  u.Visitenkarte = ini.ReadString(s, k::kVisitenkarte, "visit.crd");
  u.Standardantwort = ini.ReadString(s, k::kStandardantwort, "");
  u.Attachmentdir = ini.ReadString(s, k::kAttachmentDir, "");
  u.Antwortloeschen = ini.ReadBool(s, k::kAntwortloeschen, false);
  u.Secure = ini.ReadBool(s, k::kSecure, false);
  u.Zeitinterval = ini.ReadInteger(s, k::kZeitinterval, 10);
  Cutuserfields(u);
  // Without a usable attachment directory the mail's files go into a folder
  // of their own, never loose into the data directory.
  if (u.Attachmentdir.empty() || !DirectoryExists(u.Attachmentdir)) {
    u.Attachmentdir = datadir + "Attachments";
    ForceDirectories(u.Attachmentdir);
  }
  return u;
}

bool Writeactiveuser(TIniFile& ini, const TUser& u) {
  namespace k = keys;
  const char* s = k::kEinstellungen;
  ini.BeginUpdate();  // one rewrite of the settings file for all fields
  bool ok = ini.WriteString(s, k::kMailadresse, u.Mailadresse);
  ok &= ini.WriteString(s, k::kName, u.Name);
  ok &= ini.WriteString(s, k::kBenutzername, u.Benutzername);
  ok &= ini.WriteString(s, k::kPasswort, u.Passwort);
  ok &= ini.WriteString(s, k::kPopServer, u.Popserver);
  ok &= ini.WriteString(s, k::kSmtpServer, u.Smtpserver);
  ok &= ini.WriteString(s, k::kRueckantwort, u.Rueckantwort);
  ok &= ini.WriteString(s, k::kKopie, u.Kopie);
  ok &= ini.WriteString(s, k::kAdressbuch, u.Adressbuch);
  ok &= ini.WriteString(s, k::kVisitenkarte, u.Visitenkarte);
  ok &= ini.WriteString(s, k::kStandardantwort, u.Standardantwort);
  ok &= ini.WriteString(s, k::kAttachmentDir, u.Attachmentdir);
  ok &= ini.WriteBool(s, k::kAntwortloeschen, u.Antwortloeschen);
  ok &= ini.WriteInteger(s, k::kZeitinterval, u.Zeitinterval);
  // EndUpdate runs even after a failed write. The result is true only when it and every write
  // succeeded.
  return ini.EndUpdate() && ok;
}

// Reads the settings file on first use and after Loadactiveuser. The record is shared by the whole
// process, and callers change it in place through the reference.
TUser& Activeuser() {
  static TUser user;
  if (!Loaded) {
    Loaded = true;
    TIniFile ini(Paths().Settingsfile, 0600);
    user = Readactiveuser(ini, Paths().Datadirectory);
  }
  return user;
}

void Loadactiveuser() {
  Loaded = false;
  Activeuser();
}

// The mode is set again after writing, so a settings file created earlier with wider permissions
// becomes owner-only.
bool Saveactiveuser() {
  TIniFile ini(Paths().Settingsfile, 0600);
  bool ok = Writeactiveuser(ini, Activeuser());
  SetFileMode(Paths().Settingsfile, 0600);
  return ok;
}

// Refuses a directory that is empty, missing, the data directory, an ancestor of it, or the home
// directory. Example: with data /home/u/q/ and dir /home/u/, the first 8 characters of the data
// path equal dir, so it is refused. dir /home/u/q/att/ is longer than the data path and passes.
// Subfolders are skipped, and a file is kept when a reference equals its full path ignoring ASCII
// case.
TCleanresult Planattachmentclean(const std::string& dir, const std::vector<std::string>& referenced,
                                 const std::string& datadir, const std::string& homedir) {
  TCleanresult r;
  // Searched counts references, not files looked at.
  r.Searched = static_cast<int>(referenced.size());
  const std::string d = IncludeTrailingSlash(dir);
  const std::string data = IncludeTrailingSlash(datadir.empty() ? std::string("./") : datadir);
  // The user file, the settings and the mailboxes live in the data
  // directory; emptying it (or a folder above it) would destroy them. The
  // home directory holds the user's own files.
  if (d.empty() || !DirectoryExists(d) || SamePath(data.substr(0, std::min(data.size(), d.size())), d) ||
      (!homedir.empty() && SamePath(IncludeTrailingSlash(homedir), d))) {
    r.Refused = true;
    return r;
  }
  for (const std::string& name : ListFiles(d, "*")) {
    const std::string full = d + name;
    if (DirectoryExists(full)) continue;
    const bool kept = std::any_of(referenced.begin(), referenced.end(),
                                  [&](const std::string& p) { return SamePath(p, full); });
    if (!kept) r.Candidates.push_back(full);
  }
  r.Unreferenced = static_cast<int>(r.Candidates.size());
  return r;
}

// Plans as above, then deletes each candidate with remove, or with DeleteFile when remove is
// empty, counting successes in Deleted. A refused plan has no candidates and deletes nothing.
TCleanresult Cleanattachmentdirectory(const std::string& dir,
                                      const std::vector<std::string>& referenced,
                                      const std::string& datadir,
                                      const std::function<bool(const std::string&)>& remove,
                                      const std::string& homedir) {
  TCleanresult r = Planattachmentclean(dir, referenced, datadir, homedir);
  for (const std::string& full : r.Candidates)
    if (remove ? remove(full) : DeleteFile(full)) ++r.Deleted;
  return r;
}

}  // namespace quill
