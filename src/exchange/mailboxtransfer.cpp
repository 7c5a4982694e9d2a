#include "exchange/mailboxtransfer.h"

#include <ctime>

#include "compose/mailroutines.h"
#include "exchange/filter.h"
#include "platform/files.h"

namespace quill {

using namespace quill::compose;

namespace {

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// "dd.mm.yyyy hh:mm[:ss]" as a local date-time; 0 when it is none.
TDateTime Datevalue(const std::string& t) {
  int d, m, y, h, mi, sec = 0;
  if (std::sscanf(t.c_str(), "%2d.%2d.%4d %2d:%2d:%2d", &d, &m, &y, &h, &mi, &sec) < 5) return 0;
  return EncodeDateTime(y, m, d, h, mi, sec);
}

// mboxrd: a line of any number of ">" followed by "From " gets one more ">".
bool IsFromLine(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.compare(i, 5, "From ") == 0;
}

// Selects and reads message n of mailbox `number`; false when it cannot be read.
bool ReadStored(Tnmailbox& store, int number, int n) {
  try {
    store.SetCurrentmailboxnumber(number);
    store.SetMsg_Number(n);
    store.Readmessage();
    return true;
  } catch (const EInOutError&) {
    return false;
  }
}

}  // namespace

std::string Exportmailboxtext(Tnmailbox& store, int number) {
  std::string out;
  store.SetCurrentmailboxnumber(number);
  const int count = store.Currentmailboxmessages();
  for (int n = 1; n <= count; ++n) {
    if (!ReadStored(store, number, n)) continue;
    out += "to: " + store.Msg_To + "\r\n";
    out += "From: " + store.Msg_From + "\r\n";
    out += "Date: " + store.Msg_Date + "\r\n";
    out += "Subject: " + store.Msg_Subject + "\r\n\r\n";
    for (const auto& l : store.Msg_Text) out += l + "\r\n";
    out += ".\r\n";
  }
  return out;
}

int Importmailboxtext(Tnmailbox& store, int number, const std::string& data) {
  store.SetCurrentmailboxnumber(number);
  store.Msg_Text.clear();
  int appended = 0;
  for (const std::string& line : Splittextlines(data)) {
    const std::string low = AsciiLower(line.substr(0, 9));
    if (low == "subject: ")
      store.Msg_Subject = line.substr(9, 2000);
    else if (StartsWith(low, "date: "))
      store.Msg_Date = line.substr(6);
    else if (StartsWith(low, "from: "))
      store.Msg_From = line.substr(6);
    else if (StartsWith(low, "to: "))
      store.Msg_To = line.substr(4);
    store.Msg_Text.push_back(line);
    if (line == ".") {
      store.Appendmessage();
      ++appended;
      store.Msg_Text.clear();
    }
  }
  return appended;
}

std::string Storedmessagesource(Tnmailbox& store) {
  TMailMessage msg;
  const TAddress from = Splitaddress(store.Msg_From);
  msg.SetFrom(from.Name, from.Address);
  for (const std::string& one : Splittextlines(ReplaceAllText(store.Msg_To, ",", "\r\n"))) {
    if (TrimBlanks(one).empty()) continue;
    const TAddress to = Splitaddress(one);
    msg.ToList.Add(to.Name, to.Address);
  }
  msg.SetSubject(store.Msg_Subject);
  if (TDateTime d = Datevalue(store.Msg_Date)) msg.SetDate(d);
  std::vector<std::string> body;
  std::vector<std::string> files;
  size_t i = 0;
  for (; i < store.Msg_Text.size() && StartsWith(store.Msg_Text[i], "Y-Attachment="); ++i)
    files.push_back(store.Msg_Text[i].substr(13));
  body.assign(store.Msg_Text.begin() + static_cast<long>(i), store.Msg_Text.end());
  msg.Charset = "windows-1252";
  msg.SetPlainText(Jointextlines(body));
  for (const auto& f : files)
    if (FileExists(f)) msg.AttachFile(f, MimeTypeOfFile(f), false);
  msg.MakeConsistent();
  return msg.SourceText();
}

int Exportmbox(Tnmailbox& store, int number, std::string& out) {
  store.SetCurrentmailboxnumber(number);
  const int count = store.Currentmailboxmessages();
  int written = 0;
  for (int n = 1; n <= count; ++n) {
    if (!ReadStored(store, number, n)) continue;
    const std::string source = Storedmessagesource(store);
    std::string sender = Splitaddress(store.Msg_From).Address;
    if (sender.empty() || sender.find(' ') != std::string::npos) sender = "MAILER-DAEMON";
    std::time_t when = std::time(nullptr);
    if (TDateTime d = Datevalue(store.Msg_Date)) {
      int y, mo, dd, h, mi, s;
      DecodeDateTime(d, y, mo, dd, h, mi, s);
      std::tm tm{};
      tm.tm_year = y - 1900;
      tm.tm_mon = mo - 1;
      tm.tm_mday = dd;
      tm.tm_hour = h;
      tm.tm_min = mi;
      tm.tm_sec = s;
      tm.tm_isdst = -1;
      when = std::mktime(&tm);
    }
    char stamp[64];
    std::tm utc{};
    gmtime_r(&when, &utc);
    std::strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &utc);
    out += "From " + sender + " " + stamp + "\n";
    for (const std::string& line : Splittextlines(source)) {
      if (IsFromLine(line)) out += ">";
      out += line;
      out += "\n";
    }
    out += "\n";
    ++written;
  }
  return written;
}

int Importmbox(Tnmailbox& store, int number, const std::string& data, const TStoreAccount& account,
               const std::string& now) {
  int appended = 0;
  std::string message;
  bool in_message = false;
  bool previous_blank = true;
  auto flush = [&]() {
    if (!in_message) return;
    // The blank line that separates messages belongs to the format, not the message.
    if (message.size() >= 2 && message.compare(message.size() - 2, 2, "\r\n") == 0) message.resize(message.size() - 2);
    TMailMessage msg;
    msg.ParseText(message, true);
    TStoredRecord r = Mail_Ablegen(msg, account, RandomUidl(), now);
    if (Mail_Einsortieren(store, number, r)) ++appended;
    message.clear();
  };
  for (const std::string& line : Splittextlines(data)) {
    if (StartsWith(line, "From ") && previous_blank) {
      flush();
      in_message = true;
      previous_blank = false;
      continue;
    }
    previous_blank = line.empty();
    if (!in_message) continue;
    if (IsFromLine(line) && line[0] == '>')
      message += line.substr(1);
    else
      message += line;
    message += "\r\n";
  }
  flush();
  return appended;
}

}  // namespace quill
