/*
 * Fetches mail from every configured POP3 account, judges each message's header with the filters,
 * and stores, trashes, skips or deletes it, recording one result row per message. Empfangenclick
 * walks the accounts through Account_Abholen, which either lists the new messages for a
 * preselection by the user or loops over them, with pipelined TOP and RETR readahead where the
 * server takes it; each message then goes through Judge into Mail_Herunterladen or
 * Mail_Ausfiltern. Downloaded messages collect in pending_ and reach the mailboxes in bundles
 * through Queue and Flushpending, and server deletions follow only a successful append. busy_
 * keeps fetch and send runs from overlapping, and cancel_ ends the loops at their next check.
 */
#include "exchange/fetchrun.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "compose/mailroutines.h"
#include "exchange/filtermessage.h"
#include "exchange/sendrun.h"
#include "exchange/storing.h"
#include "message/codecs.h"
#include "message/mailmessage.h"
#include "message/sha256.h"
#include "platform/files.h"
#include "platform/text.h"
#include "transport/pop3client.h"
#include "transport/smtpclient.h"

namespace quill {

using namespace quill::compose;

namespace {

// Formats one integer as %lld and one string as %s into a 512-byte buffer; snprintf cuts longer
// output short, and the format may use no other arguments.
std::string Printf(const char* format, long long a, const std::string& b) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, a, b.c_str());
  return buf;
}

// Log line naming how a message was judged; kFetchSkip and any unknown type fall to the default
// line about a UIDL already present.
const char* Typeline(int type) {
  switch (type) {
    case kFetchHeuristic: return "Heuristikfilter hat gematcht";
    case kFetchBlocked: return "Normaler Filter hat gematcht";
    case kFetchPattern: return "Reg Ausdruckfilter hat gematcht";
    case kFetchPositive: return "Positiv Filter erlaubt herunterladen";
    case kFetchAccepted: return "Normales Herunterladen";
    case kFetchTrash: return "Mail in Papierkorb verschoben";
    default: return "UIDL der Nachricht schon vorhanden";
  }
}

// Reason text for a filter hit: a positive step means the heuristic filter, shown as "Heuristik,
// Schritt 3" for step 3; otherwise the filter file of the matching list followed by the matching
// entry in quotes.
std::string Why(const TFilterHit& hit) {
  if (hit.step > 0) return "Heuristik, Schritt " + std::to_string(hit.step);
  return std::string(FilterFileName(hit.list)) + " \"" + hit.entry + "\"";
}

std::string Lower(std::string s) { return AsciiLower(std::move(s)); }

}  // namespace

// Short result cell of a row: both download types show OK, the send results show Send or Err:, and
// every filter type that is neither trash nor skip falls to Del.
const char* Fetchresultcell(int type) {
  switch (type) {
    case kFetchPositive:
    case kFetchAccepted: return "OK";
    case kFetchTrash: return "Trash";
    case kFetchSkip: return "Skip";
    case kSendOK: return "Send";
    case kSendError: return "Err:";
    default: return "Del";
  }
}

// Substitute UIDL for a message listed without one, made from its header text, so the same header
// always yields the same key: the prefix plus the first 40 of the 64 hex digits of its SHA-256.
std::string Substituteuidl(const std::string& header_text) {
  // A server's UIDL is made of the characters 0x21 to 0x7E (RFC 1939, 7); the
  // blank in this one keeps it apart from every one of them.
  return "Quillpost " + Sha256Hex(header_text).substr(0, 40);
}

// Summary for the caption: processed 3 and filtered 1 give "3 neue Mails abgerufen 1
// ausgefiltert.", and filtered 0 adds nothing.
std::string Fetchsummarytext(int processed, int filtered) {
  std::string text;
  if (processed == 0)
    text = "Keine neue Mail abgerufen ! ";
  else if (processed == 1)
    text = "1 neue Mail abgerufen ";
  else
    text = std::to_string(processed) + " neue Mails abgerufen ";
  if (filtered > 0) text += std::to_string(filtered) + " ausgefiltert.";
  return text;
}

// True for mail that gets no automatic reply: an Auto-Submitted value other than "no", a bulk,
// junk or list Precedence, a List-Id header, an empty Return-Path, or a sender that is empty, the
// account's own address, mailer-daemon or postmaster; all values are trimmed and lowercased before
// comparing.
bool Isautomaticmail(const TMailMessage& message, const std::string& own_address) {
  const std::string auto_submitted = Lower(TrimBlanks(message.HeaderValue("Auto-Submitted")));
  if (!auto_submitted.empty() && auto_submitted != "no") return true;
  const std::string precedence = Lower(TrimBlanks(message.HeaderValue("Precedence")));
  if (precedence == "bulk" || precedence == "junk" || precedence == "list") return true;
  if (message.HasHeader("List-Id")) return true;
  if (message.HasHeader("Return-Path") && TrimBlanks(message.HeaderValue("Return-Path")) == "<>") return true;
  const std::string sender = Lower(DecodeHeaderWords(message.FromAddress()));
  // Without '@', find yields npos and the whole address counts as the local part.
  const std::string local = sender.substr(0, sender.find('@'));
  return sender.empty() || sender == Lower(own_address) || local == "mailer-daemon" || local == "postmaster";
}

// What the run knows about the message it is working on.
struct TFetchRun::Current {
  TUser account;
  TStoreAccount store_account;
  // Background colour of this account's rows, picked once per account.
  uint32_t colour = 0;
  // Message number on the server; 0 until the first message is handled.
  int number = 0;
  // Size from the server's list, 0 when the list has no entry for the number.
  int64_t size = 0;
  // The server's UIDL or the substitute formed from the header.
  std::string uidl;
  TFilterTexts texts;
  bool have_texts = false;  // texts formed from this message's header
  std::string target_name;  // the mailbox the message went to
  bool downloaded = false;
  bool broken = false;  // the connection failed: the account ends
};

