#include "store/nmailbox.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <tuple>

#include "platform/files.h"
#include "platform/text.h"
#include "store/storedtext.h"

namespace quill {

namespace {

void Fault(const char* step) {
  auto& fp = Tnmailbox::FaultPoint();
  if (fp) fp(step);
}

std::string Reasonof(int err) { return std::strerror(err); }

std::string LowerTrimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

// An open file for one operation; closed when it goes out of scope. Errors
// throw EInOutError with the system's own reason.
class File {
 public:
  File(const std::string& path, int flags) : path_(path) {
    fd_ = ::open(OsPath(path).c_str(), flags | O_CLOEXEC, 0600);
    if (fd_ < 0) Fail("kann nicht ge\xF6" "ffnet werden", errno);
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  void ReadAt(void* buf, size_t len, int64_t off) {
    char* p = static_cast<char*>(buf);
    while (len > 0) {
      ssize_t r = ::pread(fd_, p, len, off);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) Fail("kann nicht gelesen werden", errno);
      if (r == 0) Fail("endet fr\xFCher als erwartet", 0);
      p += r;
      len -= static_cast<size_t>(r);
      off += r;
    }
  }
  void WriteAt(const void* buf, size_t len, int64_t off) {
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
      ssize_t w = ::pwrite(fd_, p, len, off);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) Fail("kann nicht geschrieben werden", w < 0 ? errno : ENOSPC);
      p += w;
      len -= static_cast<size_t>(w);
      off += w;
    }
  }
  void Truncate(int64_t size) {
    if (::ftruncate(fd_, size) != 0) Fail("kann nicht gek\xFCrzt werden", errno);
  }
  void Sync() {
    Fault("fsync");
    if (::fsync(fd_) != 0) Fail("kann nicht auf die Platte geschrieben werden", errno);
  }
  void Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("kann nicht geschrieben werden", errno);
  }

 private:
  [[noreturn]] void Fail(const char* what, int err) {
    std::string text = "Die Datei " + path_ + " " + what;
    if (err != 0) text += " (" + Reasonof(err) + ")";
    throw EInOutError(text + ".");
  }
  std::string path_;
  int fd_ = -1;
};

// The advisory lock of one mailbox: "<name>.lock" beside its files, held for
// one operation. Writers hold it exclusively, readers shared. The lock file
// is never deleted (deleting it would let two processes lock two files).
class Lock {
 public:
  // Without `wait`, a lock another process holds fails at once.
  Lock(const std::string& path, bool exclusive, bool wait = true) {
    fd_ = ::open(OsPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) fd_ = ::open(OsPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      // A reader in a directory it may not write to goes on without a lock.
      if (!exclusive) return;
      throw EInOutError("Die Sperrdatei " + path + " kann nicht angelegt werden (" + Reasonof(errno) + ").");
    }
    // Another process holds it only for one operation; a compaction of a big
    // mailbox is the longest of them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) break;  // a file system without locks
      if (!wait) {
        ::close(fd_);
        fd_ = -1;
        throw EInOutError("Das Postfach ist von einem anderen Programm gesperrt (" + path + ").");
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::close(fd_);
        fd_ = -1;
        throw EInOutError("Das Postfach ist seit einer Minute von einem anderen Programm gesperrt (" + path + ").");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  ~Lock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_ = -1;
};

// What the two files of a mailbox look like.
struct Shape {
  bool missing = false;
  TIndexHeader h;
  int64_t idx_bytes = 0;
  int64_t mbx_bytes = -1;
  std::string damage;  // German reason; empty when the files agree
};

std::string N(int64_t v) { return std::to_string(v); }

std::string Signature(const std::string& path) {
  struct stat st{};
  if (::stat(OsPath(path).c_str(), &st) != 0) return {};
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// Mailboxes whose every record this process found inside the message file,
// by index path, with the signatures of both files at that time. Checking
// all records costs a read of the whole index; an append adds only records
// it made itself, so it notes the new signatures and the next write needs no
// second pass. Any change by another process changes a signature.
std::mutex checked_mutex;
std::unordered_map<std::string, std::string> checked_pairs;

std::string PairSignature(const std::string& idx, const std::string& mbx) {
  return Signature(idx) + "|" + Signature(mbx);
}

bool CheckedBefore(const std::string& idx, const std::string& signature) {
  std::lock_guard<std::mutex> guard(checked_mutex);
  auto it = checked_pairs.find(idx);
  return it != checked_pairs.end() && it->second == signature;
}

void NoteChecked(const std::string& idx, const std::string& mbx) {
  const std::string signature = PairSignature(idx, mbx);
  std::lock_guard<std::mutex> guard(checked_mutex);
  checked_pairs[idx] = signature;
}

// Checks the header against the whole records of the index and the size of
// the message file. Records left behind the count by an append that died
// before its header was written point at or after the end offset; they are
// no damage, the next append writes over them.
Shape Inspect(const std::string& idx, const std::string& mbx) {
  Shape s;
  s.idx_bytes = FileSize(idx);
  if (s.idx_bytes < 0) {
    s.missing = true;
    return s;
  }
  s.mbx_bytes = FileSize(mbx);
  if (s.idx_bytes < kIndexRecordSize) {
    s.damage = "Die Indexdatei ist k\xFCrzer als ihr Kopf (" + N(s.idx_bytes) + " Bytes).";
    return s;
  }
  File f(idx, O_RDONLY);
  std::string raw(kIndexRecordSize, '\0');
  f.ReadAt(raw.data(), raw.size(), 0);
  s.h = DecodeHeader(raw.data());
  const int64_t whole = s.idx_bytes / kIndexRecordSize - 1;
  const int64_t mbx_bytes = std::max<int64_t>(s.mbx_bytes, 0);
  if (s.h.Count < 0) {
    s.damage = "Der Kopf der Indexdatei nennt " + N(s.h.Count) + " Nachrichten.";
  } else if (s.h.Count > whole) {
    s.damage = "Die Indexdatei h\xE4lt nur " + N(whole) + " vollst\xE4ndige Eintr\xE4ge, ihr Kopf nennt " +
               N(s.h.Count) + ".";
  } else if (s.mbx_bytes < 0 && s.h.Endoffset > 0) {
    s.damage = "Die Nachrichtendatei fehlt.";
  } else if (s.h.Endoffset < 0 || s.h.Endoffset > mbx_bytes) {
    s.damage = "Die Nachrichtendatei ist k\xFCrzer (" + N(mbx_bytes) + " Bytes), als der Index angibt (" +
               N(s.h.Endoffset) + " Bytes).";
  } else if (s.h.Trash < 0 || s.h.Trash > s.h.Endoffset) {
    s.damage = "Der Z\xE4hler gel\xF6schter Bytes (" + N(s.h.Trash) + ") passt nicht zur Nachrichtendatei.";
  }
  if (!s.damage.empty()) return s;
  auto outside = [&](const TIndexRecord& r) {
    return r.Offset < 0 || r.Size < 0 || static_cast<int64_t>(r.Offset) + r.Size > s.h.Endoffset;
  };
  // Every record, not only the last: one size no file could hold, anywhere
  // in the index, makes the mailbox one that is only read.
  const std::string signature = PairSignature(idx, mbx);
  if (s.h.Count > 0 && !CheckedBefore(idx, signature)) {
    constexpr int64_t kChunk = 4096;
    std::string chunk;
    for (int64_t first = 1; first <= s.h.Count && s.damage.empty(); first += kChunk) {
      const int64_t n = std::min<int64_t>(kChunk, s.h.Count - first + 1);
      chunk.resize(static_cast<size_t>(n * kIndexRecordSize));
      f.ReadAt(chunk.data(), chunk.size(), first * kIndexRecordSize);
      for (int64_t k = 0; k < n; ++k) {
        if (!outside(DecodeRecord(chunk.data() + k * kIndexRecordSize))) continue;
        s.damage = "Der Eintrag " + N(first + k) + " des Index zeigt \xFC" "ber das Ende der Nachrichtendatei.";
        break;
      }
    }
  }
  for (int64_t k = s.h.Count + 1; s.damage.empty() && k <= whole; ++k) {
    f.ReadAt(raw.data(), raw.size(), k * kIndexRecordSize);
    TIndexRecord r = DecodeRecord(raw.data());
    if (r.Size > 0 && r.Offset >= 0 && r.Offset < s.h.Endoffset)
      s.damage = "Die Indexdatei h\xE4lt mehr Eintr\xE4ge, als ihr Kopf nennt (" + N(whole) + " statt " +
                 N(s.h.Count) + ").";
  }
  if (s.damage.empty()) {
    std::lock_guard<std::mutex> guard(checked_mutex);
    checked_pairs[idx] = signature;
  }
  return s;
}

// Every record against the message file: each text inside the used part,
// no two texts overlapping, and the used part made of the texts and the
// bytes of deleted ones. Only then may compaction drop what is not listed.
std::string CheckAllRecords(const std::vector<TIndexRecord>& records, const TIndexHeader& h) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  spans.reserve(records.size());
  int64_t sum = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const TIndexRecord& r = records[i];
    if (r.Offset < 0 || r.Size < 0 || static_cast<int64_t>(r.Offset) + r.Size > h.Endoffset)
      return "Der Eintrag " + N(static_cast<int64_t>(i + 1)) + " zeigt \xFC" "ber das Ende der Nachrichtendatei (Offset " +
             N(r.Offset) + ", Gr\xF6\xDF" "e " + N(r.Size) + ").";
    spans.emplace_back(r.Offset, r.Offset + static_cast<int64_t>(r.Size));
    sum += r.Size;
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); ++i)
    if (spans[i].first < spans[i - 1].second && spans[i].first != spans[i].second)
      return "Zwei Eintr\xE4ge des Index zeigen auf denselben Text.";
  if (sum + h.Trash != h.Endoffset)
    return "Die Texte (" + N(sum) + " Bytes) und die gel\xF6schten Bytes (" + N(h.Trash) +
           ") ergeben nicht die L\xE4nge der Nachrichtendatei (" + N(h.Endoffset) + " Bytes).";
  return {};
}

