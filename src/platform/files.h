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

bool FileExists(const std::string& path);       // a regular file
bool DirectoryExists(const std::string& path);
int64_t FileSize(const std::string& path);       // -1 when missing
// Creates the directory with all missing parents; true when it exists after.
bool ForceDirectories(const std::string& path);
bool DeleteFile(const std::string& path);
// Replaces `to` atomically when it exists.
bool RenameFile(const std::string& from, const std::string& to);
// Copies; fails when `to` exists and overwrite is false.
bool CopyFile(const std::string& from, const std::string& to, bool overwrite);

// Reads the whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out);
// Writes the data to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so a crash leaves either the old or the new file,
// never a half-written one. `mode` is used when the file is created; an
// existing file keeps its permissions unless `force_mode` is set.
bool WriteFileAtomic(const std::string& path, std::string_view data,
                     unsigned mode = 0644, bool force_mode = false);
// Tightens a file's permissions to `mode` (no error when it is missing).
bool SetFileMode(const std::string& path, unsigned mode);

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
