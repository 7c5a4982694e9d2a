// quillpost-tool mailbox NAME list|append|flag|delete|copy|move|compact|empty
#include <cstdio>
#include <string>

#include "config/inifile.h"
#include "config/settingskeys.h"
#include "compose/mailroutines.h"
#include "exchange/mailboxtransfer.h"
#include "message/mailmessage.h"
#include "platform/files.h"
#include "store/nmailbox.h"
#include "tool/tool.h"

namespace {

using namespace quill;

int Fail(const std::string& text) {
  tool::PrintError(text);
  return 1;
}

bool Number(const std::string& s, int& n) {
  try {
    size_t used = 0;
    n = std::stoi(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

// Selects message n of the current mailbox; false when it does not exist.
bool Select(Tnmailbox& box, int n) {
  if (n < 1 || n > box.Currentmailboxmessages()) return false;
  box.SetMsg_Number(n);
  return true;
}

int List(Tnmailbox& box, bool json) {
  std::vector<TIndexRecord> recs = box.Readsummaries(box.Currentmailboxname());
  if (json) std::fputs("[", stdout);
  for (size_t i = 0; i < recs.size(); ++i) {
    const TIndexRecord& r = recs[i];
    std::string flag(1, r.Flag);
    if (json) {
      std::printf("%s\n{\"number\":%zu,\"flag\":%s,\"size\":%d,\"date\":%s,\"from\":%s,\"subject\":%s}",
                  i ? "," : "", i + 1, tool::JsonString(flag).c_str(), r.Size,
                  tool::JsonString(r.Date).c_str(), tool::JsonString(r.From).c_str(),
                  tool::JsonString(r.Subject).c_str());
    } else {
      tool::PrintLine(std::to_string(i + 1) + "\t" + flag + "\t" + std::to_string(r.Size) + "\t" + r.Date +
                      "\t" + r.From + "\t" + r.Subject);
    }
  }
  if (json) std::fputs("\n]\n", stdout);
  return 0;
}

int Append(Tnmailbox& box, const std::string& file) {
  std::string data;
  if (!ReadWholeFile(file, data)) return Fail("Datei " + file + " kann nicht gelesen werden.");
  TMailMessage msg;
  msg.ParseText(data, true);
  box.Msg_Text = compose::Splittextlines(data);
  if (box.Msg_Text.empty()) return Fail("Die Datei " + file + " ist leer.");
  box.Msg_From = msg.FromName().empty() ? msg.FromAddress() : msg.FromName();
  box.Msg_To = msg.ToList.AddressesText();
  box.Msg_Subject = msg.Subject();
  box.Msg_Date = FormatDateText(msg.Date());
  box.Msg_UIDL.clear();
  box.Msg_Flag = 'U';
  box.Msg_Part = 0;
  box.Msg_Attachstart = 0;
  box.Msg_Attachend = 0;
  box.Msg_chiffre = false;
  box.Msg_wantsreply = false;
  box.Appendmessage();
  tool::PrintLine(std::to_string(box.Currentmailboxmessages()));
  return 0;
}

}  // namespace

int ToolCommand_mailbox(quill::tool::Context& ctx) {
  auto& a = ctx.args;
  bool json = tool::TakeFlag(a, "--json");
  if (a.size() < 2) return Fail("Aufruf: mailbox NAME list|append FILE|flag N LETTER|delete N|copy N ZIEL|move N ZIEL|compact|empty|export-mbox FILE|import-mbox FILE");
  const std::string name = tool::Arg(a[0]);
  const std::string op = a[1];
  try {
    Tnmailbox box;
    box.LoadMailboxlist(ctx.data_dir);
    box.SetMailboxdirectory(ctx.data_dir);
    int number = box.Mailboxnumberof(name);
    if (number == 0) return Fail("Postfach " + name + " gibt es nicht.");
    box.SetCurrentmailboxnumber(number);
    int n = 0;
    if (op == "list") return List(box, json);
    if (op == "append" && a.size() == 3) return Append(box, tool::Arg(a[2]));
    if (op == "export-mbox" && a.size() == 3) {
      std::string out;
      int n = Exportmbox(box, number, out);
      if (!WriteFileAtomic(tool::Arg(a[2]), out)) return Fail("Datei " + tool::Arg(a[2]) + " kann nicht geschrieben werden.");
      tool::PrintLine(std::to_string(n));
      return 0;
    }
    if (op == "import-mbox" && a.size() == 3) {
      std::string data;
      if (!ReadWholeFile(tool::Arg(a[2]), data)) return Fail("Datei " + tool::Arg(a[2]) + " kann nicht gelesen werden.");
      // Imported mail is stored for the active user, as fetched mail is.
      TIniFile ini(ctx.data_dir + "quillpost.ini");
      TStoreAccount acc;
      acc.Name = ini.ReadString(keys::kEinstellungen, keys::kName, "");
      acc.Address = ini.ReadString(keys::kEinstellungen, keys::kMailadresse, "");
      acc.Attachmentdir = IncludeTrailingSlash(ini.ReadString(keys::kEinstellungen, keys::kAttachmentDir, ctx.data_dir));
      tool::PrintLine(std::to_string(Importmbox(box, number, data, acc, FormatDateText(NowDateTime()) + ":00")));
      return 0;
    }
    if (op == "compact" && a.size() == 2) {
      box.Compactmailbox();
      return 0;
    }
    if (op == "empty" && a.size() == 2) {
      box.Emptymailbox(number);
      return 0;
    }
    if (a.size() < 3 || !Number(a[2], n)) return Fail("Nachrichtennummer fehlt.");
    if (!Select(box, n)) return Fail("Nachricht " + a[2] + " gibt es nicht.");
    if (op == "flag" && a.size() == 4 && a[3].size() == 1) {
      box.Setmessageflag(a[3][0]);
      return 0;
    }
    if (op == "delete" && a.size() == 3) {
      box.Deletemessage();
      return 0;
    }
    if ((op == "copy" || op == "move") && a.size() == 4) {
      std::string target = tool::Arg(a[3]);
      int t = box.Mailboxnumberof(target);
      if (t == 0) return Fail("Postfach " + target + " gibt es nicht.");
      box.Copymessage(box.Mailboxname(t), op == "move");
      return 0;
    }
    return Fail("Unbekannter Aufruf von mailbox.");
  } catch (const EInOutError& e) {
    return Fail(e.what());
  }
}