// The first free name of "path.bak", "path.bak2", "path.bak3", ...
std::string FreeCopyName(const std::string& path) {
  std::string name = path + ".bak";
  for (int i = 2; FileSize(name) >= 0; ++i) name = path + ".bak" + std::to_string(i);
  return name;
}

// The newest existing copy of `path`, empty when none.
std::string LastCopyName(const std::string& path) {
  std::string last;
  std::string name = path + ".bak";
  for (int i = 2; FileSize(name) >= 0; ++i) {
    last = name;
    name = path + ".bak" + std::to_string(i);
  }
  return last;
}

// Keeps a copy of a damaged file unless its newest copy holds the same bytes.
std::string KeepCopy(const std::string& path) {
  const std::string last = LastCopyName(path);
  // The newest copy of the same size is compared before anything is read
  // whole: a damaged mailbox is looked at each time it is shown.
  const int64_t size = FileSize(path);
  if (size < 0) return {};
  std::string data;
  if (!ReadWholeFile(path, data)) return {};
  std::string old;
  if (!last.empty() && FileSize(last) == size && ReadWholeFile(last, old) && old == data) return last;
  const std::string copy = FreeCopyName(path);
  if (!WriteFileAtomic(copy, data, 0600, true)) return {};
  return copy;
}

// Keeps both files of a mailbox found damaged before anything refuses to write it.
void KeepCopies(const std::string& idx, const std::string& mbx) {
  KeepCopy(idx);
  KeepCopy(mbx);
}

// Finishes a compaction whose new pair was committed, and removes the work
// files of operations that died before their commit. Runs only under the
// mailbox's exclusive lock, so no other process is working on them.
void Recover(const std::string& dir, const std::string& name) {
  const std::string idx = dir + name + ".idx", mbx = dir + name + ".mbx";
  if (FileExists(idx + ".commit")) {
    if (FileExists(mbx + ".new")) RenameFile(mbx + ".new", mbx);
    RenameFile(idx + ".commit", idx);
  } else {
    if (FileExists(idx + ".new")) DeleteFile(idx + ".new");
    if (FileExists(mbx + ".new")) DeleteFile(mbx + ".new");
  }
  // Temporary files of a crashed writer can only be older than this
  // process's first look at the mailbox; one scan per mailbox and process
  // finds them, and every later write (an append per fetched message) is
  // spared reading the directory.
  static std::unordered_set<std::string> scanned;
  if (!scanned.insert(idx).second) return;
  for (const auto& f : ListFiles(dir, name + ".idx.tmp*")) DeleteFile(dir + f);
  for (const auto& f : ListFiles(dir, name + ".mbx.tmp*")) DeleteFile(dir + f);
}

bool NeedsRecovery(const std::string& dir, const std::string& name) {
  const std::string idx = dir + name + ".idx", mbx = dir + name + ".mbx";
  return FileExists(idx + ".commit") || FileExists(idx + ".new") || FileExists(mbx + ".new");
}

TStoreResult Result(TStoreStatus status, std::string reason = {}) {
  TStoreResult r;
  r.Status = status;
  r.Reason = std::move(reason);
  return r;
}

TStoreResult Missing(const std::string& name) {
  return Result(TStoreStatus::MailboxMissing, "Das Postfach \"" + name + "\" gibt es nicht.");
}

TStoreResult DamagedResult(const std::string& name, const std::string& why) {
  return Result(TStoreStatus::Damaged, "Das Postfach \"" + name + "\" ist besch\xE4" "digt: " + why +
                                           " Es wird nur gelesen, bis es repariert ist.");
}

// The account a stored record was fetched for, as Uidlknown compares it:
// the address in its To field as stored (cut to 80 characters), empty for
// any account. A long name can push the end of "<...>" past the cut; the
// address left is then incomplete and ends with "*": it stands for every
// address it begins, so the account's mail is not fetched a second time.
std::string UidlScope(const std::string& to) {
  const std::string stored = to.substr(0, kMaxRecordText);
  const size_t open = stored.rfind('<');
  if (open != std::string::npos && stored.find('>', open) == std::string::npos) {
    std::string part = Recordaddress(stored.substr(open) + ">");
    return part.empty() ? part : part + "*";
  }
  return Recordaddress(stored);
}

bool ScopeMatches(const std::string& scope, const std::string& account) {
  if (account.empty() || scope.empty()) return true;
  if (scope.back() == '*') return account.compare(0, scope.size() - 1, scope, 0, scope.size() - 1) == 0;
  return scope == account;
}

// A message ready to be written: its record and its stored bytes.
struct Pending {
  TIndexRecord record;
  std::string bytes;
};

}  // namespace

std::vector<std::string> DefaultMailboxes() {
  return {"in=Eingegangene Mails", "out=Ausgegangene Mails", "trash=Papierkorb", "unsent=Noch zu Senden"};
}

std::string Recordaddress(const std::string& to) {
  std::string a = to;
  size_t open = a.rfind('<');
  if (open != std::string::npos) {
    size_t close = a.find('>', open);
    a = a.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  a = LowerTrimmed(a);
  if (a.find('@') == std::string::npos || a.find_first_of(" ,;") != std::string::npos) return {};
  return a;
}

std::function<void(const char*)>& Tnmailbox::FaultPoint() {
  static std::function<void(const char*)> fp;
  return fp;
}

Tnmailbox::~Tnmailbox() {
  for (auto& s : viewers_) {
    if (!s.control) continue;
    TMailboxNotice n;
    n.Kind = kMailboxClosing;
    n.Mailbox = s.name;
    s.control->Mailboxchanged(n);
  }
  if (!directory_.empty()) {
    DeleteFile(directory_ + "temp.idx");
    DeleteFile(directory_ + "tempmurks.idx");
  }
}

void Tnmailbox::LoadMailboxlist(const std::string& directory) {
  Forgetuidls();
  std::string data;
  Mailboxes.clear();
  Rejectedlines.clear();
  const std::vector<std::string> defaults = DefaultMailboxes();
  if (ReadWholeFile(IncludeTrailingSlash(directory) + "mailbox.ini", data))
    for (auto& line : SplitFileLines(data)) {
      if (line.empty()) continue;
      if (Validmailboxline(line)) {
        Mailboxes.push_back(std::move(line));
        continue;
      }
      // A line that would name a file outside the directory, or none, is
      // skipped; among the four fixed mailboxes the standard one takes its
      // place, so every later mailbox keeps its number.
      Rejectedlines.push_back(std::move(line));
      if (Mailboxes.size() < defaults.size()) Mailboxes.push_back(defaults[Mailboxes.size()]);
    }
  if (Mailboxes.empty()) {
    // An unreadable or empty list would leave the program without its inbox.
    Mailboxes = defaults;
    SaveMailboxlist(directory);
  }
  // A list that had to be mended keeps its file as it is for the user to
  // look at; the fixed mailboxes the program relies on are all there.
  if (!Rejectedlines.empty())
    while (Mailboxes.size() < defaults.size()) Mailboxes.push_back(defaults[Mailboxes.size()]);
}

bool Validmailboxline(const std::string& line) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0 || eq > 200) return false;
  for (unsigned char c : line)
    if (c < 0x20 || c == 0x7F) return false;
  const std::string name = line.substr(0, eq);
  if (name == "." || name == "..") return false;
  return name.find_first_of("/\\") == std::string::npos;
}

