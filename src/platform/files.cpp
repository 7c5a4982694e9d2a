/*
 * Wraps POSIX file calls for program paths. Each function converts its path with OsPath before it
 * calls the system, and names read back from the system go through ProgramPath. Whole-file writes
 * share one route: WriteTemporaryBeside creates an exclusive temporary in the target's directory.
 * WriteFileAtomic renames it over the target, WriteNewFile links it to a name that must not exist
 * yet, and TDeferredSync renames it but leaves the waiting for the disk to a later Sync. A
 * directory fsync after the rename makes the new name durable, and CopyFile is built from
 * ReadWholeFile and the two writers.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/codepage.h"

namespace quill {

std::string OsPath(std::string_view path) { return Cp1252ToUtf8(path); }
std::string ProgramPath(std::string_view os_path) { return Utf8ToCp1252(os_path); }

bool FileExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(OsPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(OsPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any kind of entry reports its size, not only regular files; -1 covers both an empty path and a
// failed stat.
int64_t FileSize(const std::string& path) {
  struct stat st{};
  if (path.empty() || ::stat(OsPath(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

// Trailing slashes are dropped first, keeping a lone "/". Then each prefix ending before a "/",
// and finally the full path, is created in turn. The loop starts at index 1 so a leading "/" never
// yields an empty prefix: for "/a/b" that is mkdir("/a") then mkdir("/a/b").
bool ForceDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string os = OsPath(path);
  while (os.size() > 1 && os.back() == '/') os.pop_back();
  if (DirectoryExists(ProgramPath(os))) return true;
  for (size_t pos = 1; pos <= os.size(); ++pos) {
    if (pos == os.size() || os[pos] == '/') {
      std::string part = os.substr(0, pos);
      // EEXIST is accepted for every prefix, also when the name is a plain file; the final stat
      // decides whether a directory really stands there.
      if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st{};
  return ::stat(os.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteFile(const std::string& path) {
  return !path.empty() && ::unlink(OsPath(path).c_str()) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return ::rename(OsPath(from).c_str(), OsPath(to).c_str()) == 0;
}

namespace {

// Loops because write may take fewer bytes than asked; an interrupted call (EINTR) is repeated,
// and any other error ends with false.
bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t w = ::write(fd, p, left);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    left -= static_cast<size_t>(w);
  }
  return true;
}

// The directory a system path names its file in.
std::string DirectoryOf(const std::string& os_path) {
  // Examples: "mail.txt" gives ".", "/mail.txt" gives "/", "a/b/mail.txt" gives "a/b".
  const size_t slash = os_path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : os_path.substr(0, slash));
}

// Makes a rename inside the directory durable; open and fsync failures are ignored here, so
// callers do not report them.
void SyncDirectoryOf(const std::string& os_path) {
  const std::string dir = DirectoryOf(os_path);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

// Writes the data into a fresh temporary file beside `os_path` with exactly
// `mode` and flushes it; the temporary's name, or "" on failure (nothing is
// left behind then).
std::string WriteTemporaryBeside(const std::string& os_path, std::string_view data, unsigned mode,
                                 bool flush = true) {
  // Shared by all calls in the process. The pid and a random number below 100000 make clashes
  // rare, and O_EXCL turns any clash into a retry, at most 100 times before returning "".
  static std::mt19937 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string tmp =
        os_path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(rng() % 100000);
    // Created with the final mode, so the data is never readable by others,
    // not even for a moment; fchmod then undoes the umask's narrowing (its
    // failure on file systems without permissions is no reason to fail).
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      // Only a name clash is retried; any other open error ends at once.
      if (errno == EEXIST) continue;
      return {};
    }
    ::fchmod(fd, mode);
    bool ok = WriteAll(fd, data);
    // With flush false there is no fsync here, only a started write-back, which
    // TDeferredSync::Sync later waits for.
    if (ok && flush) ok = ::fsync(fd) == 0;
    // Not waited for: the write-back starts now, the wait comes later.
    if (ok && !flush) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    // The result of close is checked as well; on any failure the temporary is removed and ""
    // returned.
    ok = (::close(fd) == 0) && ok;
    if (ok) return tmp;
    ::unlink(tmp.c_str());
    return {};
  }
  return {};
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& out) {
  // out is emptied first and may hold part of the file when false is returned.
  out.clear();
  int fd = ::open(OsPath(path).c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat st{};
  // The size is only a reservation hint; reading goes on to end of file, so a file that grows
  // meanwhile is read whole.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  ::close(fd);
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode,
                     bool force_mode) {
  const std::string os = OsPath(path);
  struct stat st{};
  unsigned use_mode = mode;
  // Only the permission bits of the existing file are carried over, setuid, setgid and sticky
  // included; a missing file or force_mode uses mode. Example: an existing 0640 file stays 0640
  // even when mode is 0600.
  if (!force_mode && ::stat(os.c_str(), &st) == 0) use_mode = st.st_mode & 07777;
  const std::string tmp = WriteTemporaryBeside(os, data, use_mode);
  if (tmp.empty()) return false;
  // rename replaces the target in one step; if it fails the temporary is removed and the old file
  // is left untouched.
  if (::rename(tmp.c_str(), os.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Without this the new name could be lost in a crash although the data itself was flushed.
  SyncDirectoryOf(os);
  return true;
}

bool TDeferredSync::Write(const std::string& path, std::string_view data, unsigned mode) {
  const std::string os = OsPath(path);
  // flush false: only the write-back is started here, and Sync does the waiting.
  const std::string tmp = WriteTemporaryBeside(os, data, mode, false);
  if (tmp.empty()) return false;
  if (::rename(tmp.c_str(), os.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The system path is stored, so Sync needs no conversion; a file written twice is listed and
  // flushed twice.
  files_.push_back(os);
  return true;
}

bool TDeferredSync::Sync() {
  bool ok = true;
  std::vector<std::string> dirs;
  for (const std::string& f : files_) {
    const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // A file removed since Write has nothing left to keep, so ENOENT is no failure, and its
      // directory is not synced for it.
      if (errno != ENOENT) ok = false;  // deleted again: nothing to keep
      continue;
    }
    if (::fsync(fd) != 0) ok = false;
    ::close(fd);
    // Each directory is fsynced once, however many files were written into it.
    const std::string dir = DirectoryOf(f);
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(dir);
  }
  for (const std::string& d : dirs) {
    const int dfd = ::open(d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0 || ::fsync(dfd) != 0) ok = false;
    if (dfd >= 0) ::close(dfd);
  }
  // The list is emptied even when a flush failed, so a later Sync does not try those files again.
  files_.clear();
  return ok;
}

bool WriteNewFile(const std::string& path, std::string_view data, unsigned mode) {
  const std::string os = OsPath(path);
  struct stat st{};
  // lstat, not stat, so a symbolic link at the name counts as existing even when its target is
  // missing.
  if (::lstat(os.c_str(), &st) == 0) return false;
  const std::string tmp = WriteTemporaryBeside(os, data, mode);
  if (tmp.empty()) return false;
  // link() refuses an existing name, so a file that appeared meanwhile is
  // never replaced. Where hard links are not supported, a placeholder
  // created exclusively claims the name and the whole file is renamed onto it.
  bool ok = ::link(tmp.c_str(), os.c_str()) == 0;
  // EEXIST means the name was taken after the lstat check, and the call fails. Any other link
  // error takes the placeholder route.
  if (!ok && errno != EEXIST) {
    int fd = ::open(os.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      ok = ::rename(tmp.c_str(), os.c_str()) == 0;
      // A failed rename removes the empty placeholder, so no empty file is left under the name.
      if (!ok) ::unlink(os.c_str());
    }
  }
  ::unlink(tmp.c_str());
  // By now the temporary name has been dropped: after link it was a second name of the same file,
  // and after a successful rename it had already moved. The directory is synced only on success.
  if (ok) SyncDirectoryOf(os);
  return ok;
}

bool CopyFile(const std::string& from, const std::string& to, bool overwrite) {
  std::string data;
  struct stat st{};
  // The whole source is held in memory; its mode comes from stat on the same path before reading.
  if (::stat(OsPath(from).c_str(), &st) != 0 || !ReadWholeFile(from, data)) return false;
  // The copy is the owner's alone, and no wider than the original was for them.
  const unsigned mode = st.st_mode & 0700;
  return overwrite ? WriteFileAtomic(to, data, mode) : WriteNewFile(to, data, mode);
}

bool SetFileMode(const std::string& path, unsigned mode) {
  return ::chmod(OsPath(path).c_str(), mode) == 0;
}

bool RestrictToOwner(const std::string& path) {
  const std::string os = OsPath(path);
  struct stat st{};
  if (path.empty() || ::stat(os.c_str(), &st) != 0) return false;
  // Nothing to do when group and others already hold no bits.
  if ((st.st_mode & 077) == 0) return true;
  // 07700 keeps the owner bits and setuid, setgid and sticky: 0755 becomes 0700, and 02775 becomes
  // 02700.
  return ::chmod(os.c_str(), st.st_mode & 07700) == 0;
}

// Greedy match with one backtrack point. On a mismatch after a "*", the star swallows one more
// character of s and matching resumes just after it; "?" takes any one character. Example: "*.txt"
// against "a.TXT": "*" sets mark 0, "." fails on "a", the star takes "a", then ".TXT" matches with
// case folded.
bool WildcardMatch(std::string_view p, std::string_view s) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || lower(p[pi]) == lower(s[si]))) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  // Stars left at the pattern's end were skipped just above, so "abc*" matches "abc".
  return pi == p.size();
}

std::vector<std::string> ListFiles(const std::string& dir, std::string_view pattern) {
  std::vector<std::string> names;
  // An empty dir lists "."; the names are then checked as relative names, since
  // IncludeTrailingSlash leaves "" as it is.
  std::string os = OsPath(dir.empty() ? std::string(".") : dir);
  DIR* d = ::opendir(os.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    std::string name = ProgramPath(e->d_name);
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(pattern, name)) continue;
    // Only regular files are kept; stat follows links, so a link to a file counts and directories
    // are skipped.
    if (FileExists(IncludeTrailingSlash(dir) + name)) names.push_back(name);
  }
  ::closedir(d);
  // Sorted by bytes, so case matters here although matching ignored it.
  std::sort(names.begin(), names.end());
  return names;
}

std::string IncludeTrailingSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

std::string ExtractFileName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t slash = path.rfind('/');
  // The slash is kept: "a/b.txt" gives "a/", and "b.txt" gives "".
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileExt(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot counts only after the last slash: "a.d/file" has no extension, ".profile" is all
  // extension, and "x.tar.gz" gives ".gz".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  std::string cur = ExtractFileExt(path);
  // Example: "a/b.txt" with ".bak" gives "a/b.bak"; without an extension, ext is simply appended.
  std::string out(path.substr(0, path.size() - cur.size()));
  out += ext;
  return out;
}

}  // namespace quill
