#pragma once
// INI settings file with the semantics the program relies on: sections and
// keys are matched without regard to ASCII case, every write goes to the
// file at once (no in-memory copy saved later), Booleans are "1"/"0" and read
// as true for any non-zero number, text is 8-bit with CR LF. A write replaces
// the file atomically (temporary file and rename), so a crash never leaves a
// half-written settings file.
#include <string>
#include <vector>

#include "platform/text.h"

namespace quill {

class TIniFile {
 public:
  explicit TIniFile(std::string path, unsigned create_mode = 0600);

  const std::string& FileName() const { return path_; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;
  int ReadInteger(const std::string& section, const std::string& key, int def) const;
  bool ReadBool(const std::string& section, const std::string& key, bool def) const;

  // False when the file could not be written.
  bool WriteString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteInteger(const std::string& section, const std::string& key, int value);
  bool WriteBool(const std::string& section, const std::string& key, bool value);

  // Several writes in a row: between BeginUpdate and EndUpdate they change a
  // copy in memory (reads see it), and EndUpdate writes the file once. The
  // file ends up exactly as after the same writes one by one.
  void BeginUpdate();
  bool EndUpdate();  // false when the file could not be written

  bool SectionExists(const std::string& section) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  std::vector<std::string> ReadSection(const std::string& section) const;  // key names
  std::vector<std::string> ReadSections() const;
  bool EraseSection(const std::string& section);
  bool DeleteKey(const std::string& section, const std::string& key);

 private:
  bool Load(std::vector<std::string>& lines) const;
  bool Store(const std::vector<std::string>& lines);
  // Index range [begin, end) of the section's body lines, begin = header index + 1.
  static bool FindSection(const std::vector<std::string>& lines, const std::string& section,
                          size_t& header, size_t& end);
  static bool FindKey(const std::vector<std::string>& lines, size_t begin, size_t end,
                      const std::string& key, size_t& at, std::string* value);

  std::string path_;
  unsigned create_mode_;
  bool batching_ = false;
  bool dirty_ = false;
  mutable bool loaded_ = false;
  mutable std::vector<std::string> batch_;
};

// Strict decimal (or "$"/"0x" hexadecimal) integer; false when the text is not one.
bool TryStrToInt(const std::string& text, int& value);
std::string Trim(const std::string& s);

}  // namespace quill