bool Tnmailbox::SaveMailboxlist(const std::string& directory) {
  Forgetuidls();
  std::string data;
  for (const auto& l : Mailboxes) data += l + "\r\n";
  return WriteFileAtomic(IncludeTrailingSlash(directory) + "mailbox.ini", data, 0600);
}

void Tnmailbox::SetMailboxdirectory(std::string dir) {
  if (dir.empty()) return;
  directory_ = IncludeTrailingSlash(std::move(dir));
  Forgetuidls();
  ForceDirectories(directory_);
  for (size_t i = 1; i <= Mailboxes.size(); ++i) {
    std::string name = Mailboxname(static_cast<int>(i));
    if (name.empty()) continue;
    try {
      Lock lock(directory_ + name + ".lock", true, false);
      Recover(directory_, name);
    } catch (const EInOutError&) {
      // A mailbox another process keeps locked is looked at again on its next use.
    }
    if (!FileExists(IdxPath(name))) Createmailbox(name);
  }
}

std::string Tnmailbox::Mailboxname(int i) const {
  if (i < 1 || i > static_cast<int>(Mailboxes.size())) return {};
  const std::string& line = Mailboxes[static_cast<size_t>(i - 1)];
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(0, eq);
}

int Tnmailbox::Mailboxnumberof(const std::string& name) const {
  for (size_t i = 1; i <= Mailboxes.size(); ++i)
    if (SameText(Mailboxname(static_cast<int>(i)), name)) return static_cast<int>(i);
  return 0;
}

std::string Tnmailbox::Listedname(const std::string& name) const {
  if (name.empty()) return {};
  return Mailboxname(Mailboxnumberof(name));
}

void Tnmailbox::Createmailbox(const std::string& name) {
  if (directory_.empty() || name.empty() || FileExists(IdxPath(name))) return;
  Lock lock(directory_ + name + ".lock", true);
  if (FileExists(IdxPath(name))) return;
  const std::string mbx = MbxPath(name);
  // Texts without an index are not thrown away: they are kept beside the new
  // pair, and a second rescue never overwrites the first.
  if (FileSize(mbx) > 0 && !RenameFile(mbx, FreeCopyName(mbx)))
    throw EInOutError("Die Datei " + mbx + " kann nicht gesichert werden (" + Reasonof(errno) + ").");
  TRawRecord header = EncodeHeader(TIndexHeader{});
  if (!WriteFileAtomic(mbx, "", 0600) ||
      !WriteFileAtomic(IdxPath(name), std::string_view(header.data(), header.size()), 0600))
    throw EInOutError("Das Postfach " + name + " kann nicht angelegt werden (" + Reasonof(errno) + ").");
}

// ---- messages by value ----

TMailboxHealth Tnmailbox::Check(const std::string& mailbox) const {
  TMailboxHealth health;
  const std::string name = Listedname(mailbox);
  if (name.empty() || directory_.empty()) {
    health.Missing = true;
    return health;
  }
  try {
    // A compaction another process left half done is finished first: its
    // new message file beside the old index is no damage.
    if (NeedsRecovery(directory_, name)) {
      Lock lock(directory_ + name + ".lock", true);
      Recover(directory_, name);
    }
    Lock lock(directory_ + name + ".lock", false);
    Shape s = Inspect(IdxPath(name), MbxPath(name));
    health.Missing = s.missing;
    if (s.damage.empty()) return health;
    health.Damaged = true;
    health.Reason = s.damage;
    for (const std::string& p : {IdxPath(name), MbxPath(name)}) {
      std::string copy = KeepCopy(p);
      if (!copy.empty()) health.Copies.push_back(copy);
    }
  } catch (const EInOutError& e) {
    health.Damaged = true;
    health.Reason = e.what();
  }
  return health;
}

TIndexHeader Tnmailbox::ReadHeader(const std::string& mailbox) const {
  const std::string name = Listedname(mailbox);
  if (name.empty()) throw EInOutError("Das Postfach \"" + mailbox + "\" gibt es nicht.");
  if (NeedsRecovery(directory_, name)) {
    Lock lock(directory_ + name + ".lock", true);
    Recover(directory_, name);
  }
  Lock lock(directory_ + name + ".lock", false);
  File f(IdxPath(name), O_RDONLY);
  char raw[kIndexRecordSize];
  f.ReadAt(raw, sizeof raw, 0);
  return DecodeHeader(raw);
}

TStoreResult Tnmailbox::Append(const std::string& mailbox, const TIndexRecord& record,
                               const std::vector<std::string>& text) {
  return Append(mailbox, std::vector<TStoredMessage>{TStoredMessage{record, text}});
}

TStoreResult Tnmailbox::Append(const std::string& mailbox, const std::vector<TStoredMessage>& messages) {
  const std::string name = Listedname(mailbox);
  if (name.empty() || directory_.empty()) return Missing(mailbox);
  std::vector<Pending> pending;
  pending.reserve(messages.size());
  for (const auto& m : messages) {
    Pending p{m.Record, JoinStoredText(m.Text)};
    p.record.Lines = static_cast<int32_t>(std::min<size_t>(m.Text.size(), kMaxMailboxBytes));
    pending.push_back(std::move(p));
  }
  std::vector<TMailboxNotice> notices;
  TStoreResult result;
  try {
    Lock lock(directory_ + name + ".lock", true);
    Recover(directory_, name);
    const std::string idx = IdxPath(name), mbx = MbxPath(name);
    const std::string before = Signature(idx);
    Shape s = Inspect(idx, mbx);
    if (s.missing) return Missing(name);
    if (!s.damage.empty()) {
      for (const std::string& p : {IdxPath(name), MbxPath(name)}) KeepCopy(p);
      return DamagedResult(name, s.damage);
    }
    int64_t end = s.h.Endoffset;
    for (auto& p : pending) end += static_cast<int64_t>(p.bytes.size());
    if (end > kMaxMailboxBytes)
      return Result(TStoreStatus::TooLarge,
                    "Die Nachricht passt nicht mehr in das Postfach \"" + name +
                        "\": seine Nachrichtendatei darf 2 GB nicht \xFC" "berschreiten. Bitte das Postfach "
                        "komprimieren oder Nachrichten in ein anderes Postfach verschieben.");
    if (pending.empty()) return result;
    // The texts first, then the records, then the header, each flushed: until
    // the header is on disk the new messages are simply not there, and once
    // it is, everything it points at is.
    {
      File fm(mbx, O_RDWR | O_CREAT);
      int64_t at = s.h.Endoffset;
      for (auto& p : pending) {
        p.record.Offset = static_cast<int32_t>(at);
        p.record.Size = static_cast<int32_t>(p.bytes.size());
        fm.WriteAt(p.bytes.data(), p.bytes.size(), at);
        at += static_cast<int64_t>(p.bytes.size());
      }
      Fault("append:text-written");
      fm.Sync();
      fm.Close();
    }
    Fault("append:text-synced");
    File fi(idx, O_RDWR);
    const int32_t n = s.h.Count;
    // Records a crashed append left behind the count go.
    if (s.idx_bytes > static_cast<int64_t>(n + 1) * kIndexRecordSize) fi.Truncate(static_cast<int64_t>(n + 1) * kIndexRecordSize);
    std::string records;
    records.reserve(pending.size() * kIndexRecordSize);
    for (const auto& p : pending) {
      TRawRecord raw = EncodeRecord(p.record);
      records.append(raw.data(), raw.size());
    }
    fi.WriteAt(records.data(), records.size(), static_cast<int64_t>(n + 1) * kIndexRecordSize);
    Fault("append:records-written");
    fi.Sync();
    TIndexHeader h = s.h;
    h.Count = n + static_cast<int32_t>(pending.size());
    h.Endoffset = static_cast<int32_t>(end);
    h.Totalsize = static_cast<int32_t>(end);
    TRawRecord hdr = EncodeHeader(h);
    fi.WriteAt(hdr.data(), hdr.size(), 0);
    Fault("append:header-written");
    fi.Sync();
    fi.Close();
    Fault("append:done");
    NoteChecked(idx, mbx);
    // The UIDLs just written join the known ones without reading the index
    // again, unless another process had changed it first.
    auto cache = uidl_cache_.find(name);
    if (cache != uidl_cache_.end()) {
      UidlCache& c = cache->second;
      if (c.signature == before && c.index.size() >= static_cast<size_t>(n + 1) * kIndexRecordSize) {
        int number = n;
        for (const auto& p : pending)
          c.scopes.emplace(p.record.UIDL.substr(0, kMaxRecordText),
                           UidlCache::Entry{UidlScope(p.record.To), ++number});
        c.index.resize(static_cast<size_t>(n + 1) * kIndexRecordSize);
        c.index += records;
        c.signature = Signature(idx);
      } else {
        uidl_cache_.erase(cache);
      }
    }
    for (size_t i = 0; i < pending.size(); ++i) {
      TMailboxNotice note;
      note.Kind = kMailboxAppended;
      note.Mailbox = name;
      note.Number = n + 1 + static_cast<int>(i);
      note.Record = DecodeRecord(EncodeRecord(pending[i].record).data());  // as stored: texts cut to 80
      notices.push_back(std::move(note));
    }
    result.Number = h.Count;
  } catch (const EInOutError& e) {
    return Result(TStoreStatus::Failed, e.what());
  }
  for (const auto& note : notices) Notifyviewers(note);
  return result;
}

