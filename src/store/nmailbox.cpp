#include "store/nmailbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/text.h"

namespace quill {

namespace {

// An open file for one operation; closed when it goes out of scope.
class File {
 public:
  File(const std::string& path, int flags) : path_(path) {
    fd_ = ::open(OsPath(path).c_str(), flags | O_CLOEXEC, 0644);
    if (fd_ < 0) Fail("kann nicht ge\xF6" "ffnet werden");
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
      if (r <= 0) Fail("kann nicht gelesen werden");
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
      if (w <= 0) Fail("kann nicht geschrieben werden");
      p += w;
      len -= static_cast<size_t>(w);
      off += w;
    }
  }
  void Sync() {
    if (::fsync(fd_) != 0) Fail("kann nicht geschrieben werden");
  }
  void Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) Fail("kann nicht geschrieben werden");
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    throw EInOutError("Die Datei " + path_ + " " + what + " (" + std::strerror(errno) + ").");
  }
  std::string path_;
  int fd_ = -1;
};

TIndexHeader ReadHeader(const std::string& idx) {
  File f(idx, O_RDONLY);
  char raw[kIndexRecordSize];
  f.ReadAt(raw, sizeof raw, 0);
  return DecodeHeader(raw);
}

void Fault(const char* step) {
  auto& fp = Tnmailbox::FaultPoint();
  if (fp) fp(step);
}

}  // namespace

std::vector<std::string> DefaultMailboxes() {
  return {"in=Eingegangene Mails", "out=Ausgegangene Mails", "trash=Papierkorb",
          "unsent=Noch zu Senden"};
}

std::function<void(const char*)>& Tnmailbox::FaultPoint() {
  static std::function<void(const char*)> fp;
  return fp;
}

