// quillpost-tool users list [--json] | add ... | remove ADDRESS
// Sets up mail accounts in "e-mail.usr" by script.
#include <cstdio>
#include <string>

#include "config/inifile.h"
#include "config/paths.h"
#include "config/settingskeys.h"
#include "config/users.h"
#include "platform/files.h"
#include "tool/tool.h"

namespace {

using namespace quill;

// The default status is 1, and usage errors pass 2.
int Fail(const std::string& text, int status = 1) {
  tool::PrintError(text);
  return status;
}

int List(const tool::Context& ctx, bool json) {
  const std::vector<TUser> users = Loadusers(ctx.data_dir);
  // JsonString gives UTF-8 already: JSON goes out unconverted.
  if (json) std::fputs("[", stdout);
  for (size_t i = 0; i < users.size(); ++i) {
    const TUser& u = users[i];
    if (json) {
      const std::string item = std::string(i ? ",\n" : "\n") + "{\"address\":" + tool::JsonString(u.Mailadresse) +
                  ",\"name\":" + tool::JsonString(u.Name) + ",\"pop3\":" + tool::JsonString(u.Popserver) +
                  ",\"smtp\":" + tool::JsonString(u.Smtpserver) + ",\"user\":" +
                  tool::JsonString(u.Benutzername) + ",\"secure\":" + (u.Secure ? "true" : "false") +
                  ",\"delete_after_fetch\":" + (u.Antwortloeschen ? "true" : "false") + "}";
      std::fputs(item.c_str(), stdout);
    } else {
      // Passwords are never printed.
      tool::PrintLine(u.Mailadresse + "\t" + u.Name + "\t" + u.Popserver + "\t" + u.Smtpserver + "\t" +
                      u.Benutzername + "\t" + (u.Secure ? "secure" : "plain") +
                      (u.Antwortloeschen ? "\tdelete-after-fetch" : ""));
    }
  }
  if (json) std::fputs("\n]\n", stdout);
  return 0;
}

int Add(const tool::Context& ctx, std::vector<std::string>& args) {
  std::string address, name, pop3, smtp, user, pass;
  // The bitwise & makes every TakeOption run even after one has failed, so all five options are
  // removed from args and the leftover check sees only unknown arguments. have is true only when
  // all five were given; --name is optional.
  const bool have = tool::TakeOption(args, "--address", address) & tool::TakeOption(args, "--pop3", pop3) &
                    tool::TakeOption(args, "--smtp", smtp) & tool::TakeOption(args, "--user", user) &
                    tool::TakeOption(args, "--pass", pass);
  tool::TakeOption(args, "--name", name);
  const bool secure = tool::TakeFlag(args, "--secure");
  const bool remove_after = tool::TakeFlag(args, "--delete-after-fetch");
  if (!have || !args.empty())
    return Fail("usage: users add --address A --name N --pop3 HOST[:PORT] --smtp HOST[:PORT] "
                "--user U --pass P [--secure] [--delete-after-fetch]", 2);
  TUser u;
  u.Mailadresse = tool::Arg(address);
  u.Name = tool::Arg(name);
  u.Popserver = tool::Arg(pop3);
  u.Smtpserver = tool::Arg(smtp);
  u.Benutzername = tool::Arg(user);
  u.Passwort = tool::Arg(pass);
  u.Secure = secure;
  u.Antwortloeschen = remove_after;
  // The address book, card file and attachment directory get fixed defaults, the last one under
  // the data directory.
  u.Adressbuch = "adr.bok";
  u.Visitenkarte = "visit.crd";
  u.Attachmentdir = ctx.data_dir + "Attachments";
  // The arguments are checked before any file is touched. The address must contain '@', five
  // fields may hold at most 40 characters and the name at most 80. A failure here is a usage error
  // with status 2.
  if (u.Mailadresse.find('@') == std::string::npos) return Fail("not a mail address: " + u.Mailadresse, 2);
  for (const auto* field : {&u.Mailadresse, &u.Popserver, &u.Smtpserver, &u.Benutzername, &u.Passwort})
    if (field->size() > 40) return Fail("too long (at most 40 characters): " + *field, 2);
  if (u.Name.size() > 80) return Fail("name too long (at most 80 characters)", 2);

  // The data directory is created before the users are loaded, so a first account can be saved
  // into a new directory.
  ForceDirectories(ctx.data_dir);
  std::vector<TUser> users = Loadusers(ctx.data_dir);
  // A duplicate address or a full user file is refused with status 1 before anything is written.
  if (Finduser(users, u.Mailadresse) >= 0) return Fail("user exists: " + u.Mailadresse);
  if (users.size() >= kMaxUsers) return Fail("the user file already holds 100 users");
  ForceDirectories(u.Attachmentdir);
  users.push_back(u);
  std::string kept;
  if (!Saveusers(ctx.data_dir, users, &kept)) return Fail("cannot write " + ctx.data_dir + kUserFile);
  // Whatever Saveusers reports in kept is shown as a warning, but the add still succeeds.
  if (!kept.empty()) tool::PrintError(Damageduserfilewarning(ctx.data_dir, kept));
  // With no active user yet, the first account set up becomes it.
  const std::string settings = ctx.data_dir + kProgramName + ".ini";
  TIniFile ini(settings, 0600);
  // The account becomes the active user only when the settings hold no mail address yet;
  // afterwards the settings file is set to mode 0600.
  if (ini.ReadString(keys::kEinstellungen, keys::kMailadresse, "").empty()) {
    Writeactiveuser(ini, u);
    SetFileMode(settings, 0600);
  }
  tool::PrintLine("added " + u.Mailadresse);
  return 0;
}

int Remove(const tool::Context& ctx, std::vector<std::string>& args) {
  // Takes exactly one address. It must match an existing user, whose entry is erased before the
  // list is saved again.
  if (args.size() != 1) return Fail("usage: users remove ADDRESS", 2);
  std::vector<TUser> users = Loadusers(ctx.data_dir);
  const int i = Finduser(users, tool::Arg(args[0]));
  if (i < 0) return Fail("no such user: " + tool::Arg(args[0]));
  users.erase(users.begin() + i);
  std::string kept;
  if (!Saveusers(ctx.data_dir, users, &kept)) return Fail("cannot write " + ctx.data_dir + kUserFile);
  if (!kept.empty()) tool::PrintError(Damageduserfilewarning(ctx.data_dir, kept));
  tool::PrintLine("removed " + tool::Arg(args[0]));
  return 0;
}

}  // namespace

int ToolCommand_users(quill::tool::Context& ctx) {
  std::vector<std::string> args = ctx.args;
  // The first argument is the subcommand and is removed before the rest is passed on.
  if (args.empty()) return Fail("usage: users list [--json] | add ... | remove ADDRESS", 2);
  const std::string cmd = args[0];
  args.erase(args.begin());
  if (cmd == "list") {
    // --json is accepted only by list, and list allows no other argument.
    const bool json = quill::tool::TakeFlag(args, "--json");
    if (!args.empty()) return Fail("usage: users list [--json]", 2);
    return List(ctx, json);
  }
  if (cmd == "add") return Add(ctx, args);
  if (cmd == "remove") return Remove(ctx, args);
  return Fail("unknown users command: " + cmd, 2);
}