// A downloaded message waiting in pending_ for the next Flushpending.
struct TFetchRun::Pending {
  int target = kInbox;
  TStoredRecord record;
  int number = 0;      // on the server
  bool dele = false;   // delete it on the server once it is on disk
};

// Both clients work on the one message_, so the message the POP3 client retrieved is the one the
// SMTP client forwards; peek_ is separate so judging headers ahead never overwrites the message at
// hand.
TFetchRun::TFetchRun(Tnmailbox& store, TFilter& filter, TFetchEnvironment env)
    : store_(store), filter_(filter), env_(std::move(env)) {
  pop3_ = std::make_unique<TPop3Client>();
  smtp_ = std::make_unique<TSmtpClient>();
  message_ = std::make_unique<TMailMessage>();
  message_->Charset = "iso-8859-1";
  peek_ = std::make_unique<TMailMessage>();
  peek_->Charset = "iso-8859-1";
  pop3_->MailMessage = message_.get();
  smtp_->MailMessage = message_.get();
  smtp_->PacketSize = 4000;
  // The default clock gives the formatted date with ":00" appended; it is set before send_ is made
  // so the send run gets the same clock.
  if (!env_.Now) env_.Now = [] { return FormatDateText(NowDateTime()) + ":00"; };
  send_ = std::make_unique<TSendRun>(store_, env_);
}

TFetchRun::~TFetchRun() = default;

void TFetchRun::Log(const std::string& line) { log_.push_back(line); }

// Replaces pop3.log whole with the collected lines, each ended by CRLF, readable by the owner
// only.
bool TFetchRun::Writelog() const {
  std::string data;
  for (const auto& l : log_) data += l + "\r\n";
  return WriteFileAtomic(env_.Datadirectory + "pop3.log", data, 0600);
}

// Key under which a permission for plain-text login is remembered, of the form "POP3 name:port";
// port starts as default_port and ends as SplitHostPort leaves it.
std::string Plainserverkey(const std::string& protocol, const std::string& host, int default_port) {
  std::string name;
  int port = default_port;
  SplitHostPort(host, default_port, name, port);
  return protocol + " " + name + ":" + std::to_string(port);
}

// Puts one error text on the status line, into the log and to the observer's failure handler.
void TFetchRun::Report(TFetchObserver& o, const std::string& text) {
  o.Status(text + " ");
  Log(text);
  o.Failure(text);
}

// Does nothing outside a run; otherwise sets the flag every loop checks and breaks both
// connections and the send run.
void TFetchRun::Cancel() {
  if (!busy_) return;
  cancel_ = true;
  // Closing ends the wait for the server at once; without QUIT the server
  // keeps every message this connection marked for deletion.
  pop3_->CloseConnection();
  smtp_->CloseConnection();
  send_->Cancel();
}

// Sends the unsent mailbox alone; refused while any other run holds busy_.
TSendSummary TFetchRun::Unsent_Send(TFetchObserver& o) {
  if (busy_) {
    o.Failure("Noch l\xE4uft ein anderer Transfer !");
    return {};
  }
  busy_ = true;
  cancel_ = false;
  if (env_.Beforerun) env_.Beforerun(env_);
  TSendSummary s = send_->Unsent_Versenden(o);
  busy_ = false;
  return s;
}

// Prepares and sends one message; the SMTP log is written only when the send produced lines for
// it.
bool TFetchRun::Sendnow(const TOutgoing& mail, TFetchObserver& o) {
  if (busy_) {
    o.Failure("Noch l\xE4uft ein anderer Transfer !");
    return false;
  }
  busy_ = true;
  cancel_ = false;
  if (env_.Beforerun) env_.Beforerun(env_);
  const bool ok = send_->Nachricht_Vorbereiten(mail, o) && send_->Nachricht_Versenden(o);
  if (!send_->Smtplog().empty()) send_->Writelog();
  busy_ = false;
  return ok;
}

// Only marks the request; Account_Abholen sees it before its next message, deletes the message it
// handled last and ends the whole run.
void TFetchRun::Deletecurrent() {
  if (busy_) delete_current_ = true;
}

// Fetches every account in turn; the counters are reset here and summed across accounts. An
// account counts as failed only when its connection or login fails; a cancelled account returns
// success.
TFetchSummary TFetchRun::Empfangenclick(TFetchObserver& o) {
  TFetchSummary s;
  if (busy_) {
    s.Refused = true;
    o.Failure("Warten Sie bis das Abrufen beendet ist....");
    return s;
  }
  busy_ = true;
  cancel_ = false;
  delete_current_ = false;
  processed_ = filtered_ = skipped_ = 0;
  if (env_.Beforerun) env_.Beforerun(env_);
  for (const TUser& u : Loadusers(env_.Datadirectory)) {
    if (cancel_) break;
    if (!Account_Abholen(u, o)) ++s.Failedaccounts;
  }
  if (cancel_) Report(o, "Aktion abgebrochen");
  // The log file is rewritten only when something was logged.
  if (!log_.empty()) Writelog();
  s.Processed = processed_;
  s.Filtered = filtered_;
  s.Skipped = skipped_;
  s.Text = Fetchsummarytext(processed_, filtered_);
  o.Status("Abrufen beendet !");
  o.Accountlabel("");
  o.Caption(s.Text);
  Log("");
  Log(s.Text);
  // Every fetch run ends with a send run of the unsent mailbox, under the
  // same busy mark.
  if (!cancel_ && send_->Unsent_Versenden(o).Sent == 0) o.Caption(s.Text);
  busy_ = false;
  return s;
}