namespace {
// Reads record `number` and its text bytes; the mailbox lock is held by the caller.
TStoreResult ReadRaw(const std::string& idx, const std::string& mbx, const std::string& name, int number,
                     TIndexRecord& record, std::string* bytes, std::string* raw_record = nullptr) {
  const int64_t idx_bytes = FileSize(idx);
  if (idx_bytes < 0) return Missing(name);
  if (idx_bytes < kIndexRecordSize) return DamagedResult(name, "Die Indexdatei ist zu kurz.");
  File f(idx, O_RDONLY);
  char raw[kIndexRecordSize];
  f.ReadAt(raw, sizeof raw, 0);
  const TIndexHeader h = DecodeHeader(raw);
  if (number < 1 || static_cast<size_t>(number) > RecordsIn(h, static_cast<size_t>(idx_bytes)))
    return Result(TStoreStatus::MessageMissing, "Die Nachricht " + N(number) + " gibt es im Postfach \"" + name +
                                                    "\" nicht.");
  f.ReadAt(raw, sizeof raw, static_cast<int64_t>(number) * kIndexRecordSize);
  record = DecodeRecord(raw);
  if (raw_record) raw_record->assign(raw, sizeof raw);
  if (!bytes) return {};
  bytes->clear();
  const int64_t mbx_bytes = std::max<int64_t>(FileSize(mbx), 0);
  if (record.Offset < 0 || record.Size < 0 || static_cast<int64_t>(record.Offset) + record.Size > mbx_bytes)
    return DamagedResult(name, "Der Text der Nachricht " + N(number) + " liegt au\xDF" "erhalb der Nachrichtendatei.");
  if (record.Size == 0) return {};
  bytes->resize(static_cast<size_t>(record.Size));
  File m(mbx, O_RDONLY);
  m.ReadAt(bytes->data(), bytes->size(), record.Offset);
  return {};
}
}  // namespace

TStoreResult Tnmailbox::ReadRecord(const std::string& mailbox, int number, TIndexRecord& out) const {
  const std::string name = Listedname(mailbox);
  if (name.empty() || directory_.empty()) return Missing(mailbox);
  try {
    if (NeedsRecovery(directory_, name)) {
      Lock lock(directory_ + name + ".lock", true);
      Recover(directory_, name);
    }
    Lock lock(directory_ + name + ".lock", false);
    return ReadRaw(IdxPath(name), MbxPath(name), name, number, out, nullptr);
  } catch (const EInOutError& e) {
    return Result(TStoreStatus::Failed, e.what());
  }
}

TStoreResult Tnmailbox::Read(const std::string& mailbox, int number, TStoredMessage& out) const {
  const std::string name = Listedname(mailbox);
  out = TStoredMessage{};
  if (name.empty() || directory_.empty()) return Missing(mailbox);
  try {
    if (NeedsRecovery(directory_, name)) {
      Lock lock(directory_ + name + ".lock", true);
      Recover(directory_, name);
    }
    Lock lock(directory_ + name + ".lock", false);
    std::string bytes;
    TStoreResult r = ReadRaw(IdxPath(name), MbxPath(name), name, number, out.Record, &bytes);
    if (r.Ok()) out.Text = SplitStoredText(bytes);
    return r;
  } catch (const EInOutError& e) {
    return Result(TStoreStatus::Failed, e.what());
  }
}

TStoreResult Tnmailbox::Copy(const std::string& source, int number, const std::string& target,
                             const std::function<void(TIndexRecord&)>& adjust) {
  TStoredMessage m;
  TStoreResult r = Read(source, number, m);
  if (!r.Ok()) return r;
  if (adjust) adjust(m.Record);
  return Append(target, m.Record, m.Text);
}

TStoreResult Tnmailbox::Move(const std::string& source, const std::vector<int>& numbers, const std::string& target,
                             const std::function<void(TIndexRecord&)>& adjust, const TProgress& progress) {
  const std::string src = Listedname(source), dst = Listedname(target);
  if (src.empty() || directory_.empty()) return Missing(source);
  if (dst.empty()) return Missing(target);
  // A damaged source is only read: nothing is copied out of it for a move,
  // which could not delete the originals afterwards.
  try {
    Lock lock(directory_ + src + ".lock", true);
    Recover(directory_, src);
    Shape s = Inspect(IdxPath(src), MbxPath(src));
    TStoreResult refused;
    if (s.missing) refused = Missing(src);
    if (!s.damage.empty()) {
      KeepCopies(IdxPath(src), MbxPath(src));
      refused = DamagedResult(src, s.damage);
    }
    if (!refused.Ok()) {
      refused.Skipped = static_cast<int>(numbers.size());
      return refused;
    }
  } catch (const EInOutError& e) {
    TStoreResult failed = Result(TStoreStatus::Failed, e.what());
    failed.Skipped = static_cast<int>(numbers.size());
    return failed;
  }
  // Copies first, in bundles so that a move of thousands of messages costs a
  // few flushes; the originals go only after their copies are on disk.
  struct Done {
    int number;
    std::string raw;
  };
  std::vector<Done> copied;
  TStoreResult result;
  std::vector<TStoredMessage> bundle;
  std::vector<Done> bundled;
  size_t bundle_bytes = 0;
  auto flush = [&]() -> bool {
    if (bundle.empty()) return true;
    TStoreResult a = Append(dst, bundle);
    if (!a.Ok()) {
      result = a;
      return false;
    }
    copied.insert(copied.end(), bundled.begin(), bundled.end());
    bundle.clear();
    bundled.clear();
    bundle_bytes = 0;
    return true;
  };
  int read = 0;
  bool cancelled = false;
  for (int n : numbers) {
    // A cancel stops the copying; what is copied so far is moved completely.
    if (progress && !progress(read, static_cast<int>(numbers.size()))) {
      cancelled = true;
      break;
    }
    ++read;
    TStoredMessage m;
    std::string bytes, raw;
    TStoreResult r;
    try {
      Lock lock(directory_ + src + ".lock", false);
      r = ReadRaw(IdxPath(src), MbxPath(src), src, n, m.Record, &bytes, &raw);
    } catch (const EInOutError& e) {
      r = Result(TStoreStatus::Failed, e.what());
    }
    if (!r.Ok()) {
      result = r;
      break;
    }
    m.Text = SplitStoredText(bytes);
    if (adjust) adjust(m.Record);
    bundle_bytes += bytes.size();
    bundle.push_back(std::move(m));
    bundled.push_back({n, std::move(raw)});
    if (bundle_bytes > (64u << 20) && !flush()) break;
  }
  if (result.Ok()) flush();
  if (!copied.empty()) {
    // Delete exactly the records that were copied: a record that moved or
    // changed meanwhile stays, as a duplicate of its copy.
    std::vector<TMailboxNotice> notices;
    try {
      Lock lock(directory_ + src + ".lock", true);
      Recover(directory_, src);
      const std::string idx = IdxPath(src);
      Shape s = Inspect(idx, MbxPath(src));
      if (!s.damage.empty()) {
        KeepCopies(idx, MbxPath(src));
        result = DamagedResult(src, s.damage);
      } else {
        std::string data;
        if (!ReadWholeFile(idx, data)) throw EInOutError("Die Indexdatei " + idx + " kann nicht gelesen werden.");
        const size_t count = RecordsIn(s.h, data.size());
        std::vector<char> gone(count + 1, 0);
        int changed = 0;
        for (const auto& d : copied) {
          size_t at = 0;
          auto same = [&](size_t k) {
            return k >= 1 && k <= count && !gone[k] && data.compare(k * kIndexRecordSize, kIndexRecordSize, d.raw) == 0;
          };
          if (same(static_cast<size_t>(d.number))) {
            at = static_cast<size_t>(d.number);
          } else {
            for (size_t k = 1; k <= count && at == 0; ++k)
              if (same(k)) at = k;
          }
          if (at == 0) {
            ++changed;
            continue;
          }
          gone[at] = 1;
        }
        std::vector<int> numbers_gone;
        for (size_t k = 1; k <= count; ++k)
          if (gone[k]) numbers_gone.push_back(static_cast<int>(k));
        std::string out;
        out.reserve(data.size());
        out.append(data, 0, kIndexRecordSize);
        int64_t removed = 0;
        for (size_t k = 1; k <= count; ++k) {
          if (gone[k]) removed += DecodeRecord(data.data() + k * kIndexRecordSize).Size;
          else out.append(data, k * kIndexRecordSize, kIndexRecordSize);
        }
        TIndexHeader h = s.h;
        h.Count = static_cast<int32_t>(count - numbers_gone.size());
        h.Trash = static_cast<int32_t>(h.Trash + removed);
        TRawRecord hdr = EncodeHeader(h);
        std::memcpy(out.data(), hdr.data(), hdr.size());
        Fault("move:copied");
        if (!numbers_gone.empty() && !WriteFileAtomic(idx, out, 0600))
          throw EInOutError("Die Indexdatei " + idx + " kann nicht geschrieben werden (" + Reasonof(errno) + ").");
        uidl_cache_.erase(src);
        if (!numbers_gone.empty()) {
          TMailboxNotice note;
          note.Kind = kMailboxDeleted;
          note.Mailbox = src;
          note.Number = numbers_gone.front();
          note.Numbers = numbers_gone;
          notices.push_back(std::move(note));
        }
        if (changed > 0 && result.Ok()) {
          result = Result(TStoreStatus::Changed, N(changed) + " Nachricht(en) wurden inzwischen ver\xE4ndert; sie "
                                                 "wurden kopiert, aber im Postfach \"" + src + "\" nicht gel\xF6scht.");
          result.Skipped = changed;
        }
      }
    } catch (const EInOutError& e) {
      result = Result(TStoreStatus::Failed, std::string(e.what()) + " Die Nachrichten wurden kopiert, aber nicht gel\xF6scht.");
    }
    for (const auto& note : notices) Notifyviewers(note);
  }
  if ((cancelled || !result.Ok()) && result.Skipped == 0)
    result.Skipped = static_cast<int>(numbers.size() - copied.size());
  return result;
}

