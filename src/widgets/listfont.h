#pragma once
// The font of the program's text fields and lists (compose editors, filter
// lists, text windows): one process-wide name and size, read from the
// settings file at start-up and written back when the program ends.
#include <QFont>
#include <string>

namespace quill {

struct TListfont {
  std::string Name = "Courier New";  // program text
  int Size = 10;                     // points
};

// The process-wide value.
TListfont& Listfont();

// Reads "Listenfelderfont" and "Listenfelderfontgroesse" of section
// "Sondereinstellungen" (defaults "Courier New" and 10).
void Loadlistfont(const std::string& settingsfile);
// Writes both keys; false when the settings file cannot be written.
bool Savelistfont(const std::string& settingsfile);

// The list font as a QFont (a size below 1 counts as the default 10).
QFont Listqfont();

}  // namespace quill