// Fetches one account: connects, retries once with plain login when the server refused it and the
// user agrees, then runs the preselection or judges each message, flushes what was downloaded, and
// sends QUIT only when nothing failed. Returns false only for a failed connection or login.
bool TFetchRun::Account_Abholen(const TUser& account, TFetchObserver& o) {
  Current c;
  c.account = account;
  c.store_account.Name = account.Name;
  c.store_account.Address = account.Mailadresse;
  c.store_account.Attachmentdir =
      IncludeTrailingSlash(account.Attachmentdir.empty() ? env_.Datadirectory + "Attachments" : account.Attachmentdir);
  if (!account.Bestaetigung.empty())
    c.store_account.Receiptfile = Answertemplatepath(env_.Datadirectory, account.Bestaetigung);
  if (!account.Standardantwort.empty())
    c.store_account.Standardanswerfile = Answertemplatepath(env_.Datadirectory, account.Standardantwort);
  o.Status("");
  o.Accountlabel("");
  o.Caption("Verbinde mit " + account.Popserver + " (" + account.Benutzername + ")");
  // One generator for the whole program run; each account gets a fresh colour with every channel
  // in 128..255, so half(rng) = 0 for all three gives 0x808080.
  static std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> half(0, 127);
  c.colour = ((128 + half(rng)) << 16) | ((128 + half(rng)) << 8) | (128 + half(rng));

  TPop3Client& pop = *pop3_;
  pop.UserName = account.Benutzername;
  pop.Password = account.Passwort;
  pop.Host = account.Popserver;
  // 995 for POP3 over TLS, 110 otherwise.
  pop.Port = account.Secure ? 995 : 110;
  pop.UseTls = account.Secure;
  pop.CaFile = env_.CaFile;
  pop.SetTimeOut(env_.Timeout);
  pop.SetOnProgress([&o, this](void*, int64_t total, int64_t current) {
    o.Progress(current, total);
    if (total > 0) o.Status(Printf("%lld von ", current, "") + std::to_string(total) + " Bytes empfangen ");
  });
  const std::string plainkey = Plainserverkey("POP3", account.Popserver, pop.Port);
  // Plain login is allowed when the environment allows it for every server or the user allowed
  // this server before.
  pop.AllowPlain = env_.Allowplain || Plainallowed(env_.Settingsfile, plainkey);
  // A cancel before connecting returns true, so it is not counted as a failed account.
  if (cancel_) return true;
  if (!pop.Connect()) {
    Report(o, "Keine Verbindung zu " + account.Popserver + " " + TrimBlanks(pop.LastResponse()));
    pop.CloseConnection();
    return false;
  }
  bool in = pop.Login();
  // A server without STLS gets the password only once the user allowed it.
  if (!in && pop.PlainRefused && !cancel_ && o.Allowplain(plainkey)) {
    if (!Rememberplain(env_.Settingsfile, plainkey)) Log("Die Freigabe f\xFCr " + plainkey + " konnte nicht gespeichert werden.");
    pop.CloseConnection();
    pop.AllowPlain = true;
    in = pop.Connect() && pop.Login();
  }
  if (!in) {
    Report(o, "Fehlerhaftes Login bei " + account.Mailadresse + " " + TrimBlanks(pop.LastResponse()));
    pop.Quit();
    pop.CloseConnection();
    return false;
  }
  // A negative count from the server is taken as no messages.
  const int count = std::max(pop.MessageCount, 0);
  Log(Printf("%lld Nachrichten f\xFCr %s", count, account.Mailadresse));
  o.Accountlabel(account.Mailadresse + " : " + std::to_string(count) + " Nachrichten");

  // With preview on the user picks the messages, and the automatic loop below is not run.
  if (filter_.Settings().Vorschau) {
    Preselection(o, c, count);
  } else {
    // One listing of every UIDL: a message stored already costs no TOP and
    // no RETR, however many wait on the server.
    std::vector<std::string> ids;
    const bool listed = pop.UniqueIds(ids);
    auto listed_uidl = [&](int n) {
      return listed && static_cast<size_t>(n) < ids.size() ? ids[static_cast<size_t>(n)] : std::string();
    };
    // The messages to judge, in order; the others are stored already (their
    // records make the Skip rows).
    std::vector<TIndexRecord> records;
    std::vector<int> fresh;
    // stored_already and records are indexed by message number; slot 0 is unused.
    const std::vector<bool> stored_already = Storedalready(ids, count, account.Mailadresse, &records, fresh);
    TReadahead ahead;
    // Readahead needs the UIDL listing to know which messages are new, at least one new message,
    // and a server that takes pipelined commands.
    ahead.on = listed && !fresh.empty() && pop.Pipelining();
    size_t at = 0;  // index in fresh of the message at hand
    for (int n = 1; n <= count && !cancel_ && !c.broken; ++n) {
      o.Accountprogress(n - 1, count);
      // On a delete request the loop stops, leaving the message handled last in c.number for the
      // deletion below.
      if (delete_current_) break;
      c.number = n;
      c.size = static_cast<size_t>(n) < pop.MessageSizes.size() ? pop.MessageSizes[static_cast<size_t>(n)] : 0;
      c.downloaded = false;
      Log(Printf("Nr %lld: Nachrichtengr\xF6\xDF" "e ", n, "") + std::to_string(c.size));
      o.Accountlabel("Nr " + std::to_string(n) + " von " + std::to_string(count) + " auf " + account.Mailadresse +
                     ": Nachrichtengr\xF6\xDF" "e " + std::to_string(c.size) + " Bytes");
      std::string uidl = listed_uidl(n);
      // Only without a listing is each UIDL asked for one by one; a listed message without a UIDL
      // keeps an empty one and gets the substitute from its header below.
      if (uidl.empty() && !listed) uidl = pop.UniqueId(n);
      TIndexRecord stored;
      const bool known = stored_already[static_cast<size_t>(n)];
      if (known) stored = std::move(records[static_cast<size_t>(n)]);
      // A message known from the batch lookup, or without a listing from a lookup of its own UIDL,
      // is skipped with the sender, subject and recipients of its stored record; have_texts stays
      // false since no header was read.
      if (known || (!listed && !uidl.empty() && store_.Findstored(uidl, account.Mailadresse, &stored))) {
        c.uidl = uidl;
        c.texts = TFilterTexts{};
        c.have_texts = false;
        c.texts.sender = stored.From;
        c.texts.subject = stored.Subject;
        c.texts.recipients = stored.To;
        Mail_Ausfiltern(o, c, kFetchSkip, "");
        continue;
      }
      while (at < fresh.size() && fresh[at] < n) ++at;
      if (ahead.on) Sendahead(o, c, fresh, at, listed_uidl, ahead);
      TJudgement judged;
      // A header judged during readahead is used as it is; otherwise the header is fetched now
      // with TOP and no body lines.
      const auto early = ahead.judged.find(n);
      if (early != ahead.judged.end()) {
        judged = std::move(early->second);
        ahead.judged.erase(early);
      } else {
        if (!pop.RetrieveTop(n, 0)) {
          if (!cancel_) Report(o, "Fehler beim Abrufen " + TrimBlanks(pop.LastResponse()));
          // A failed TOP breaks the connection: the account ends and no QUIT is sent.
          c.broken = true;
          break;
        }
        judged.texts = FormFilterTexts(*message_);
        judged.header = std::move(pop.RetrievedText);
        judged.judged = false;
      }
      c.texts = std::move(judged.texts);
      c.have_texts = true;
      // An empty UIDL is replaced from the header text, and a message stored under that key is
      // skipped like one with a server UIDL.
      if (uidl.empty()) {
        uidl = Substituteuidl(judged.header);
        if (store_.Findstored(uidl, account.Mailadresse, &stored)) {
          c.uidl = uidl;
          Mail_Ausfiltern(o, c, kFetchSkip, "");
          continue;
        }
      }
      c.uidl = uidl;
      o.Caption(c.texts.sender + " : " + c.texts.subject);
      // Only a header not judged ahead is judged here.
      if (!judged.judged) judged.type = Judge(c.texts, account, judged.hit);
      // A copy is forwarded only when the copy address contains '@', and only for a message that
      // was downloaded.
      const bool copy = account.Kopie.find('@') != std::string::npos;
      switch (judged.type) {
        case kFetchPositive:
          Mail_Herunterladen(o, c, kFetchPositive, Why(judged.hit));
          if (c.downloaded && copy) Forward(o, c);
          break;
        case kFetchAccepted:
          Mail_Herunterladen(o, c, kFetchAccepted, "");
          if (c.downloaded && copy) Forward(o, c);
          o.Status("");
          break;
        default:
          Mail_Ausfiltern(o, c, judged.type, Why(judged.hit));
      }
    }
    // Progress is set to the end only when the loop was not cut short.
    if (!cancel_ && !c.broken) o.Accountprogress(count, count);
  }
  // What was downloaded is written in any case; its deletions go out only
  // on a connection that ends with QUIT.
  Flushpending(o, !cancel_ && !c.broken);
  // A delete request takes the message handled last off the server, sends QUIT so the deletion
  // holds, and ends the run for every remaining account.
  if (delete_current_ && !cancel_ && !c.broken && c.number > 0) {
    pop.DeleteOnServer(c.number);
    Log("DELE " + std::to_string(c.number));
    pop.Quit();
    pop.CloseConnection();
    cancel_ = true;  // the run ends here
    Report(o, "Aktion abgebrochen");
    return true;
  }
  if (cancel_ || c.broken) {
    // No QUIT: the server keeps every message this connection marked.
    pop.CloseConnection();
  } else {
    pop.Quit();
    pop.CloseConnection();
  }
  return true;
}

