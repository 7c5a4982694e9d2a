// quillpost-tool addresses: the active user's address book.
#include <algorithm>

#include "addresses/addressbook.h"
#include "config/inifile.h"
#include "config/users.h"
#include "platform/files.h"
#include "tool/tool.h"

using namespace quill;
using namespace quill::tool;

// Exits with 2 for a wrong call, 1 when the address book or an import file cannot be read or
// written, and 0 otherwise. The book's path is the data directory plus the active user's own book
// name, or kDefaultAddressbook when that name is empty.
int ToolCommand_addresses(Context& ctx) {
  auto& a = ctx.args;
  const std::string usage = "Aufruf: addresses list | add TEXT | import FILE | normalize";
  if (a.empty()) {
    PrintError(usage);
    return 2;
  }
  const std::string cmd = a[0];
  const TUser user = Readactiveuser(TIniFile(ctx.data_dir + "quillpost.ini"), ctx.data_dir);
  const std::string book = ctx.data_dir + (user.Adressbuch.empty() ? std::string(kDefaultAddressbook) : user.Adressbuch);
  std::vector<std::string> entries;
  const bool readable = Loadaddressbook(book, entries);
  // A book that cannot be loaded only stops the command when the file exists. A missing book
  // counts as empty, so add, import and normalize can create it.
  if (!readable && FileExists(book)) {
    PrintError("Das Adressbuch " + book + " kann nicht gelesen werden.");
    return 1;
  }
  if (cmd == "list" && a.size() == 1) {
    Sortaddressbook(entries);
    for (const auto& e : entries) PrintLine(e);
    return 0;
  }
  if (cmd == "add" && a.size() == 2) {
    bool saved = true;
    // Addifabsent works from the book's path, not from the entries loaded above. Its true result
    // means the entry was already there, and then the saved flag is not looked at.
    const std::string entry = Arg(a[1]);
    if (Addifabsent(book, entry, &saved)) {
      PrintLine(entry + " ist schon im Adressbuch.");
      return 0;
    }
    if (!saved) {
      PrintError("Das Adressbuch " + book + " kann nicht geschrieben werden.");
      return 1;
    }
    return 0;
  }
  if (cmd == "import" && a.size() == 2) {
    std::string data;
    if (!ReadWholeFile(Arg(a[1]), data)) {
      PrintError("Die Datei " + Arg(a[1]) + " kann nicht gelesen werden.");
      return 1;
    }
    const int added = Mergeaddresses(entries, Readaddresslist(data));
    // A count of 0 leaves the file as it is. The count is printed in either case.
    if (added > 0 && !Saveaddressbook(book, entries)) {
      PrintError("Das Adressbuch " + book + " kann nicht geschrieben werden.");
      return 1;
    }
    PrintLine(std::to_string(added));
    return 0;
  }
  if (cmd == "normalize" && a.size() == 1) {
    Normalizeaddressbook(entries);
    // Normalize always rewrites the book, even when nothing changed.
    if (!Saveaddressbook(book, entries)) {
      PrintError("Das Adressbuch " + book + " kann nicht geschrieben werden.");
      return 1;
    }
    return 0;
  }
  // A known command with the wrong number of words, such as "list x", also ends up here.
  PrintError(usage);
  return 2;
}