TStoreResult Tnmailbox::SetFlag(const std::string& mailbox, int number, char flag) {
  const std::string name = Listedname(mailbox);
  if (name.empty() || directory_.empty()) return Missing(mailbox);
  TMailboxNotice note;
  try {
    Lock lock(directory_ + name + ".lock", true);
    Recover(directory_, name);
    Shape s = Inspect(IdxPath(name), MbxPath(name));
    if (s.missing) return Missing(name);
    if (!s.damage.empty()) {
      KeepCopies(IdxPath(name), MbxPath(name));
      return DamagedResult(name, s.damage);
    }
    if (number < 1 || number > s.h.Count)
      return Result(TStoreStatus::MessageMissing, "Die Nachricht " + N(number) + " gibt es im Postfach \"" + name +
                                                      "\" nicht.");
    File f(IdxPath(name), O_RDWR);
    char raw[kIndexRecordSize];
    const int64_t at = static_cast<int64_t>(number) * kIndexRecordSize;
    f.ReadAt(raw, sizeof raw, at);
    raw[recordfield::Flag] = flag;
    f.WriteAt(raw + recordfield::Flag, 1, at + recordfield::Flag);
    f.Close();
    NoteChecked(IdxPath(name), MbxPath(name));
    note.Kind = kMailboxFlagChanged;
    note.Mailbox = name;
    note.Number = number;
    note.Record = DecodeRecord(raw);
  } catch (const EInOutError& e) {
    return Result(TStoreStatus::Failed, e.what());
  }
  Notifyviewers(note);
  return {};
}

TStoreResult Tnmailbox::Delete(const std::string& mailbox, std::vector<int> numbers) {
  const std::string name = Listedname(mailbox);
  if (name.empty() || directory_.empty()) return Missing(mailbox);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  TMailboxNotice note;
  try {
    Lock lock(directory_ + name + ".lock", true);
    Recover(directory_, name);
    const std::string idx = IdxPath(name);
    Shape s = Inspect(idx, MbxPath(name));
    if (s.missing) return Missing(name);
    if (!s.damage.empty()) {
      KeepCopies(idx, MbxPath(name));
      return DamagedResult(name, s.damage);
    }
    numbers.erase(std::remove_if(numbers.begin(), numbers.end(), [&](int n) { return n < 1 || n > s.h.Count; }),
                  numbers.end());
    if (numbers.empty()) return {};
    std::string data;
    if (!ReadWholeFile(idx, data) || data.size() < static_cast<size_t>(s.h.Count + 1) * kIndexRecordSize)
      throw EInOutError("Die Indexdatei " + idx + " kann nicht gelesen werden.");
    std::string out;
    out.reserve(data.size());
    out.append(data, 0, kIndexRecordSize);
    int64_t removed = 0;
    size_t k = 0;
    for (int i = 1; i <= s.h.Count; ++i) {
      const char* rec = data.data() + static_cast<size_t>(i) * kIndexRecordSize;
      if (k < numbers.size() && numbers[k] == i) {
        removed += DecodeRecord(rec).Size;
        ++k;
        continue;
      }
      out.append(rec, kIndexRecordSize);
    }
    TIndexHeader h = s.h;
    h.Count = static_cast<int32_t>(s.h.Count - static_cast<int32_t>(numbers.size()));
    h.Trash = static_cast<int32_t>(h.Trash + removed);
    TRawRecord hdr = EncodeHeader(h);
    std::memcpy(out.data(), hdr.data(), hdr.size());
    Fault("delete:before-write");
    // The old index stays valid until the new one has replaced it in one rename.
    if (!WriteFileAtomic(idx, out, 0600))
      throw EInOutError("Die Indexdatei " + idx + " kann nicht geschrieben werden (" + Reasonof(errno) + ").");
    Fault("delete:after-rename");
    NoteChecked(idx, MbxPath(name));
    uidl_cache_.erase(name);
    note.Kind = kMailboxDeleted;
    note.Mailbox = name;
    note.Number = numbers.front();
    note.Numbers = numbers;
  } catch (const EInOutError& e) {
    return Result(TStoreStatus::Failed, e.what());
  }
  Notifyviewers(note);
  return {};
}