// Filter order decides the result: a positive match wins over every blocking filter, then come
// regular expressions, the normal block list and, when enabled, the heuristic filter; hit
// describes the first match.
int TFetchRun::Judge(const TFilterTexts& t, const TUser& account, TFilterHit& hit) {
  if (filter_.Filter_Positiv(t.sender, t.subject, t.to_text, &hit)) return kFetchPositive;
  if (filter_.Filter_Regexp(t.raw_header_lines, &hit)) return kFetchPattern;
  if (filter_.Filter_Negativ(t.subject, t.sender, t.header_lines, &hit)) return kFetchBlocked;
  if (filter_.Settings().Heuristikfilter &&
      filter_.Filter_Heuristik(t.subject, t.sender_address, t.recipients, account.Mailadresse, &hit))
    return kFetchHeuristic;
  return kFetchAccepted;
}

// Looks up every listed UIDL in one store call for message numbers 1..count; slot 0 and numbers
// the listing lacks stay empty, and listed ids beyond count are ignored. fresh receives the
// numbers not stored, ascending.
std::vector<bool> TFetchRun::Storedalready(const std::vector<std::string>& ids, int count,
                                           const std::string& account, std::vector<TIndexRecord>* records,
                                           std::vector<int>& fresh) {
  std::vector<std::string> all(static_cast<size_t>(count) + 1);
  for (size_t n = 1; n < all.size() && n < ids.size(); ++n) all[n] = ids[n];
  std::vector<bool> stored = store_.Findstored(all, account, records);
  fresh.clear();
  for (int n = 1; n <= count; ++n)
    if (!stored[static_cast<size_t>(n)]) fresh.push_back(n);
  return stored;
}

