#pragma once
// The saved mail file: one composed mail as CR LF text lines, key lines
// first, then the body. Written by the compose window's save command; read
// when such a file is opened again and for prepared, standard and receipt
// answers.
//
//   from_name:<sender text>
//   to_name:<To field>
//   cc:list / <one entry per line> / ..
//   bcc:list / ... / ..
//   subject:<subject>
//   attachment:list / <one path per line> / ..
//   <body lines>
//
// Keys are matched without regard to case, up to the first colon of the line.
// When read, "from_mail:" turns the sender text into
// Formataddress(sender text, value), "to_mail:" is ignored, and a list key
// with a value other than "list" (blanks around it and letter case do not
// count) holds that single value. Key lines are read only before the body
// starts: once a line is not a key line, every later line is body text, so a
// body line such as "cc: Vertrieb" survives a save and load, and stays in an
// answer queued from the file.
#include <string>
#include <string_view>

#include "compose/mailroutines.h"

namespace quill::compose {

struct TSavedmail {
  std::string Sender;   // "from_name:"
  std::string To;       // "to_name:"
  TLines Cc;            // "cc:"
  TLines Bcc;           // "bcc:"
  std::string Subject;  // "subject:"
  TLines Attachments;   // "attachment:"
  TLines Body;
};

// The file's text (every line ends with CR LF).
std::string Writesavedmail(const TSavedmail& mail);
// Reads a file's text; lines may end with CR LF, LF or CR.
TSavedmail Readsavedmail(std::string_view text);

// The whole file, written atomically; false when it cannot be written.
bool Savesavedmailfile(const std::string& path, const TSavedmail& mail);
// False when the file cannot be read (mail is left unchanged then).
bool Loadsavedmailfile(const std::string& path, TSavedmail& mail);

}  // namespace quill::compose