TStoreResult Tnmailbox::Compact(const std::string& mailbox) {
  const std::string name = Listedname(mailbox);
  if (name.empty() || directory_.empty()) return Missing(mailbox);
  try {
    Lock lock(directory_ + name + ".lock", true);
    Recover(directory_, name);
    const std::string idx = IdxPath(name), mbx = MbxPath(name);
    Shape s = Inspect(idx, mbx);
    if (s.missing) return Missing(name);
    if (!s.damage.empty()) {
      for (const std::string& p : {IdxPath(name), MbxPath(name)}) KeepCopy(p);
      return DamagedResult(name, s.damage);
    }
    TIndexHeader h;
    std::vector<TIndexRecord> records = ReadIndexFile(idx, &h);
    if (std::string why = CheckAllRecords(records, h); !why.empty()) {
      for (const std::string& p : {idx, mbx}) KeepCopy(p);
      return DamagedResult(name, why);
    }
    std::string newidx;
    newidx.reserve((records.size() + 1) * kIndexRecordSize);
    newidx.append(kIndexRecordSize, '\0');
    int64_t end = 0;
    {
      File src(mbx, O_RDONLY);
      File dst(mbx + ".new", O_WRONLY | O_CREAT | O_TRUNC);
      std::string buf;
      for (auto& r : records) {
        // Every size was checked against the message file above, so no
        // allocation here is larger than that file.
        if (r.Size > 0) {
          buf.resize(static_cast<size_t>(r.Size));
          src.ReadAt(buf.data(), buf.size(), r.Offset);
          dst.WriteAt(buf.data(), buf.size(), end);
        }
        r.Offset = static_cast<int32_t>(end);
        end += r.Size;
        TRawRecord raw = EncodeRecord(r);
        newidx.append(raw.data(), raw.size());
      }
      Fault("compact:texts-written");
      dst.Sync();
      dst.Close();
    }
    TIndexHeader nh;
    nh.Count = static_cast<int32_t>(records.size());
    nh.Totalsize = static_cast<int32_t>(end);
    nh.Endoffset = static_cast<int32_t>(end);
    TRawRecord hdr = EncodeHeader(nh);
    std::memcpy(newidx.data(), hdr.data(), hdr.size());
    if (!WriteFileAtomic(idx + ".new", newidx, 0600))
      throw EInOutError("Die Indexdatei " + idx + ".new kann nicht geschrieben werden (" + Reasonof(errno) + ").");
    Fault("compact:pair-written");
    // Commit point: once "<name>.idx.commit" exists the new pair is complete
    // and an interrupted compaction is finished on the next write or read.
    if (!RenameFile(idx + ".new", idx + ".commit"))
      throw EInOutError("Die Indexdatei " + idx + " kann nicht umbenannt werden (" + Reasonof(errno) + ").");
    Fault("compact:committed");
    if (!RenameFile(mbx + ".new", mbx))
      throw EInOutError("Die Datei " + mbx + " kann nicht ersetzt werden (" + Reasonof(errno) + ").");
    Fault("compact:texts-replaced");
    if (!RenameFile(idx + ".commit", idx))
      throw EInOutError("Die Datei " + idx + " kann nicht ersetzt werden (" + Reasonof(errno) + ").");
    Fault("compact:done");
    uidl_cache_.erase(name);
  } catch (const EInOutError& e) {
    return Result(TStoreStatus::Failed, e.what());
  }
  return {};
}

TStoreResult Tnmailbox::Empty(const std::string& mailbox) {
  const std::string name = Listedname(mailbox);
  if (name.empty() || directory_.empty()) return Missing(mailbox);
  try {
    Lock lock(directory_ + name + ".lock", true);
    Recover(directory_, name);
    Shape s = Inspect(IdxPath(name), MbxPath(name));
    if (!s.damage.empty()) {
      for (const std::string& p : {IdxPath(name), MbxPath(name)}) KeepCopy(p);
      return DamagedResult(name, s.damage);
    }
    TRawRecord header = EncodeHeader(TIndexHeader{});
    // The index first: it never points past the end of the message file.
    if (!WriteFileAtomic(IdxPath(name), std::string_view(header.data(), header.size()), 0600) ||
        !WriteFileAtomic(MbxPath(name), "", 0600))
      throw EInOutError("Das Postfach " + name + " kann nicht geleert werden (" + Reasonof(errno) + ").");
    uidl_cache_.erase(name);
  } catch (const EInOutError& e) {
    return Result(TStoreStatus::Failed, e.what());
  }
  TMailboxNotice note;
  note.Kind = kMailboxEmptied;
  note.Mailbox = name;
  Notifyviewers(note);
  return {};
}

TStoreResult Tnmailbox::Repair(const std::string& mailbox) {
  const std::string name = Listedname(mailbox);
  if (name.empty() || directory_.empty()) return Missing(mailbox);
  TStoreResult result;
  try {
    Lock lock(directory_ + name + ".lock", true);
    Recover(directory_, name);
    const std::string idx = IdxPath(name), mbx = MbxPath(name);
    if (FileSize(idx) < 0) return Missing(name);
    for (const std::string& p : {idx, mbx}) KeepCopy(p);
    std::string index, texts;
    if (!ReadWholeFile(idx, index)) throw EInOutError("Die Indexdatei " + idx + " kann nicht gelesen werden.");
    if (!ReadWholeFile(mbx, texts)) {
      if (FileSize(mbx) >= 0) throw EInOutError("Die Datei " + mbx + " kann nicht gelesen werden.");
      // A missing message file comes back empty, so the mailbox can be written again.
      if (!WriteFileAtomic(mbx, "", 0600))
        throw EInOutError("Die Datei " + mbx + " kann nicht angelegt werden (" + Reasonof(errno) + ").");
    }
    const int64_t tbytes = static_cast<int64_t>(std::min<size_t>(texts.size(), kMaxMailboxBytes));
    // Every whole record whose text lies in the message file and ends with
    // its zero byte stays, in its order. A record whose size is wrong but
    // whose offset is where a text begins (at 0 or after a zero byte) keeps
    // its fields with the size of that text: a damaged size never costs the
    // message it describes.
    std::vector<TIndexRecord> candidates;
    for (size_t k = 1; (k + 1) * kIndexRecordSize <= index.size(); ++k) {
      TIndexRecord r = DecodeRecord(index.data() + k * kIndexRecordSize);
      if (r.Offset < 0 || r.Offset >= tbytes) continue;
      const size_t at = static_cast<size_t>(r.Offset);
      if (r.Size > 0 && static_cast<int64_t>(r.Offset) + r.Size <= tbytes &&
          texts[at + static_cast<size_t>(r.Size) - 1] == '\0') {
        candidates.push_back(std::move(r));
        continue;
      }
      const size_t zero = texts.find('\0', at);
      if ((at > 0 && texts[at - 1] != '\0') || zero == std::string::npos || static_cast<int64_t>(zero) >= tbytes)
        continue;
      r.Size = static_cast<int32_t>(zero - at + 1);
      r.Lines = static_cast<int32_t>(SplitStoredText(std::string_view(texts).substr(at, zero - at)).size());
      candidates.push_back(std::move(r));
    }
    // No two records may share bytes: of overlapping ones the first by
    // position stays (a second record of the same text is a duplicate).
    std::vector<size_t> by_offset(candidates.size());
    for (size_t i = 0; i < by_offset.size(); ++i) by_offset[i] = i;
    std::stable_sort(by_offset.begin(), by_offset.end(),
                     [&](size_t a, size_t b) { return candidates[a].Offset < candidates[b].Offset; });
    std::vector<char> keep(candidates.size(), 0);
    int64_t covered = 0;
    for (size_t i : by_offset) {
      if (candidates[i].Offset < covered) continue;
      keep[i] = 1;
      covered = static_cast<int64_t>(candidates[i].Offset) + candidates[i].Size;
    }
    std::vector<TIndexRecord> kept;
    int64_t last_end = 0, sum = 0;
    for (size_t i = 0; i < candidates.size(); ++i) {
      if (!keep[i]) continue;
      last_end = std::max<int64_t>(last_end, static_cast<int64_t>(candidates[i].Offset) + candidates[i].Size);
      sum += candidates[i].Size;
      kept.push_back(std::move(candidates[i]));
    }
    // Texts after the last of them were never listed or lost their records
    // with a cut index: they come back as unread messages.
    int64_t pos = last_end;
    int recovered = 0;
    while (pos < tbytes) {
      size_t zero = texts.find('\0', static_cast<size_t>(pos));
      const int64_t stop = zero == std::string::npos ? tbytes : static_cast<int64_t>(zero);
      if (zero == std::string::npos) break;  // a text without its zero byte was never finished
      std::string_view body(texts.data() + pos, static_cast<size_t>(stop - pos));
      if (body.find_first_not_of("\r\n \t") != std::string_view::npos) {
        TIndexRecord r;
        r.Subject = "Wiederhergestellte Nachricht";
        r.Flag = kFlagUnread;
        r.Offset = static_cast<int32_t>(pos);
        r.Size = static_cast<int32_t>(stop - pos + 1);
        r.Lines = static_cast<int32_t>(SplitStoredText(body).size());
        r.Attachstart = Attachmentlinebytes(SplitStoredText(body));
        sum += r.Size;
        kept.push_back(std::move(r));
        ++recovered;
      }
      pos = stop + 1;
      last_end = pos;
    }
    TIndexHeader h;
    h.Count = static_cast<int32_t>(kept.size());
    h.Endoffset = static_cast<int32_t>(last_end);
    h.Totalsize = h.Endoffset;
    h.Trash = static_cast<int32_t>(std::max<int64_t>(last_end - sum, 0));
    std::string out;
    out.reserve((kept.size() + 1) * kIndexRecordSize);
    TRawRecord hdr = EncodeHeader(h);
    out.append(hdr.data(), hdr.size());
    for (const auto& r : kept) {
      TRawRecord raw = EncodeRecord(r);
      out.append(raw.data(), raw.size());
    }
    if (!WriteFileAtomic(idx, out, 0600))
      throw EInOutError("Die Indexdatei " + idx + " kann nicht geschrieben werden (" + Reasonof(errno) + ").");
    uidl_cache_.erase(name);
    reported_.erase(name);
    result.Number = h.Count;
    result.Skipped = recovered;
  } catch (const EInOutError& e) {
    return Result(TStoreStatus::Failed, e.what());
  }
  TMailboxNotice note;
  note.Kind = kMailboxEmptied;  // lists read the mailbox again
  note.Mailbox = name;
  Notifyviewers(note);
  return result;
}