// Keeps TOP commands for the next new messages sent ahead of the one at hand; nothing is sent
// while more than half a window is still outstanding. With window 128, at 0 and next 0 it sends
// fresh[0..128); the next refill comes when at reaches 64 and sends fresh[128..192). Returns false
// only when sending fails.
bool TFetchRun::Topsahead(const std::vector<int>& fresh, size_t at, size_t window, size_t& next) {
  next = std::max(next, at);
  if (next >= fresh.size() || next > at + window / 2) return true;
  const size_t end = std::min(fresh.size(), at + window);
  if (!pop3_->SendAhead(std::vector<int>(fresh.begin() + static_cast<std::ptrdiff_t>(next),
                                         fresh.begin() + static_cast<std::ptrdiff_t>(end)), 0))
    return false;
  next = end;
  return true;
}

// Pipelines TOP batches and, for new messages whose headers have arrived, judges them early and
// sends RETR for those that will surely be downloaded, so transfers overlap with handling the
// message at hand. Any failed send switches readahead off for the rest of the account.
void TFetchRun::Sendahead(TFetchObserver& o, Current& c, const std::vector<int>& fresh, size_t at,
                          const std::function<std::string(int)>& uidl, TReadahead& ahead) {
  // sizes_yes means the observer answers every size question with yes beforehand, so oversized
  // messages may be requested ahead too.
  const bool sizes_yes = o.Fixedsizeanswer() == 1;
  // The headers of the next messages go ahead in batches; a refill is one
  // write for half a window.
  constexpr size_t kTops = 128;
  // Messages judged ahead whose RETR goes out before their turn, bounded in
  // number and in bytes on their way (a large message needs its time on
  // the wire before its turn comes).
  constexpr size_t kRetrs = 32;
  constexpr int64_t kRetrBytes = 16 << 20;
  TPop3Client& pop = *pop3_;
  if (!Topsahead(fresh, at, kTops, ahead.next_top)) {
    ahead.on = false;
    return;
  }
  // Entries for messages before the one at hand are done; their bytes no longer count as on their
  // way.
  while (!ahead.retrs.empty() && ahead.retrs.front().first < at) {
    ahead.bytes -= ahead.retrs.front().second;
    ahead.retrs.pop_front();
  }
  ahead.next_retr = std::max(ahead.next_retr, at);
  // Size limit in bytes: a setting of 500 gives 512000.
  const int64_t limit = static_cast<int64_t>(std::max(filter_.Settings().MaximaleMailgroesse, 0)) * 1024;
  std::vector<int> retrs;  // sent together after the loop
  // RETR runs ahead only for messages whose TOP is sent already, up to index at + kRetrs in fresh,
  // while fewer than 16 MiB are on their way.
  while (ahead.next_retr < ahead.next_top && ahead.next_retr <= at + kRetrs && ahead.bytes < kRetrBytes &&
         !cancel_ && pop.Connected) {
    const int m = fresh[ahead.next_retr];
    // A message without a listed UIDL is looked up by its header first.
    if (uidl(m).empty()) break;
    // Only headers that have come are judged ahead; the one at hand is
    // waited for, it is needed now anyway.
    const std::string* header = pop.PeekAhead(m, 0, ahead.next_retr == at);
    if (!header) break;
    TJudgement j;
    // peek_ is reset so no line of an earlier header survives into this one.
    peek_->Reset();
    peek_->HeaderLines = Pop3Lines(*header);
    j.texts = FormFilterTexts(*peek_);
    j.type = Judge(j.texts, c.account, j.hit);
    j.judged = true;
    const bool filtered = j.type != kFetchPositive && j.type != kFetchAccepted;
    const int64_t size = static_cast<size_t>(m) < pop.MessageSizes.size() ? pop.MessageSizes[static_cast<size_t>(m)] : 0;
    ahead.judged[m] = std::move(j);
    ++ahead.next_retr;
    // Only what will be downloaded without a question (or with a yes known
    // beforehand) goes ahead.
    if ((filtered && filter_.Settings().SPAMDownload && !env_.Debug) || (size > limit && !sizes_yes)) continue;
    retrs.push_back(m);
    // The index in fresh and the size let the entry leave the byte count once at has passed it.
    ahead.retrs.emplace_back(ahead.next_retr - 1, size);
    ahead.bytes += size;
  }
  // All RETRs of this pass go out in one SendAhead call.
  if (!retrs.empty() && !pop.SendAhead(retrs, -1)) ahead.on = false;
}

