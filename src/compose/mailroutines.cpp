/*
 * Mail text routines used by the compose code: splitting address lists and single addresses, reply
 * subjects, placeholders, quoting a reply with the business card, file names and directories, and
 * CR LF lines. Case-insensitive matching goes through Lower, which maps each Windows-1252 byte to
 * one byte, so a lowered copy keeps the original's offsets. Quotereply runs the others in order:
 * it wraps and quotes the body, puts the header line on top and appends the card through
 * Appendbusinesscard and Ensurebusinesscard. Only then does it mark the mail answered and open the
 * reply through TReplyServices.
 */
#include "compose/mailroutines.h"

#include "store/storedtext.h"

#include <algorithm>
#include <cstdio>

#include "compose/product.h"
#include "message/codecs.h"
#include "platform/files.h"

namespace quill::compose {

namespace {

// Lower case of one Windows-1252 byte (ASCII, the accented capitals and the
// three capitals in the 0x80 row).
unsigned char Lowerbyte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // 0xD7, the "&times;" byte of the entity table, stays as it is; every other byte from 0xC0 to
  // 0xDE moves 32 up.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

std::string Lower(std::string_view text) {
  std::string out(text);
  // Byte for byte, so the result has the input's length.
  for (char& c : out) c = static_cast<char>(Lowerbyte(static_cast<unsigned char>(c)));
  return out;
}

bool Isblank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// ---- Addresses ----

std::vector<std::string> Splitaddresslist(std::string_view text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  int angle = 0, paren = 0;
  auto push = [&]() {
    size_t a = cur.find_first_not_of(" \t\r\n");
    if (a != std::string::npos) out.push_back(cur.substr(a, cur.find_last_not_of(" \t\r\n") - a + 1));
    cur.clear();
  };
  for (char c : text) {
    if (c == '"' ) quoted = !quoted;
    else if (!quoted && c == '<') ++angle;
    else if (!quoted && c == '>' && angle > 0) --angle;
    else if (!quoted && c == '(') ++paren;
    else if (!quoted && c == ')' && paren > 0) --paren;
    else if (!quoted && angle == 0 && paren == 0 && (c == ',' || c == ';')) {
      push();
      continue;
    }
    cur.push_back(c);
  }
  push();
  return out;
}

TAddress Splitaddress(std::string_view text) {
  // Text before any quote, parenthesis or "<" is undecided. It becomes the name when "<" follows,
  // and the address when a quote or parenthesis follows or nothing does.
  enum class State { Undecided, Name, Address };
  State state = State::Undecided;
  bool quoting = false;
  char closing = 0;
  std::string name, address, undecided;
  for (char c : text) {
    if (!quoting && (c == '"' || c == '(')) {
      quoting = true;
      closing = c == '"' ? '"' : ')';
      if (state == State::Undecided) address = undecided;
      state = State::Name;
      continue;
    }
    if (quoting && c == closing) {
      quoting = false;
      state = State::Address;
      continue;
    }
    if (!quoting && c == '<') {
      if (state == State::Undecided) name = undecided;
      state = State::Address;
      continue;
    }
    if (!quoting && c == '>') {
      // Text after ">" goes to the name.
      state = State::Name;
      continue;
    }
    switch (state) {
      case State::Name: name.push_back(c); break;
      case State::Address: address.push_back(c); break;
      case State::Undecided: undecided.push_back(c); break;
    }
  }
  if (state == State::Undecided) address = undecided;
  TAddress result{DecodeHeaderWords(TrimBlanks(name)), TrimBlanks(address)};
  if (result.Name.find('@') != std::string::npos) std::swap(result.Name, result.Address);
  return result;
}

bool Checkaddress(std::string_view text, TMailDialogs& dialogs) {
  // An empty field counts as valid. Otherwise any text holding both an "@" and a "." anywhere
  // passes, such as "a.b@c".
  if (text.empty()) return true;
  if (text.find('@') != std::string_view::npos && text.find('.') != std::string_view::npos)
    return true;
  dialogs.Error("Eine Mailadresse hat die Form \"user@example.com\" !");
  return false;
}

// ---- Subjects and placeholders ----

std::string Replysubject(std::string_view subject, std::string_view date) {
  std::string s(subject);
  for (;;) {
    // Each round cuts up to the first colon: "Fwd: AW: Hallo" loses "Fwd:", then " AW:", and the
    // result is "Re:Hallo".
    std::string lower = Lower(s);
    if (lower.find("re:") == std::string::npos && lower.find("fwd:") == std::string::npos &&
        lower.find("aw:") == std::string::npos)
      break;
    // Each of the prefixes holds a colon, so every round removes something.
    s.erase(0, s.find(':') + 1);
  }
  size_t start = 0;
  while (start < s.size() && Isblank(s[start])) ++start;
  s.erase(0, start);
  // No blank follows "Re:". A subject made only of prefixes and blanks gives the date text
  // instead.
  if (!s.empty()) return "Re:" + s;
  return "Ihre Mail vom " + std::string(date);
}

std::string Replacetext(std::string_view line, std::string_view pattern, std::string_view value) {
  // A line shorter than the pattern cannot hold it and is returned unchanged.
  if (pattern.empty() || line.size() < pattern.size()) return std::string(line);
  const std::string lowerline = Lower(line);
  const std::string lowerpattern = Lower(pattern);
  std::string out;
  size_t from = 0;
  for (;;) {
    // Matches are found in the lowered copies but copied from the original, which works because
    // lowering keeps every offset. The value is inserted as given and not searched again.
    size_t at = lowerline.find(lowerpattern, from);
    if (at == std::string::npos) break;
    out.append(line.substr(from, at - from));
    out.append(value);
    from = at + pattern.size();
  }
  out.append(line.substr(from));
  return out;
}

std::string Datetext(std::time_t moment) {
  std::tm tm{};
  // Local time as zero-padded day.month.year hour:minute, the same form as TModuleContext::Now.
  localtime_r(&moment, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min);
  return buf;
}

void Expandplaceholders(TLines& lines, std::string& datevalue, std::string_view subject,
                        std::string_view recipientname, std::string_view recipientaddress,
                        std::string_view sendername, std::string_view senderaddress,
                        std::string_view now) {
  // datevalue is filled from now only when empty, so "%v%" keeps an earlier date while "%d%"
  // always gives now.
  if (datevalue.empty()) datevalue = std::string(now);
  for (std::string& line : lines) {
    // The replacements run in this order over the line. "%n%" leaves CR LF inside the line for the
    // caller to split.
    std::string l = Replacetext(line, "%n%", "\r\n");
    l = Replacetext(l, "%d%", now);
    l = Replacetext(l, "%en%", recipientname);
    l = Replacetext(l, "%ea%", recipientaddress);
    l = Replacetext(l, "%sa%", senderaddress);
    l = Replacetext(l, "%sn%", sendername);
    l = Replacetext(l, "%b%", subject);
    l = Replacetext(l, "%v%", datevalue);
    l = Replacetext(l, "%mm%", product::kVersiontext);
    l = Replacetext(l, "%mw%", product::kHomepage);
    line = std::move(l);
  }
}

void Expandplaceholders(TLines& lines, std::string& datevalue, std::string_view subject,
                        std::string_view recipientname, std::string_view recipientaddress,
                        std::string_view sendername, std::string_view senderaddress) {
  // Uses the current time as now.
  Expandplaceholders(lines, datevalue, subject, recipientname, recipientaddress, sendername,
                     senderaddress, Datetext(std::time(nullptr)));
}

// ---- Replies and the business card ----

TLines Defaultbusinesscard() {
  // "-- " with its trailing blank is the usual signature separator line.
  return {"-- ", product::kCardversionline, "Freeware downloadable from", product::kHomepage};
}

bool Ensurebusinesscard(TMailEnvironment& env) {
  // Passing the settings directory twice only adds the trailing "/" or falls back to the same
  // path.
  const std::string dir = Normalisedirectory(env.Settingsdirectory(), env.Settingsdirectory());
  if (FileExists(dir + env.Visitenkarte())) return true;
  const std::string card = "visit.crd";
  // The card name is switched to the default before the check, so it stays switched even when the
  // write below fails.
  env.SetVisitenkarte(card);
  // A default card that is already there may have been edited, possibly
  // as another user's card: it is used as it is, not overwritten.
  if (FileExists(dir + card)) return true;
  env.Information(
      "Sie sollten eine pers\xF6nliche Visitenkarte unter \"Einstellungen\" anlegen !\r\n"
      "Standard Visitenkarte " + card + " wurde angelegt.");
  // False only when the default card cannot be written.
  if (!WriteFileAtomic(dir + card, Jointextlines(Defaultbusinesscard()))) {
    env.Error("Schwerwiegender Fehler : Visitenkarte\r\n" + dir + card +
              " kann nicht angelegt werden !");
    return false;
  }
  return true;
}

bool Appendbusinesscard(TLines& lines, TMailEnvironment& env) {
  // Its result is not needed here: a card that is still missing shows up as the read error below.
  Ensurebusinesscard(env);
  const std::string path =
      Normalisedirectory(env.Settingsdirectory(), env.Settingsdirectory()) + env.Visitenkarte();
  std::string data;
  if (!ReadWholeFile(path, data)) {
    env.Error("Die Visitenkarte " + path + " kann nicht gelesen werden.");
    return false;
  }
  // An empty line separates the body from the card.
  lines.emplace_back();
  for (std::string& l : Splittextlines(data)) lines.push_back(std::move(l));
  return true;
}

bool Quotereply(TLines& lines, std::string_view subject, std::string_view from,
                std::string_view to, std::string_view date, TMailEnvironment& env,
                TReplyServices& services) {
  lines = Bodylines(lines);

  // A tiny line width still leaves room for one character per line.
  Wrapatblanks(lines, std::max(1, env.Zeilenbreite() - 2));
  // Lines are wrapped 2 characters short to leave room for "> ". A line already starting with ">"
  // gets only ">", so "> x" becomes ">> x", and empty lines stay unquoted.
  for (std::string& l : lines) {
    if (l.empty()) continue;
    l.insert(0, l[0] == '>' ? ">" : "> ");
  }

  const std::string newsubject = Replysubject(subject, date);
  const TAddress sender = Splitaddress(from);
  const TAddress recipient = Splitaddress(to);
  std::string header;
  if (!sender.Name.empty())
    header = sender.Name + " <" + sender.Address + "> schrieb am " + std::string(date) + ":";
  else
    header = sender.Address + " schrieb am " + std::string(date) + " :";
  lines.insert(lines.begin(), header);

  // A card that cannot be read stops the reply before the mail is marked answered.
  if (!Appendbusinesscard(lines, env)) return false;

  TReplySetup setup;
  setup.Caption = std::string(from) + " : " + newsubject;
  setup.Subject = newsubject;
  setup.To = Formataddress(sender.Name, sender.Address);
  // A mail that reached us without a usable To (a blind copy) is answered
  // from the own address rather than with an empty sender.
  if (env.Dontchangeadr() && !recipient.Address.empty())
    setup.Sender = Formataddress(recipient.Name, recipient.Address);
  else
    setup.Sender = env.Ownname() + " <" + env.Ownaddress() + ">";
  setup.Datevalue = std::string(date);
  setup.Body = lines;
  // The mail is marked answered before the reply window opens.
  services.Markanswered();
  services.Openreply(setup);
  return true;
}

// ---- Files ----

std::string Safefilename(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // "Re: Bericht 1.5?" gives "Re- Bericht 1-5". Bytes from 128 up are kept.
  for (char c : text) {
    switch (c) {
      case '"': case '/': case '\\': case '?': case '*': case '<': case '>': case '|':
        break;
      case '.': case ':':
        out.push_back('-');
        break;
      default:
        // Control characters (a NUL or a line break from a decoded subject)
        // would cut or garble the file name.
        if (static_cast<unsigned char>(c) >= 32) out.push_back(c);
    }
  }
  return out;
}

std::string Normalisedirectory(std::string_view path, std::string_view settingsdirectory) {
  std::string p(path);
  // A missing or nonexistent path falls back to the settings directory. The result always ends in
  // "/", and two empty inputs give "/".
  if (p.empty() || !DirectoryExists(p)) p = std::string(settingsdirectory);
  if (p.empty() || p.back() != '/') p.push_back('/');
  return p;
}

bool Sameextension(std::string_view ext1, std::string_view ext2) {
  // Two empty extensions match; one empty one does not.
  if (ext1.empty() && ext2.empty()) return true;
  if (ext1.empty() || ext2.empty()) return false;
  std::string a = Lower(ext1), b = Lower(ext2);
  if (a[0] != '.') a.insert(0, ".");
  if (b[0] != '.') b.insert(0, ".");
  // After adding a missing dot and lowering, only the shorter length is compared, so "htm" and
  // ".HTML" match.
  const size_t n = std::min(a.size(), b.size());
  return a.compare(0, n, b, 0, n) == 0;
}

// ---- Lines ----

TLines Splittextlines(std::string_view text) {
  TLines lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // CR LF, a lone CR and a lone LF each end a line.
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last break becomes a line. A trailing break adds no empty line, so "a\r\n\r\nb"
  // gives "a", "", "b", and an empty text gives no lines.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string Jointextlines(const TLines& lines) {
  size_t n = 0;
  // Every line, the last included, ends with CR LF. The size is counted first so the string is
  // allocated once.
  for (const std::string& l : lines) n += l.size() + 2;
  std::string out;
  out.reserve(n);
  for (const std::string& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

}  // namespace quill::compose