std::vector<std::string> Tnmailbox::Readattachmentfiles(const std::string& mailbox) const {
  std::vector<std::string> out;
  const std::string name = Listedname(mailbox);
  std::vector<TIndexRecord> records = Readsummaries(name);
  Lock lock(directory_ + name + ".lock", false);
  // The texts of a damaged mailbox may name any file (also those of records
  // a cut index lost): whoever tidies attachment files must keep them all.
  if (const Shape s = Inspect(IdxPath(name), MbxPath(name)); !s.damage.empty())
    throw EInOutError("Das Postfach \"" + name + "\" ist besch\xE4" "digt: " + s.damage);
  if (records.empty()) return out;
  File m(MbxPath(name), O_RDONLY);
  const int64_t mbx_bytes = FileSize(MbxPath(name));
  std::string buf;
  for (const auto& r : records) {
    if (r.Offset < 0 || r.Size < 0 || static_cast<int64_t>(r.Offset) + r.Size > mbx_bytes)
      throw EInOutError("Das Postfach \"" + name + "\" hat sich beim Lesen ge\xE4ndert.");
    if (r.Size <= 7) continue;
    buf.assign(9, '\0');
    m.ReadAt(buf.data(), std::min<size_t>(buf.size(), static_cast<size_t>(r.Size)), r.Offset);
    const bool fetched = buf.compare(0, 9, "Y-Attachm") == 0;
    const bool unsent = buf.compare(0, 9, "Y-Start\r\n") == 0;
    if (!fetched && !unsent) continue;
    // Attachstart tells how long the attachment lines of fetched mail are; a
    // record that does not say so is read whole, so no named file is missed.
    // Older records may carry another message's Attachstart: the lines are
    // read whole also when it does not end a line or another attachment
    // line follows it.
    const size_t prefix = kAttachmentLinePrefix.size();
    size_t want = static_cast<size_t>(r.Size);
    if (fetched && r.Attachstart > 13 && r.Attachstart < r.Size)
      want = std::min<size_t>(static_cast<size_t>(r.Attachstart) + prefix, static_cast<size_t>(r.Size));
    buf.assign(want, '\0');
    m.ReadAt(buf.data(), buf.size(), r.Offset);
    const size_t lines_end = std::min<size_t>(want, static_cast<size_t>(std::max(r.Attachstart, 0)));
    if (want < static_cast<size_t>(r.Size) &&
        (lines_end < 2 || buf.compare(lines_end - 2, 2, "\r\n") != 0 ||
         buf.compare(lines_end, std::string::npos, kAttachmentLinePrefix.substr(0, want - lines_end)) == 0)) {
      buf.assign(static_cast<size_t>(r.Size), '\0');
      m.ReadAt(buf.data(), buf.size(), r.Offset);
    }
    for (auto& f : Attachmentfiles(std::string_view(buf))) out.push_back(std::move(f));
  }
  return out;
}

std::string Tnmailbox::Readindexbytes(const std::string& mailbox) const {
  const std::string name = Listedname(mailbox).empty() ? mailbox : Listedname(mailbox);
  if (NeedsRecovery(directory_, name)) {
    Lock lock(directory_ + name + ".lock", true);
    Recover(directory_, name);
  }
  Lock lock(directory_ + name + ".lock", false);
  std::string data;
  if (!ReadWholeFile(IdxPath(name), data) || data.size() < kIndexRecordSize)
    throw EInOutError("Die Indexdatei " + IdxPath(name) + " kann nicht gelesen werden.");
  return data;
}

std::vector<TIndexRecord> Tnmailbox::Readsummaries(const std::string& mailbox) const {
  const std::string data = Readindexbytes(mailbox);
  const TIndexHeader h = DecodeHeader(data.data());
  const size_t n = RecordsIn(h, data.size());
  std::vector<TIndexRecord> out;
  out.reserve(n);
  for (size_t i = 1; i <= n; ++i) out.push_back(DecodeRecord(data.data() + i * kIndexRecordSize));
  return out;
}

bool Tnmailbox::Uidlknown(const std::string& uidl, const std::string& account) {
  return Findstored(uidl, account, nullptr);
}

Tnmailbox::UidlCache* Tnmailbox::Currentuidls(const std::string& name) {
  if (name.empty() || directory_.empty()) return nullptr;
  const std::string sig = Signature(IdxPath(name));
  if (sig.empty()) return nullptr;
  UidlCache& c = uidl_cache_[name];
  if (c.signature != sig) {
    c.scopes.clear();
    c.index.clear();
    c.signature = sig;
    try {
      std::string index = Readindexbytes(name);
      const size_t count = RecordsIn(DecodeHeader(index.data()), index.size());
      for (size_t k = 1; k <= count; ++k) {
        const char* rec = index.data() + k * kIndexRecordSize;
        const char* field = rec + recordfield::UIDL;
        const char* to = rec + recordfield::To;
        c.scopes.emplace(
            std::string(field + 1, std::min<size_t>(static_cast<unsigned char>(field[0]), kMaxRecordText)),
            UidlCache::Entry{
                UidlScope(std::string(to + 1, std::min<size_t>(static_cast<unsigned char>(to[0]), kMaxRecordText))),
                static_cast<int>(k)});
      }
      c.signature = Signature(IdxPath(name));
      c.index = std::move(index);
    } catch (const EInOutError&) {
      // An unreadable index holds no UIDLs the program could find either.
    }
  }
  return &c;
}

bool Tnmailbox::Lookupuidl(const UidlCache& c, const std::string& uidl, const std::string& scope,
                           TIndexRecord* record) const {
  const std::string key = uidl.substr(0, kMaxRecordText);  // stored UIDLs are cut to 80 characters
  auto range = c.scopes.equal_range(key);
  for (auto it = range.first; it != range.second; ++it) {
    if (!ScopeMatches(it->second.scope, scope)) continue;
    // The record comes from the bytes the UIDLs came from: as current as
    // they are, without reading the index once more per message.
    if (record) {
      const size_t at = static_cast<size_t>(it->second.number) * kIndexRecordSize;
      *record = at + kIndexRecordSize <= c.index.size() ? DecodeRecord(c.index.data() + at) : TIndexRecord{};
    }
    return true;
  }
  return false;
}

bool Tnmailbox::Findstored(const std::string& uidl, const std::string& account, TIndexRecord* record) {
  const std::string scope = LowerTrimmed(account);
  for (size_t i = 1; i <= Mailboxes.size(); ++i) {
    const UidlCache* c = Currentuidls(Mailboxname(static_cast<int>(i)));
    if (c && Lookupuidl(*c, uidl, scope, record)) return true;
  }
  return false;
}

std::vector<bool> Tnmailbox::Findstored(const std::vector<std::string>& uidls, const std::string& account,
                                        std::vector<TIndexRecord>* records) {
  const std::string scope = LowerTrimmed(account);
  std::vector<bool> found(uidls.size(), false);
  if (records) records->assign(uidls.size(), TIndexRecord{});
  for (size_t i = 1; i <= Mailboxes.size(); ++i) {
    const UidlCache* c = Currentuidls(Mailboxname(static_cast<int>(i)));
    if (!c) continue;
    for (size_t k = 0; k < uidls.size(); ++k)
      if (!found[k] && !uidls[k].empty() && Lookupuidl(*c, uidls[k], scope, records ? &(*records)[k] : nullptr))
        found[k] = true;
  }
  return found;
}

bool Tnmailbox::Registerviewer(Tmailboxviewercontrol* control, const std::string& name) {
  for (auto& s : viewers_) {
    if (!s.control) {
      s.control = control;
      s.name = name;
      return true;
    }
  }
  return false;
}

void Tnmailbox::Unregisterviewer(Tmailboxviewercontrol* control) {
  for (auto& s : viewers_) {
    if (s.control == control) {
      s.control = nullptr;
      s.name.clear();
      return;
    }
  }
}