// Builds the preview list of the messages not stored yet, each with sender, subject, recipients
// and what the filters would decide, lets the user choose, then downloads or deletes each listed
// message. Returns false only when fetching a header fails.
bool TFetchRun::Preselection(TFetchObserver& o, Current& c, int count) {
  TPop3Client& pop = *pop3_;
  std::vector<std::string> ids;
  const bool listed = pop.UniqueIds(ids);
  std::vector<TPreselectItem> items;
  std::vector<std::string> uidls;
  // The headers of the messages not stored yet go ahead in batches where the
  // server takes pipelined commands.
  std::vector<int> fresh;
  // Without a listing stored and fresh stay empty, so no TOP is sent ahead and the store is asked
  // per UIDL.
  const std::vector<bool> stored =
      listed ? Storedalready(ids, count, c.account.Mailadresse, nullptr, fresh) : std::vector<bool>();
  bool ahead = !fresh.empty() && pop.Pipelining();
  size_t sent = 0, at = 0;
  for (int n = 1; n <= count && !cancel_; ++n) {
    std::string uidl = listed && static_cast<size_t>(n) < ids.size() ? ids[static_cast<size_t>(n)] : "";
    if (uidl.empty() && !listed) uidl = pop.UniqueId(n);
    // A message stored already is neither shown as new nor stored again.
    if (listed ? stored[static_cast<size_t>(n)] : !uidl.empty() && store_.Uidlknown(uidl, c.account.Mailadresse))
      continue;
    while (at < fresh.size() && fresh[at] < n) ++at;
    // Here the readahead window is 64 headers.
    if (ahead && !Topsahead(fresh, at, 64, sent)) ahead = false;
    if (!pop.RetrieveTop(n, 0)) {
      if (!cancel_) Report(o, "Fehler beim Abrufen " + TrimBlanks(pop.LastResponse()));
      c.broken = true;
      return false;
    }
    const TFilterTexts t = FormFilterTexts(*message_);
    if (uidl.empty()) {
      uidl = Substituteuidl(pop.RetrievedText);
      if (store_.Uidlknown(uidl, c.account.Mailadresse)) continue;
    }
    TPreselectItem item;
    item.Number = n;
    item.Line = t.sender + " : " + t.subject + " : " + t.recipients;
    // What the filters would have decided, so the user sees why.
    TFilterHit hit;
    // An accepted message keeps an empty Why.
    const int decision = Judge(t, c.account, hit);
    if (decision == kFetchPositive)
      item.Why = "positiv: " + Why(hit);
    else if (decision != kFetchAccepted)
      item.Why = "gefiltert: " + Why(hit);
    items.push_back(std::move(item));
    uidls.push_back(uidl);
  }
  // The user is asked nothing when no message is new.
  if (items.empty() || cancel_) return true;
  const TPreselectMode mode = o.Preselect(items);
  if (mode == TPreselectMode::Cancelled) return true;
  for (size_t i = 0; i < items.size() && !cancel_ && !c.broken; ++i) {
    c.number = items[i].Number;
    c.size = static_cast<size_t>(c.number) < pop.MessageSizes.size() ? pop.MessageSizes[static_cast<size_t>(c.number)] : 0;
    c.uidl = uidls[i];
    c.downloaded = false;
    c.have_texts = false;
    // In download mode the checked items are downloaded and the others deleted, in the other mode
    // the reverse, so every listed message is either downloaded or deleted.
    const bool download = items[i].Checked == (mode == TPreselectMode::Download);
    if (download) {
      Mail_Herunterladen(o, c, kFetchAccepted, "");
    } else {
      // The user chose these deletions by hand: they are sent in debug mode too.
      pop.DeleteOnServer(c.number);
      Log("DELE " + std::to_string(c.number));
    }
  }
  return true;
}

// Downloads the message at hand into message_ unless it is too big and the user declines; returns
// false when it stays on the server, the connection failed or the run was cancelled.
bool TFetchRun::Mail_Laden(TFetchObserver& o, Current& c) {
  // A limit of 0 asks before every download.
  const int limit = std::max(filter_.Settings().MaximaleMailgroesse, 0);
  // With a limit of 500 the user is asked for any message over 512000 bytes.
  if (c.size > static_cast<int64_t>(limit) * 1024 &&
      !o.Asksize(c.texts.sender, c.texts.subject, c.size)) {
    Log("Nachricht " + std::to_string(c.number) + " (" + std::to_string(c.size) +
        " Bytes) nicht heruntergeladen: sie bleibt auf dem Server");
    // The KByte shown rounds to the nearest: 1536 bytes show as 2.
    o.Failure("Nachricht : " + c.texts.sender + " / " + c.texts.subject + " (" + std::to_string((c.size + 512) / 1024) +
              " KByte) bleibt auf dem Server.");
    return false;
  }
  if (!pop3_->Retrieve(c.number)) {
    if (!cancel_) Report(o, "Fehler beim Abrufen " + TrimBlanks(pop3_->LastResponse()));
    c.broken = true;
    return false;
  }
  // A cancel during the retrieval drops the message without storing it.
  if (cancel_) return false;
  // The header texts judged before the download stay; they are the same lines.
  if (!c.have_texts) c.texts = FormFilterTexts(*message_);
  c.have_texts = true;
  // When enabled, the raw message text is also saved as a .txt file in the attachment directory,
  // named by subject and time, or by the time alone when that write fails.
  if (env_.Misc.Zusatzspeichern) {
    const std::string dir = c.store_account.Attachmentdir;
    ForceDirectories(dir);
    const std::string stamp = env_.Now();
    std::string path = dir + Safefilename(c.texts.subject + " " + stamp) + ".txt";
    if (!WriteFileAtomic(path, pop3_->RetrievedText, 0600))
      WriteFileAtomic(dir + Safefilename(stamp) + ".txt", pop3_->RetrievedText, 0600);
  }
  return true;
}

// Deletes the message at hand on the server, except in debug mode or without a message number; a
// failure is logged with the server's answer.
bool TFetchRun::Dele(Current& c) {
  if (c.number <= 0 || env_.Debug) return false;
  const bool ok = pop3_->DeleteOnServer(c.number);
  Log("DELE " + std::to_string(c.number) + (ok ? "" : " " + TrimBlanks(pop3_->LastResponse())));
  return ok;
}

