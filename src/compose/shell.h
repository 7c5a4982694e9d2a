#pragma once
// Opening files, programs and addresses with the desktop.
#include <string>

namespace quill::compose {

// Result codes in the manner the callers test them: 32 and above is success.
inline constexpr int kShellOk = 42;
inline constexpr int kShellFileNotFound = 2;
inline constexpr int kShellNoAssociation = 31;

// Show modes a caller may pass; the desktop decides how windows appear, so
// the value is accepted and not acted upon.
inline constexpr int kShowNormal = 1;

// Opens `file` (program text): without parameters, a web or "mailto:"
// address or a local file is handed to the desktop's handler (xdg-open) and
// never run itself;
// with parameters, `file` is a program started with `parameters` as its one
// argument, in `directory` when that is not empty. No shell is involved, so
// quotes and blanks in the texts reach the program as they are. Returns
// kShellOk, kShellFileNotFound (no such file or program) or
// kShellNoAssociation (the desktop found nothing to open it with).
int Openwithshell(const std::string& file, const std::string& parameters,
                  const std::string& directory, int showmode = kShowNormal);

}  // namespace quill::compose