void Tnmailbox::Notifyviewers(const TMailboxNotice& notice) {
  // A handler may register or unregister lists; a copy of the slots keeps
  // this walk valid.
  const auto slots = viewers_;
  if (std::none_of(slots.begin(), slots.end(),
                   [&](const Slot& s) { return s.control && s.name == notice.Mailbox; }))
    return;
  // A handler may read the store, even through the current-message layer;
  // whoever caused the change finds its selection and Msg_ fields as it left
  // them, so its next step works on its own message.
  auto cursor = std::make_tuple(current_number_, current_name_, messages_, size_, trash_, msg_number_, msg_lines_,
                                msg_size_, Msg_From, Msg_To, Msg_Subject, Msg_Date, Msg_UIDL, Msg_Part,
                                Msg_Attachstart, Msg_Attachend, Msg_Flag, Msg_chiffre, Msg_wantsreply, Msg_Text);
  for (const auto& s : slots)
    if (s.control && s.name == notice.Mailbox) s.control->Mailboxchanged(notice);
  std::tie(current_number_, current_name_, messages_, size_, trash_, msg_number_, msg_lines_, msg_size_, Msg_From,
           Msg_To, Msg_Subject, Msg_Date, Msg_UIDL, Msg_Part, Msg_Attachstart, Msg_Attachend, Msg_Flag, Msg_chiffre,
           Msg_wantsreply, Msg_Text) = std::move(cursor);
}

std::vector<std::string> Referencedattachments(const Tnmailbox& store, bool* complete) {
  std::vector<std::string> out;
  if (complete) *complete = true;
  for (size_t i = 1; i <= store.Mailboxes.size(); ++i) {
    try {
      for (auto& f : store.Readattachmentfiles(store.Mailboxname(static_cast<int>(i)))) out.push_back(std::move(f));
    } catch (const EInOutError&) {
      if (complete) *complete = false;
    }
  }
  return out;
}

// ---- the current mailbox and message ----

void Tnmailbox::Throw(const TStoreResult& r) const {
  if (!r.Ok()) throw EInOutError(r.Reason);
}

void Tnmailbox::SetCurrentmailboxnumber(int v) {
  if (v == 0) return;
  if (v < 0 || v > static_cast<int>(Mailboxes.size())) {
    current_number_ = 0;
    current_name_.clear();
    return;
  }
  current_number_ = v;
  current_name_ = Mailboxname(v);
  Refreshmailbox();
}

void Tnmailbox::SetCurrentmailboxname(const std::string& s) {
  if (s.empty()) return;
  int n = Mailboxnumberof(s);
  if (n == 0) {
    current_number_ = 0;
    current_name_.clear();
    return;
  }
  SetCurrentmailboxnumber(n);
}

void Tnmailbox::ClearMessage() {
  Msg_Subject.clear();
  Msg_From.clear();
  Msg_To.clear();
  Msg_Date.clear();
  Msg_UIDL.clear();
  Msg_Part = 0;
  msg_size_ = 0;
  msg_lines_ = 0;
  msg_number_ = 0;
  Msg_Attachstart = 0;
  Msg_Attachend = 0;
  Msg_Flag = kFlagNone;
  Msg_chiffre = false;
  Msg_wantsreply = false;
}

TIndexRecord Tnmailbox::MessageRecord() const {
  TIndexRecord r;
  r.From = Msg_From;
  r.To = Msg_To;
  r.Subject = Msg_Subject;
  r.UIDL = Msg_UIDL;
  r.Date = Msg_Date;
  r.Part = Msg_Part;
  r.Attachstart = Msg_Attachstart;
  r.Attachend = Msg_Attachend;
  r.Flag = Msg_Flag;
  r.chiffre = Msg_chiffre;
  r.wantsreply = Msg_wantsreply;
  r.Lines = msg_lines_;
  r.Size = msg_size_;
  return r;
}

void Tnmailbox::Refreshmailbox() {
  if (current_name_.empty() || directory_.empty()) return;
  if (!FileExists(IdxPath(current_name_))) {
    Createmailbox(current_name_);
    return;
  }
  std::string index;
  TIndexHeader h;
  try {
    h = ReadHeader(current_name_);
  } catch (const EInOutError&) {
    return;  // the counters keep their values; writes report the damage
  }
  size_ = h.Totalsize;
  trash_ = h.Trash;
  // A damaged count never makes a caller walk past the records there are.
  messages_ = static_cast<int>(RecordsIn(h, static_cast<size_t>(std::max<int64_t>(FileSize(IdxPath(current_name_)), 0))));
  if (messages_ <= 0)
    ClearMessage();
  else
    SetMsg_Number(1);
}

void Tnmailbox::LoadRecord(const TIndexRecord& r, int number) {
  Msg_From = r.From;
  Msg_To = r.To;
  Msg_Subject = r.Subject;
  Msg_Date = r.Date;
  Msg_UIDL = r.UIDL;
  msg_lines_ = r.Lines;
  msg_size_ = r.Size;
  Msg_Part = r.Part;
  Msg_chiffre = r.chiffre;
  Msg_wantsreply = r.wantsreply;
  Msg_Flag = r.Flag;
  Msg_Attachstart = r.Attachstart;
  Msg_Attachend = r.Attachend;
  msg_number_ = number;
}

void Tnmailbox::SetMsg_Number(int v) {
  if (v < 1) v = 1;
  if (v > messages_ || current_name_.empty()) return;
  TIndexRecord r;
  TStoreResult res = ReadRecord(current_name_, v, r);
  if (res.Status == TStoreStatus::MailboxMissing || res.Status == TStoreStatus::MessageMissing) return;
  Throw(res);
  LoadRecord(r, v);
}

void Tnmailbox::Readmessage() {
  Msg_Text.clear();
  if (msg_number_ < 1 || current_name_.empty()) return;
  TStoredMessage m;
  TStoreResult res = Read(current_name_, msg_number_, m);
  if (res.Status == TStoreStatus::MessageMissing) return;
  Throw(res);
  Msg_Text = std::move(m.Text);
}

void Tnmailbox::AfterWrite(const std::string& name) {
  if (!SameText(name, current_name_)) return;
  try {
    TIndexHeader h = ReadHeader(current_name_);
    size_ = h.Totalsize;
    trash_ = h.Trash;
    messages_ = static_cast<int>(RecordsIn(h, static_cast<size_t>(std::max<int64_t>(FileSize(IdxPath(current_name_)), 0))));
  } catch (const EInOutError&) {
  }
}

void Tnmailbox::Appendmessage() {
  if (current_number_ == 0 || current_name_.empty() || directory_.empty() || Msg_Text.empty()) return;
  if (!FileExists(IdxPath(current_name_))) return;
  TStoreResult r = Append(current_name_, MessageRecord(), Msg_Text);
  Throw(r);
  AfterWrite(current_name_);
}

void Tnmailbox::Setmessageflag(char c) {
  if (msg_number_ == 0 || current_name_.empty() || !FileExists(IdxPath(current_name_))) return;
  TStoreResult r = SetFlag(current_name_, msg_number_, c);
  Throw(r);
  Msg_Flag = c;
}

void Tnmailbox::Deletemessage() {
  if (current_name_.empty() || msg_number_ < 1) return;
  Deletemessages({msg_number_});
}

void Tnmailbox::Deletemessages(std::vector<int> numbers) {
  if (current_name_.empty()) return;
  TStoreResult r = Delete(current_name_, std::move(numbers));
  Throw(r);
  AfterWrite(current_name_);
}

void Tnmailbox::Copymessage(const std::string& target, bool move) {
  if (messages_ == 0 || current_name_.empty() || msg_number_ < 1) return;
  Msg_Text.clear();
  if (Listedname(target).empty() || !FileExists(IdxPath(Listedname(target))))
    throw EInOutError("Das Postfach " + target + " hat keine Indexdatei.");
  // The copy receives the current Msg_ values; the source keeps its own.
  const TIndexRecord with = MessageRecord();
  auto adjust = [&with](TIndexRecord& r) {
    const int32_t offset = r.Offset, size = r.Size, lines = r.Lines;
    r = with;
    r.Offset = offset;
    r.Size = size;
    r.Lines = lines;
  };
  TStoreResult res = move ? Move(current_name_, {msg_number_}, target, adjust)
                          : Copy(current_name_, msg_number_, target, adjust);
  Throw(res);
  AfterWrite(current_name_);
}

void Tnmailbox::Compactmailbox() {
  if (current_name_.empty() || directory_.empty()) return;
  Throw(Compact(current_name_));
  Refreshmailbox();
}

void Tnmailbox::Emptymailbox(int i) {
  if (directory_.empty()) return;
  const std::string name = Mailboxname(i);
  if (name.empty()) return;
  Throw(Empty(name));
  if (i == current_number_) Refreshmailbox();
}

}  // namespace quill
