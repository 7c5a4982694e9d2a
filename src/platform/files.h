#pragma once
// File-system helpers for the core. Every path is program text
// (Windows-1252 bytes, "/" as separator) and is converted to UTF-8 only here,
// at the edge to the operating system.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// The operating-system form (UTF-8) of a program path, and back.
std::string OsPath(std::string_view path);
std::string ProgramPath(std::string_view os_path);

// Mail is private: every directory and file the program creates is its
// owner's alone (0700 / 0600) unless a caller asks for more.
inline constexpr unsigned kPrivateDirMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);
int64_t FileSize(const std::string& path);       // -1 when missing
// Creates the directory with all missing parents, each with `mode` (existing
// ones are left as they are); true when it exists after.
bool ForceDirectories(const std::string& path, unsigned mode = kPrivateDirMode);
bool DeleteFile(const std::string& path);
// Replaces `to` atomically when it exists.
bool RenameFile(const std::string& from, const std::string& to);
// Copies; fails when `to` exists and overwrite is false. The copy appears
// whole or not at all (an interrupted copy leaves no truncated `to` behind),
// is flushed to disk, and gets the owner's permissions of `from` only.
bool CopyFile(const std::string& from, const std::string& to, bool overwrite);

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);
// Writes the data to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so a crash leaves either the old or the new file,
// never a half-written one. `mode` is used when the file is created (exactly,
// whatever the umask); an existing file keeps its permissions, also stricter
// ones, unless `force_mode` is set.
bool WriteFileAtomic(const std::string& path, std::string_view data,
                     unsigned mode = kPrivateFileMode, bool force_mode = false);
// Files written now whose contents and names reach the disk together
// later: a run that writes many files before it relies on any of them
// waits for the disk once (the file system commits them in one go) instead
// of once per file. Until Sync returned true, a crash may lose them.
class TDeferredSync {
 public:
  // Writes like WriteFileAtomic (a temporary renamed into place, never a
  // half-written file under `path`) and starts the writing to disk, without
  // waiting for it.
  bool Write(const std::string& path, std::string_view data, unsigned mode = kPrivateFileMode);
  // Waits until every file written since the last Sync, and its directory
  // entry, is on disk. Files deleted meanwhile are skipped. False when one
  // could not be flushed.
  bool Sync();
  bool Empty() const { return files_.empty(); }

 private:
  std::vector<std::string> files_;  // system paths
};

// Writes a new file that appears whole (flushed) or not at all; fails when
// `path` exists, so it never replaces anything.
bool WriteNewFile(const std::string& path, std::string_view data,
                  unsigned mode = kPrivateFileMode);
// Sets a file's permissions to `mode`.
bool SetFileMode(const std::string& path, unsigned mode);
// Takes the group's and others' permissions off an existing file or
// directory; the owner's stay. True when there was nothing to take or it was
// taken; false when the path is missing or the change failed.
bool RestrictToOwner(const std::string& path);

// Plain file names (no directory) in `dir` matching a wildcard pattern with
// "*" and "?", compared without regard to ASCII case. Sorted.
std::vector<std::string> ListFiles(const std::string& dir, std::string_view pattern);
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The path with a trailing "/" added when it is not empty and lacks one.
std::string IncludeTrailingSlash(std::string path);
// The file-name part and the directory part (with trailing "/") of a path.
std::string ExtractFileName(std::string_view path);
std::string ExtractFileDir(std::string_view path);
// The extension including the dot ("" when none), and the path with it replaced.
std::string ExtractFileExt(std::string_view path);
std::string ChangeFileExt(std::string_view path, std::string_view ext);

}  // namespace quill