// Adds a stored record to pending_ and returns true, or reports or drops it and returns false. A
// record whose UIDL is stored already for its recipient address loses its attachment files and is
// not queued again.
bool TFetchRun::Queue(TFetchObserver& o, Current& c, int target, const TStoredRecord& record) {
  if (!record.Complete()) {
    // Nothing is stored and nothing deleted: the next run fetches it again.
    Report(o, record.Error);
    return false;
  }
  if (store_.Uidlknown(record.UIDL, Recordaddress(record.To))) {
    Discardattachments(record);
    return false;
  }
  // A mailbox that refuses writes is known before the message is reported
  // as stored; it is looked at once per bundle (the append that writes the
  // bundle reports what goes wrong after that).
  const bool checked = std::find(checked_.begin(), checked_.end(), target) != checked_.end();
  const TMailboxHealth health = checked ? TMailboxHealth{} : store_.Check(store_.Mailboxname(target));
  if (!checked && !health.Damaged && !health.Missing) checked_.push_back(target);
  if (health.Damaged || health.Missing) {
    Discardattachments(record);
    Report(o, "Das Postfach \"" + store_.Mailboxname(target) + "\" kann nichts aufnehmen" +
                  (health.Reason.empty() ? std::string(".") : ": " + health.Reason) +
                  " Die Nachricht bleibt auf dem Server.");
    return false;
  }
  Pending p;
  p.target = target;
  p.record = record;
  p.number = c.number;
  // The server copy is deleted after storing only when the account asks for it and debug mode is
  // off.
  p.dele = c.account.Antwortloeschen && !env_.Debug;
  // Bytes are counted as the text lines plus two for each line end.
  for (const auto& l : record.Text) pending_bytes_ += l.size() + 2;
  pending_.push_back(std::move(p));
  // A bundle is written once it holds 200 messages or more than 32 MiB.
  if (pending_.size() >= 200 || pending_bytes_ > (32u << 20)) Flushpending(o, true);
  return true;
}

// Writes the pending messages grouped by target mailbox and, with dele true, sends the deletions
// of the messages whose bundle was appended. pending_, its byte count and the mailbox checks are
// reset first, so the next Queue starts a new bundle.
void TFetchRun::Flushpending(TFetchObserver& o, bool dele) {
  if (pending_.empty()) return;
  std::vector<Pending> work;
  work.swap(pending_);
  pending_bytes_ = 0;
  checked_.clear();
  // The attachment files of the whole bundle reach the disk together,
  // before any index names them.
  if (!unsynced_.Sync()) {
    // A failed sync drops every attachment file of the bundle; nothing is stored or deleted, so
    // the next run fetches these messages again.
    for (const auto& p : work) Discardattachments(p.record);
    Report(o, std::to_string(work.size()) +
                  " Nachricht(en) nicht gespeichert, sie bleiben auf dem Server: Die Anh\xE4nge konnten nicht "
                  "auf die Festplatte geschrieben werden.");
    return;
  }
  // One append per target mailbox, in the order the messages came.
  std::vector<int> targets;
  for (const auto& p : work)
    if (std::find(targets.begin(), targets.end(), p.target) == targets.end()) targets.push_back(p.target);
  for (int target : targets) {
    std::vector<TStoredMessage> bundle;
    for (const auto& p : work)
      if (p.target == target) bundle.push_back(p.record.Stored());
    const TStoreResult r = store_.Append(store_.Mailboxname(target), bundle);
    // Deletions go out only after a successful append, on a live connection and outside a cancel.
    if (r.Ok() && dele && !cancel_ && pop3_->Connected) {
      // Every deletion of the bundle in one write where the server takes it.
      std::vector<int> numbers;
      for (const auto& p : work)
        if (p.target == target && p.dele) numbers.push_back(p.number);
      pop3_->DeleteAhead(numbers);
    }
    for (const auto& p : work) {
      if (p.target != target) continue;
      // A failed append keeps no attachment file of its bundle; those messages stay on the server.
      if (!r.Ok()) {
        Discardattachments(p.record);
        continue;
      }
      // Only now, with the message on disk, may the server let it go.
      if (dele && p.dele && !cancel_ && pop3_->Connected) {
        const bool ok = pop3_->DeleteOnServer(p.number);
        Log("DELE " + std::to_string(p.number) + (ok ? "" : " " + TrimBlanks(pop3_->LastResponse())));
      }
    }
    if (!r.Ok())
      Report(o, std::to_string(bundle.size()) + " Nachricht(en) nicht gespeichert, sie bleiben auf dem Server: " +
                    r.Reason);
  }
}

// Downloads, stores and queues a message judged for download. A positive message skips the body
// filter; a body filter hit sends any other to the trash with that hit as reason, else it goes to
// the first mailbox whose line ends in "=" and the account address, compared case-insensitively,
// or to the inbox.
void TFetchRun::Mail_Herunterladen(TFetchObserver& o, Current& c, int type, const std::string& why) {
  if (!Mail_Laden(o, c)) return;
  const std::string now = env_.Now();
  TStoredRecord r = Mail_Ablegen(*message_, c.store_account, c.uidl, now, &unsynced_);
  TFilterHit hit;
  int target = kInbox;
  int shown = type;
  std::string reason = why;
  if (type != kFetchPositive && filter_.Filter_Body(Jointextlines(message_->PlainTextLines), &hit)) {
    target = kTrashbox;
    shown = kFetchTrash;
    reason = Why(hit);
  } else {
    for (size_t i = 1; i <= store_.Mailboxes.size(); ++i) {
      const std::string& line = store_.Mailboxes[i - 1];
      const size_t eq = line.find('=');
      if (eq != std::string::npos && SameText(line.substr(eq + 1), c.account.Mailadresse)) {
        // Mailbox numbers count from 1 in the order of store_.Mailboxes.
        target = static_cast<int>(i);
        break;
      }
    }
  }
  if (!Queue(o, c, target, r)) return;
  c.target_name = store_.Mailboxname(target);
  c.downloaded = true;
  Ergebnis_Eintragen(o, c, shown, reason);
  // Receipts and standard answers are queued for every downloaded message not put in the trash.
  if (shown != kFetchTrash) Answers(o, c);
}