Tnmailbox::~Tnmailbox() {
  for (auto& s : viewers_) {
    if (s.control) s.control->Mailboxchanged(kMailboxClosing, 0);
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
  if (ReadWholeFile(IncludeTrailingSlash(directory) + "mailbox.ini", data))
    for (auto& line : SplitFileLines(data))
      if (!line.empty()) Mailboxes.push_back(std::move(line));
  if (Mailboxes.empty()) {
    // An unreadable or empty list would leave the program without its inbox.
    Mailboxes = DefaultMailboxes();
    SaveMailboxlist(directory);
  }
}

bool Tnmailbox::SaveMailboxlist(const std::string& directory) {
  Forgetuidls();
  std::string data;
  for (const auto& l : Mailboxes) data += l + "\r\n";
  return WriteFileAtomic(IncludeTrailingSlash(directory) + "mailbox.ini", data);
}

void Tnmailbox::SetMailboxdirectory(std::string dir) {
  if (dir.empty()) return;
  directory_ = IncludeTrailingSlash(std::move(dir));
  Forgetuidls();
  ForceDirectories(directory_);
  for (size_t i = 1; i <= Mailboxes.size(); ++i) {
    std::string name = Mailboxname(static_cast<int>(i));
    if (name.empty()) continue;
    RecoverMailbox(name);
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

void Tnmailbox::Createmailbox(const std::string& name) {
  if (directory_.empty() || name.empty() || FileExists(IdxPath(name))) return;
  const std::string mbx = MbxPath(name);
  // Texts without an index are not thrown away: they are kept beside the new pair.
  if (FileSize(mbx) > 0) RenameFile(mbx, mbx + ".bak");
  TRawRecord header = EncodeHeader(TIndexHeader{});
  if (!WriteFileAtomic(mbx, "") ||
      !WriteFileAtomic(IdxPath(name), std::string_view(header.data(), header.size())))
    throw EInOutError("Das Postfach " + name + " kann nicht angelegt werden.");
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
  current_number_ = n;
  current_name_ = Mailboxname(n);
  Refreshmailbox();
}

void Tnmailbox::ClearMessage() {
  Msg_Subject.clear();
  Msg_From.clear();
  Msg_To.clear();
  Msg_Date.clear();
  Msg_Part = 0;
  msg_size_ = 0;
  msg_lines_ = 0;
  msg_number_ = 0;
  Msg_Attachstart = 0;
  Msg_Attachend = 0;
  Msg_Flag = ' ';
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
  RecoverMailbox(current_name_);
  TIndexHeader h;
  try {
    h = ReadHeader(IdxPath(current_name_));
  } catch (const EInOutError&) {
    Createmailbox(current_name_);
    return;
  }
  size_ = h.Totalsize;
  trash_ = h.Trash;
  messages_ = h.Count;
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
  const std::string idx = IdxPath(current_name_);
  if (!FileExists(idx)) return;
  File f(idx, O_RDONLY);
  char raw[kIndexRecordSize];
  f.ReadAt(raw, sizeof raw, static_cast<int64_t>(v) * kIndexRecordSize);
  LoadRecord(DecodeRecord(raw), v);
}

void Tnmailbox::Readmessage() {
  Msg_Text.clear();
  if (msg_number_ < 1 || current_name_.empty()) return;
  char raw[kIndexRecordSize];
  {
    File f(IdxPath(current_name_), O_RDONLY);
    f.ReadAt(raw, sizeof raw, static_cast<int64_t>(msg_number_) * kIndexRecordSize);
  }
  TIndexRecord r = DecodeRecord(raw);
  if (r.Size <= 0) return;
  std::string text(static_cast<size_t>(r.Size), '\0');
  File m(MbxPath(current_name_), O_RDONLY);
  m.ReadAt(text.data(), text.size(), r.Offset);
  Msg_Text = SplitStoredText(text);
}

void Tnmailbox::Appendmessage() {
  if (current_number_ == 0 || current_name_.empty() || directory_.empty() || Msg_Text.empty()) return;
  const std::string idx = IdxPath(current_name_);
  if (!FileExists(idx)) return;
  const std::string text = JoinStoredText(Msg_Text);
  const int32_t len = static_cast<int32_t>(text.size());
  File fi(idx, O_RDWR);
  char raw[kIndexRecordSize];
  fi.ReadAt(raw, sizeof raw, 0);
  TIndexHeader h = DecodeHeader(raw);
  const int32_t e = h.Endoffset;
  const int32_t n = h.Count;
  {
    // The text first, then the record, then the header: until the header is
    // rewritten the new message is simply not there.
    File fm(MbxPath(current_name_), O_RDWR | O_CREAT);
    fm.WriteAt(text.data(), text.size(), e);
    fm.Close();
  }
  TIndexRecord r = MessageRecord();
  r.Lines = static_cast<int32_t>(Msg_Text.size());
  r.Size = len;
  r.Offset = e;
  TRawRecord rec = EncodeRecord(r);
  fi.WriteAt(rec.data(), rec.size(), static_cast<int64_t>(n + 1) * kIndexRecordSize);
  h.Count = n + 1;
  h.Totalsize = e + len;
  h.Endoffset = e + len;
  TRawRecord hdr = EncodeHeader(h);
  fi.WriteAt(hdr.data(), hdr.size(), 0);
  fi.Close();
  messages_ = n + 1;
  size_ = e + len;
  AddUidl(r.UIDL);
  Notifyviewers(current_name_, kMailboxAppended, n + 1);
}

void Tnmailbox::Setmessageflag(char c) {
  if (msg_number_ == 0 || current_name_.empty()) return;
  const std::string idx = IdxPath(current_name_);
  if (!FileExists(idx)) return;
  Msg_Flag = c;
  File f(idx, O_RDWR);
  f.WriteAt(&c, 1, static_cast<int64_t>(msg_number_) * kIndexRecordSize + 520);
  f.Close();
  Notifyviewers(current_name_, kMailboxFlagChanged, msg_number_);
}

int64_t Tnmailbox::RewriteIndexWithout(const std::vector<int>& numbers) {
  const std::string idx = IdxPath(current_name_);
  std::string data;
  if (!ReadWholeFile(idx, data) || data.size() < kIndexRecordSize)
    throw EInOutError("Die Indexdatei " + idx + " kann nicht gelesen werden.");
  TIndexHeader h = DecodeHeader(data.data());
  const size_t count = std::min<size_t>(static_cast<size_t>(std::max(h.Count, 0)),
                                        data.size() / kIndexRecordSize - 1);
  std::string out;
  out.reserve((count + 1) * kIndexRecordSize);
  out.append(data, 0, kIndexRecordSize);
  int64_t removed_size = 0;
  std::vector<std::string> removed_uidls;
  size_t k = 0;
  for (size_t i = 1; i <= count; ++i) {
    const char* rec = data.data() + i * kIndexRecordSize;
    if (k < numbers.size() && static_cast<size_t>(numbers[k]) == i) {
      TIndexRecord gone = DecodeRecord(rec);
      removed_size += gone.Size;
      removed_uidls.push_back(gone.UIDL);
      ++k;
      continue;
    }
    out.append(rec, kIndexRecordSize);
  }
  h.Count = static_cast<int32_t>(count - k);
  h.Trash = static_cast<int32_t>(h.Trash + removed_size);
  TRawRecord hdr = EncodeHeader(h);
  std::memcpy(out.data(), hdr.data(), hdr.size());
  Fault("delete:before-write");
  // The old index stays valid until the new one has replaced it in one rename.
  if (!WriteFileAtomic(idx, out)) throw EInOutError("Die Indexdatei " + idx + " kann nicht geschrieben werden.");
  Fault("delete:after-rename");
  for (const auto& u : removed_uidls) RemoveUidl(u);
  messages_ = h.Count;
  trash_ = h.Trash;
  return removed_size;
}

void Tnmailbox::Deletemessage() {
  if (current_name_.empty()) return;
  TIndexHeader h = ReadHeader(IdxPath(current_name_));
  messages_ = h.Count;
  if (h.Count <= 0 || msg_number_ < 1 || msg_number_ > h.Count) return;
  int number = msg_number_;
  RewriteIndexWithout({number});
  Notifyviewers(current_name_, kMailboxDeleted, number);
}

void Tnmailbox::Deletemessages(std::vector<int> numbers) {
  if (current_name_.empty()) return;
  TIndexHeader h = ReadHeader(IdxPath(current_name_));
  messages_ = h.Count;
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  numbers.erase(std::remove_if(numbers.begin(), numbers.end(),
                               [&](int n) { return n < 1 || n > h.Count; }),
                numbers.end());
  if (numbers.empty()) return;
  RewriteIndexWithout(numbers);
  for (auto& s : viewers_)
    if (s.control && s.name == current_name_) s.control->Mailboxesdeleted(numbers);
}

void Tnmailbox::Copymessage(const std::string& target, bool move) {
  if (messages_ == 0 || current_name_.empty() || msg_number_ < 1) return;
  Msg_Text.clear();
  char raw[kIndexRecordSize];
  {
    File f(IdxPath(current_name_), O_RDONLY);
    f.ReadAt(raw, sizeof raw, static_cast<int64_t>(msg_number_) * kIndexRecordSize);
  }
  const TIndexRecord src = DecodeRecord(raw);
  const std::string tidx = IdxPath(target);
  if (!FileExists(tidx)) throw EInOutError("Das Postfach " + target + " hat keine Indexdatei.");
  File ti(tidx, O_RDWR);
  ti.ReadAt(raw, sizeof raw, 0);
  TIndexHeader th = DecodeHeader(raw);
  const int32_t f_off = th.Endoffset;
  const int32_t m = th.Count;
  if (FileExists(MbxPath(current_name_)) && FileExists(MbxPath(target)) && src.Size > 0) {
    std::string text(static_cast<size_t>(src.Size), '\0');
    {
      File sm(MbxPath(current_name_), O_RDONLY);
      sm.ReadAt(text.data(), text.size(), src.Offset);
    }
    File tm(MbxPath(target), O_RDWR);
    tm.WriteAt(text.data(), text.size(), f_off);
    tm.Close();
  }
  TIndexRecord r = MessageRecord();
  r.Offset = f_off;
  TRawRecord rec = EncodeRecord(r);
  ti.WriteAt(rec.data(), rec.size(), static_cast<int64_t>(m + 1) * kIndexRecordSize);
  th.Endoffset += msg_size_;
  th.Totalsize += msg_size_;
  th.Count = m + 1;
  TRawRecord hdr = EncodeHeader(th);
  ti.WriteAt(hdr.data(), hdr.size(), 0);
  ti.Close();
  AddUidl(r.UIDL);
  if (SameText(target, current_name_)) {
    messages_ = th.Count;
    size_ = th.Totalsize;
  }
  if (move) Deletemessage();
  Notifyviewers(target, kMailboxAppended, m + 1);
}

void Tnmailbox::RecoverMailbox(const std::string& name) const {
  if (directory_.empty() || name.empty()) return;
  const std::string idx = IdxPath(name), mbx = MbxPath(name);
  if (FileExists(idx + ".commit")) {
    // The compacted pair was complete: finish putting it in place.
    if (FileExists(mbx + ".new")) RenameFile(mbx + ".new", mbx);
    RenameFile(idx + ".commit", idx);
  } else {
    DeleteFile(idx + ".new");
    DeleteFile(mbx + ".new");
  }
}

void Tnmailbox::Compactmailbox() {
  if (current_name_.empty() || directory_.empty()) return;
  RecoverMailbox(current_name_);
  const std::string idx = IdxPath(current_name_), mbx = MbxPath(current_name_);
  TIndexHeader h;
  std::vector<TIndexRecord> records = ReadIndexFile(idx, &h);
  std::string newidx;
  newidx.reserve((records.size() + 1) * kIndexRecordSize);
  newidx.append(kIndexRecordSize, '\0');
  int64_t end = 0;
  {
    File src(mbx, O_RDONLY);
    File dst(mbx + ".new", O_WRONLY | O_CREAT | O_TRUNC);
    std::string buf;
    for (auto& r : records) {
      if (r.Size > 0) {
        buf.resize(static_cast<size_t>(r.Size));
        src.ReadAt(buf.data(), buf.size(), r.Offset);
        dst.WriteAt(buf.data(), buf.size(), end);
      }
      r.Offset = static_cast<int32_t>(end);
      end += std::max(r.Size, 0);
      // The raw record is re-encoded; reserved bytes are zero by definition.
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
  nh.Trash = 0;
  TRawRecord hdr = EncodeHeader(nh);
  std::memcpy(newidx.data(), hdr.data(), hdr.size());
  if (!WriteFileAtomic(idx + ".new", newidx))
    throw EInOutError("Die Indexdatei " + idx + " kann nicht geschrieben werden.");
  Fault("compact:pair-written");
  // Commit point: once "<name>.idx.commit" exists the new pair is complete and
  // an interrupted compaction is finished on the next open.
  if (!RenameFile(idx + ".new", idx + ".commit"))
    throw EInOutError("Die Indexdatei " + idx + " kann nicht umbenannt werden.");
  Fault("compact:committed");
  if (!RenameFile(mbx + ".new", mbx)) throw EInOutError("Die Datei " + mbx + " kann nicht ersetzt werden.");
  Fault("compact:texts-replaced");
  if (!RenameFile(idx + ".commit", idx)) throw EInOutError("Die Datei " + idx + " kann nicht ersetzt werden.");
  Fault("compact:done");
  Refreshmailbox();
}

void Tnmailbox::Emptymailbox(int i) {
  if (directory_.empty()) return;
  const std::string name = Mailboxname(i);
  if (name.empty()) return;
  if (uidls_valid_) {
    try {
      for (const auto& r : ReadIndexFile(IdxPath(name))) RemoveUidl(r.UIDL);
    } catch (const EInOutError&) {
      Forgetuidls();
    }
  }
  TRawRecord header = EncodeHeader(TIndexHeader{});
  // The index first: it never points past the end of the message file.
  if (!WriteFileAtomic(IdxPath(name), std::string_view(header.data(), header.size())) ||
      !WriteFileAtomic(MbxPath(name), ""))
    throw EInOutError("Das Postfach " + name + " kann nicht geleert werden.");
  if (i == current_number_) Refreshmailbox();
  Notifyviewers(name, kMailboxEmptied, 0);
}

namespace {
void CollectAttachmentLines(const std::string& text, std::vector<std::string>& out) {
  size_t pos = 0;
  while (pos < text.size() && text.compare(pos, 13, "Y-Attachment=") == 0) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.find('\0', pos);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(pos + 13, end - pos - 13));
    pos = end + 2;
  }
}
}  // namespace

std::vector<std::string> Tnmailbox::Readattachmentfiles(const std::string& name) const {
  std::vector<std::string> out;
  std::vector<TIndexRecord> records = Readsummaries(name);
  if (!FileExists(MbxPath(name))) return out;
  File m(MbxPath(name), O_RDONLY);
  std::string buf;
  for (const auto& r : records) {
    if (r.Size <= 13) continue;
    // Attachstart tells how long the attachment lines are; a text whose
    // record does not say so is still looked at, so no named file is missed.
    buf.assign(13, '\0');
    m.ReadAt(buf.data(), buf.size(), r.Offset);
    if (buf != "Y-Attachment=") continue;
    buf.assign(static_cast<size_t>(r.Attachstart > 13 && r.Attachstart < r.Size ? r.Attachstart : r.Size), '\0');
    m.ReadAt(buf.data(), buf.size(), r.Offset);
    if (buf.size() < static_cast<size_t>(r.Size) && (buf.size() < 2 || buf.compare(buf.size() - 2, 2, "\r\n") != 0)) {
      buf.assign(static_cast<size_t>(r.Size), '\0');
      m.ReadAt(buf.data(), buf.size(), r.Offset);
    }
    CollectAttachmentLines(buf, out);
  }
  return out;
}

std::vector<std::string> Tnmailbox::Msg_Attachmentfiles() const {
  std::vector<std::string> out;
  for (const auto& l : Msg_Text) {
    if (l.compare(0, 13, "Y-Attachment=") != 0) break;
    out.push_back(l.substr(13));
  }
  return out;
}

std::string Tnmailbox::Readindexbytes(const std::string& name) const {
  RecoverMailbox(name);
  std::string data;
  if (!ReadWholeFile(IdxPath(name), data) || data.size() < kIndexRecordSize)
    throw EInOutError("Die Indexdatei " + IdxPath(name) + " kann nicht gelesen werden.");
  return data;
}

std::vector<TIndexRecord> Tnmailbox::Readsummaries(const std::string& name) const {
  RecoverMailbox(name);
  return ReadIndexFile(IdxPath(name));
}

bool Tnmailbox::Uidlknown(const std::string& uidl) {
  if (!uidls_valid_) {
    uidls_.clear();
    for (size_t i = 1; i <= Mailboxes.size(); ++i) {
      const std::string name = Mailboxname(static_cast<int>(i));
      if (name.empty() || !FileExists(IdxPath(name))) continue;
      try {
        const std::string index = Readindexbytes(name);
        const TIndexHeader h = DecodeHeader(index.data());
        const size_t count = std::min<size_t>(static_cast<size_t>(std::max(h.Count, 0)),
                                              index.size() / kIndexRecordSize - 1);
        for (size_t k = 1; k <= count; ++k) {
          const char* field = index.data() + k * kIndexRecordSize + 324;  // the UIDL text
          ++uidls_[std::string(field + 1, std::min<size_t>(static_cast<unsigned char>(field[0]), kMaxRecordText))];
        }
      } catch (const EInOutError&) {
        // An unreadable index holds no UIDLs the program could find either.
      }
    }
    uidls_valid_ = true;
  }
  // Stored UIDLs are cut to the record's 80 characters; a longer one is compared the same way.
  return uidls_.count(uidl.substr(0, kMaxRecordText)) > 0;
}

void Tnmailbox::AddUidl(const std::string& uidl) {
  if (uidls_valid_) ++uidls_[uidl.substr(0, kMaxRecordText)];
}

void Tnmailbox::RemoveUidl(const std::string& uidl) {
  if (!uidls_valid_) return;
  auto it = uidls_.find(uidl);
  if (it != uidls_.end() && --it->second <= 0) uidls_.erase(it);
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

void Tnmailbox::Notifyviewers(const std::string& name, int kind, int number) {
  for (auto& s : viewers_)
    if (s.control && s.name == name) s.control->Mailboxchanged(kind, number);
}

}  // namespace quill