// Handles a rejected or stored-already message. With SPAMDownload on outside debug mode it is
// deleted on the server without downloading; this branch comes first, so a stored-already message
// is deleted there too. Otherwise a skipped message is only listed and any other goes to the
// trash.
void TFetchRun::Mail_Ausfiltern(TFetchObserver& o, Current& c, int type, const std::string& why) {
  if (filter_.Settings().SPAMDownload && !env_.Debug) {
    Dele(c);
    Ergebnis_Eintragen(o, c, type, why);
    return;
  }
  if (type == kFetchSkip) {
    // Stored already: not downloaded again, no attachment saved again.
    Ergebnis_Eintragen(o, c, type, why);
    return;
  }
  if (!Mail_Laden(o, c)) return;
  TStoredRecord r = Mail_Ablegen(*message_, c.store_account, c.uidl, env_.Now(), &unsynced_);
  if (!Queue(o, c, kTrashbox, r)) return;
  c.target_name = store_.Mailboxname(kTrashbox);
  Ergebnis_Eintragen(o, c, kFetchTrash, why);
}

// Queues the read receipt and the standard answer for the message just downloaded; automatic mail
// gets neither, and a failed queueing is only logged.
void TFetchRun::Answers(TFetchObserver& o, Current& c) {
  if (Isautomaticmail(*message_, c.account.Mailadresse)) return;
  const std::string now = FormatDateText(NowDateTime());
  const std::string sender = c.texts.sender_address;
  const std::string receipt = ReceiptAddress(*message_);
  // A receipt goes to the sender only; a request naming somebody else is ignored.
  if (!receipt.empty() && !c.store_account.Receiptfile.empty() &&
      SameText(Bareaddress(DecodeHeaderWords(receipt)), sender))
    if (!Antwort_Einreihen(store_, c.store_account.Receiptfile, message_->FromName(), sender, c.texts.subject,
                           c.store_account, now))
      Log("Die Lesebest\xE4tigung konnte nicht eingereiht werden.");
  if (env_.Misc.Standardantwort && !c.store_account.Standardanswerfile.empty())
    if (!Antwort_Einreihen(store_, c.store_account.Standardanswerfile, message_->FromName(), sender,
                           c.texts.subject, c.store_account, now))
      Log("Die Standardantwort konnte nicht eingereiht werden.");
}

// Forwards the message just downloaded to the account's copy address through its SMTP server on
// port 25, with the account address as sender; a failure is only logged, and the connection is
// closed in every case.
void TFetchRun::Forward(TFetchObserver& o, Current& c) {
  // The copy goes to the copy address alone, not again to the Cc recipients.
  message_->ToList.Clear();
  message_->ToList.Add(c.account.Name, c.account.Kopie);
  message_->MakeConsistent();  // storing left the body to be built
  TSmtpClient& smtp = *smtp_;
  smtp.Host = c.account.Smtpserver;
  smtp.Port = 25;
  smtp.UserName = c.account.Benutzername;
  smtp.Password = c.account.Passwort;
  smtp.CaFile = env_.CaFile;
  smtp.SetTimeOut(env_.Timeout);
  bool ok = Connectsmtp(smtp, env_, o) && smtp.SendMessageTo(c.account.Mailadresse, c.account.Kopie);
  if (!ok) Log("Weiterleitung an " + c.account.Kopie + " fehlgeschlagen: " + TrimBlanks(smtp.LastResponse()));
  smtp.Quit();
  smtp.CloseConnection();
}

// Records one result: logs where the message went and why, counts it, and hands the row to the
// observer. A skip counts only as skipped; every other type counts as processed, and each that is
// neither positive nor accepted, trash included, also as filtered.
void TFetchRun::Ergebnis_Eintragen(TFetchObserver& o, Current& c, int type, const std::string& why) {
  TFetchRow row;
  row.Type = type;
  row.Sender = c.texts.sender;
  // The row shows the subject with percent escapes decoded; the log keeps it as it came.
  row.Subject = DecodePercentEscapes(c.texts.subject);
  row.Recipients = c.texts.recipients;
  row.Why = why;
  row.Account = c.account.Mailadresse;
  row.Colour = c.colour;
  const std::string head = "Mail von " + row.Sender + " an " + row.Recipients + " Betreff: " + c.texts.subject;
  if (type == kFetchPositive || type == kFetchAccepted)
    Log(head + " in Mailbox " + c.target_name + " einsortiert");
  else if (type == kFetchTrash)
    Log(head + " wurde in den Papierkorb einsortiert");
  else
    Log(head + " wurde gel\xF6scht");
  Log(Typeline(type));
  if (!why.empty()) Log(why);
  Log(">>>>>>>>>>>>>>>>");
  Log("");
  if (type == kFetchSkip) {
    ++skipped_;
  } else {
    ++processed_;
    if (type != kFetchPositive && type != kFetchAccepted) ++filtered_;
  }
  o.Row(row);
}

}  // namespace quill
