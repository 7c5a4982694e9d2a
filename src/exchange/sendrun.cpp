/*
 * Sends mail over SMTP and manages the send queue. Queueunsent stores a written mail in the unsent
 * mailbox. TSendRun builds one TMailMessage, either from a queued message (Unsent_Laden) or from a
 * written mail (Nachricht_Vorbereiten). It can replace the text with a scrambled file
 * (Mail_Verschluesseln), then adds extra header lines and the envelope (Finish). It then tries the
 * user accounts in turn (Nachricht_Versenden, Mail_Senden). Unsent_Versenden drives the queue,
 * moving sent messages to the sent mailbox, and log lines collected in log_ are written to
 * smtp.log at the end.
 */
#include "exchange/sendrun.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "compose/mailroutines.h"
#include "exchange/mailboxops.h"
#include "message/codecs.h"
#include "message/mailmessage.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/storedtext.h"
#include "transport/smtpclient.h"

namespace quill {

using namespace quill::compose;

namespace {

std::string Trimmed(const std::string& s) { return TrimBlanks(s); }

}  // namespace

TStoreResult Queueunsent(Tnmailbox& store, TOutgoing mail, const std::string& own_name,
                         const std::string& own_address, const std::string& now_text) {
  TIndexRecord r;
  // A sender equal to the own address, ignoring case and surrounding blanks, is stored with the
  // own name. Any other sender text is kept as written.
  r.From = SameText(Trimmed(mail.From), own_address) ? Formataddress(own_name, own_address) : mail.From;
  r.To = Trimmed(mail.To);
  auto drop_blank = [](std::vector<std::string>& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [](const std::string& s) { return Trimmed(s).empty(); }), v.end());
  };
  drop_blank(mail.Cc);
  drop_blank(mail.Bcc);
  // Checked after blank Cc and Bcc entries are dropped, so lists of blanks count as no recipient.
  if (r.To.empty() && mail.Cc.empty() && mail.Bcc.empty()) {
    TStoreResult res;
    res.Status = TStoreStatus::MailboxMissing;
    res.Reason = "Kein Empf\xE4nger eingetragen !";
    return res;
  }
  // A carbon copy may stand in for a missing To; a blind copy never does,
  // or every recipient would see it.
  if (r.To.empty() && !mail.Cc.empty()) {
    r.To = Trimmed(mail.Cc.front());
    mail.Cc.erase(mail.Cc.begin());
  }
  // One generator per process, seeded once. The UIDL is a decimal number from 0 to 2147483646.
  static std::mt19937 rng{std::random_device{}()};
  r.UIDL = std::to_string(std::uniform_int_distribution<int>(0, 2147483646)(rng));
  r.chiffre = mail.Encrypt;
  r.Subject = mail.Subject;
  r.Date = now_text;
  r.Flag = kFlagQueued;
  // Attachstart is 1 only when files are attached. The stored text itself comes from Joinunsent.
  r.Attachend = 1;
  r.Attachstart = mail.Attachments.empty() ? 0 : 1;
  return store.Append(store.Mailboxname(kUnsentbox), r, Joinunsent(mail.Attachments, mail.Bcc, mail.Cc, mail.Body));
}

std::string Formatxheader(const std::string& line, const std::string& from) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    // %s inserts the sender text and %% gives a single %; any other % stays. For example,
    // "X-Sender: %s" with sender abc gives "X-Sender: abc".
    if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == 's') {
      out += from;
      ++i;
    } else if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += line[i];
    }
  }
  const size_t colon = out.find(':');
  // The check runs after substitution, so a sender text holding CR or LF also gets the line
  // rejected. An empty result tells the caller to skip the line.
  if (out.find_first_of("\r\n") != std::string::npos || colon == std::string::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (c <= 32 || c >= 127) return {};  // a field name is printable ASCII without blanks (RFC 5322, 2.2)
  }
  return out;
}

// Each byte is XORed with the top byte of a state stepped as x = x * 134775813 + 1 from the seed,
// so applying it twice with the same seed restores the text. With seed 0, the first state is 1,
// whose top byte is 0, so the first byte stays unchanged.
std::string Scramble(const std::string& text, uint32_t seed) {
  std::string out = text;
  uint32_t x = seed;
  for (char& c : out) {
    x = x * 134775813u + 1u;
    c = static_cast<char>(static_cast<unsigned char>(c) ^ static_cast<unsigned char>(x >> 24));
  }
  return out;
}

// The client keeps a pointer to message_, which each preparation method resets and fills before
// sending.
TSendRun::TSendRun(Tnmailbox& store, const TFetchEnvironment& env) : store_(store), env_(env) {
  smtp_ = std::make_unique<TSmtpClient>();
  message_ = std::make_unique<TMailMessage>();
  smtp_->MailMessage = message_.get();
  smtp_->PacketSize = 4000;
}

TSendRun::~TSendRun() = default;

void TSendRun::Cancel() {
  // The flag stops both the queue loop and the account loop at their next check.
  cancel_ = true;
  smtp_->CloseConnection();
}

bool TSendRun::Writelog() const {
  std::string data;
  for (const auto& l : log_) data += l + "\r\n";
  return WriteFileAtomic(env_.Datadirectory + "smtp.log", data, 0600);
}

// Body, encryption, extra header lines and the envelope, once the message
// has its sender, recipients and text.
bool TSendRun::Finish(const std::string& from_text, TFetchObserver& o) {
  std::string xheader;
  // Without the file, no extra lines are added. Each non-empty line goes through Formatxheader;
  // rejected lines are logged and skipped.
  if (ReadWholeFile(env_.Datadirectory + "x-header.txt", xheader)) {
    for (const std::string& line : Splittextlines(xheader)) {
      if (line.empty()) continue;
      const std::string field = Formatxheader(line, from_text);
      if (field.empty()) {
        Log("x-header.txt: Zeile \xFC" "bergangen: " + line);
        continue;
      }
      message_->HeaderLines.push_back(field);
    }
  }
  envelope_.clear();
  // The envelope holds every non-empty address of To, Cc and Bcc. The shown list below leaves Bcc
  // out, so blind copies are delivered but never appear in the row text.
  for (const TMailRecipients* list : {&message_->ToList, &message_->CcList, &message_->BccList})
    for (int i = 0; i < list->Count(); ++i)
      if (!list->AddressAt(i).empty()) envelope_.push_back(list->AddressAt(i));
  if (envelope_.empty()) {
    o.Failure("Sie haben keinen Empf\xE4nger eingetragen !");
    return false;
  }
  shown_recipients_.clear();
  for (const TMailRecipients* list : {&message_->ToList, &message_->CcList})
    for (int i = 0; i < list->Count(); ++i) {
      if (!shown_recipients_.empty()) shown_recipients_ += ",";
      shown_recipients_ += Formataddress(list->NameAt(i), list->AddressAt(i));
    }
  // Only blind copies: the header names nobody (RFC 5322, 3.6.3), every
  // recipient stays in the envelope.
  if (message_->ToList.Count() == 0 && message_->CcList.Count() == 0) {
    message_->HeaderLines.push_back("To: undisclosed-recipients:;");
    shown_recipients_ = "undisclosed-recipients:;";
  }
  // Runs last, after the extra header lines and any undisclosed-recipients line are in place.
  message_->MakeConsistent();
  return true;
}

bool TSendRun::Mail_Verschluesseln(TFetchObserver& o) {
  const TDateTime now = NowDateTime();
  // The seed is the fractional part of the current time scaled by 2147483647; for example, 0.5
  // gives 1073741823. The same number also names the file.
  const uint32_t seed = static_cast<uint32_t>((now - std::floor(now)) * 2147483647.0);
  const TStoreAccount acc = Settingsaccount(env_.Datadirectory + "quillpost.ini", env_.Datadirectory);
  const std::string dir = IncludeTrailingSlash(acc.Attachmentdir.empty() ? env_.Datadirectory : acc.Attachmentdir);
  ForceDirectories(dir);
  const std::string file = dir + std::to_string(seed) + ".mmcf";
  // What gets scrambled is the plain text already set, wrapped, just before it is replaced.
  const std::string text = Jointextlines(message_->PlainTextLines);
  // A mail whose scrambled text is not completely on disk is not sent: the
  // placeholder text alone would reach the recipient.
  if (!WriteFileAtomic(file, Scramble(text, seed), 0600)) {
    o.Failure("Die verschl\xFCsselte Mail kann nicht gespeichert werden (" + file + "); sie wird nicht gesendet.");
    return false;
  }
  message_->SetPlainText("Diese Mail wurde mit Quillpost verschl\xFCsselt");
  if (!message_->AttachFile(file, "application/octet-stream", false)) {
    o.Failure("Die verschl\xFCsselte Mail " + file + " kann nicht angeh\xE4ngt werden; sie wird nicht gesendet.");
    return false;
  }
  return true;
}

bool TSendRun::Nachricht_Vorbereiten(const TOutgoing& mail, TFetchObserver& o) {
  // Reset clears whatever the previous message left in message_.
  message_->Reset();
  message_->Charset = "iso-8859-1";
  message_->SetSubject(mail.Subject);
  message_->SetDate(NowDateTime());
  std::vector<std::string> body = mail.Body;
  // The body is wrapped at blanks to the configured line width before it becomes the plain text.
  Wrapatblanks(body, env_.Misc.Zeilenbreite);
  message_->SetPlainText(Jointextlines(body));
  const TAddress from = Splitaddress(mail.From);
  message_->SetFrom(from.Name, from.Address);
  const TAddress to = Splitaddress(mail.To);
  if (!to.Address.empty()) message_->ToList.Add(to.Name, to.Address);
  if (!Trimmed(mail.Replyto).empty()) {
    const TAddress rt = Splitaddress(mail.Replyto);
    message_->SetReplyTo(rt.Name, rt.Address);
  }
  // A missing attachment is reported but does not stop the mail, which goes out without that file.
  for (const auto& path : mail.Attachments) {
    if (FileExists(path))
      message_->AttachFile(path, MimeTypeOfFile(path), false);
    else
      o.Failure("Attachment: " + path + "\r\nwurde nicht gefunden !");
  }
  for (const auto& c : mail.Cc) {
    const TAddress a = Splitaddress(c);
    if (!a.Address.empty()) message_->CcList.Add(a.Name, a.Address);
  }
  for (const auto& b : mail.Bcc) {
    const TAddress a = Splitaddress(b);
    if (!a.Address.empty()) message_->BccList.Add(a.Name, a.Address);
  }
  // MakeConsistent runs before encryption, and Finish runs it again after the body may have been
  // replaced.
  message_->MakeConsistent();
  if (mail.Encrypt && !Mail_Verschluesseln(o)) return false;
  return Finish(mail.From, o);
}

bool TSendRun::Unsent_Laden(const TStoredMessage& stored, TFetchObserver& o) {
  const TIndexRecord& r = stored.Record;
  message_->Reset();
  message_->Charset = "iso-8859-1";
  message_->SetSubject(r.Subject);
  if (TDateTime d = ParseDateText(r.Date)) message_->SetDate(d);
  const TAddress from = Splitaddress(r.From);
  message_->SetFrom(from.Name, from.Address);
  const TAddress to = Splitaddress(r.To);
  if (!to.Address.empty()) message_->ToList.Add(to.Name, to.Address);
  // The Reply-To comes from the users-file entry matching the sender address. None is set when
  // that lookup gives an empty text.
  const std::string replyto = Replytoforaddress(Loadusers(env_.Datadirectory), from.Address);
  if (!replyto.empty()) message_->SetReplyTo("", replyto);
  const TUnsentBlocks blocks = Splitunsent(stored.Text);
  // The text body first, then the attachments: the message is built in that order.
  std::vector<std::string> body = blocks.Body;
  Wrapatblanks(body, env_.Misc.Zeilenbreite);
  // A line of a single "." stays as the user wrote it; the client stuffs it.
  message_->SetPlainText(Jointextlines(body));
  for (const auto& path : blocks.Attachments) {
    if (FileExists(path))
      message_->AttachFile(path, MimeTypeOfFile(path), false);
    else
      o.Failure("Attchment :" + path + "\r\nkann nicht gelesen werden !");
  }
  for (const auto& c : blocks.Cc) {
    const TAddress a = Splitaddress(c);
    if (!a.Address.empty()) message_->CcList.Add(a.Name, a.Address);
  }
  for (const auto& b : blocks.Bcc) {
    const TAddress a = Splitaddress(b);
    if (!a.Address.empty()) message_->BccList.Add(a.Name, a.Address);
  }
  // A queued message without a To gets its first Cc moved into To, the same rule Queueunsent
  // applies when queuing.
  if (message_->ToList.Count() == 0 && message_->CcList.Count() > 0) {
    message_->ToList.Add(message_->CcList.NameAt(0), message_->CcList.AddressAt(0));
    message_->CcList.Delete(0);
  }
  message_->MakeConsistent();
  // Added after MakeConsistent, like the extra header lines in Finish.
  if (blocks.Autoreply) message_->HeaderLines.push_back("Auto-Submitted: auto-replied");  // RFC 3834
  if (r.chiffre && !Mail_Verschluesseln(o)) return false;
  return Finish(r.From, o);
}

void TSendRun::Row(TFetchObserver& o, bool sent, const std::string& why) {
  TFetchRow row;
  row.Why = why;
  row.Type = sent ? kSendOK : kSendError;
  row.Sender = Formataddress(message_->FromName(), message_->FromAddress());
  row.Subject = message_->Subject();
  row.Recipients = shown_recipients_;
  row.Colour = sent ? 0x008000 : 0xFFFF00;
  o.Row(row);
}

void TSendRun::SMTP_Fehler(const std::string& context, TFetchObserver& o) {
  // Logs the server's last reply and reports it as both status and failure. It then drops the
  // connection and adds a failed row with that reply as its reason.
  const std::string last = TrimBlanks(smtp_->LastResponse());
  Log(last);
  o.Status(context + " SMTP Fehler: " + last);
  o.Failure(context + " SMTP Fehler: " + last);
  smtp_->CloseConnection();
  Row(o, false, last);
}

void TSendRun::SMTP_Protokoll() {
  Log("SMTP Fehler ! - Protokoldaten.");
  Log("Gesendet : Von Name: " + message_->FromName());
  Log("Gesendet : Von Mail: " + message_->FromAddress());
  Log("Gesendet : An Name: " + message_->ToList.NamesText());
  Log("Gesendet : An Mail: " + message_->ToList.AddressesText());
  Log("Gesendet : Subject:" + message_->Subject());
  Log("Gesendet : an SMTP Server:" + smtp_->Host);
  Log("Gesendet : Letzter Fehler:" + TrimBlanks(smtp_->LastResponse()));
  Log("");
}

bool Connectsmtp(TSmtpClient& smtp, const TFetchEnvironment& env, TFetchObserver& o) {
  // Plain connections are allowed either for all servers by the environment, or for this server
  // key by the settings file.
  const std::string key = Plainserverkey("SMTP", smtp.Host, smtp.Port);
  smtp.AllowPlain = env.Allowplain || Plainallowed(env.Settingsfile, key);
  if (smtp.Connect()) return true;
  // A second attempt happens only when the client reports PlainRefused and the observer agrees for
  // this key. The consent is stored first, so later runs connect without asking.
  if (!smtp.PlainRefused || !o.Allowplain(key)) return false;
  Rememberplain(env.Settingsfile, key);
  smtp.CloseConnection();
  smtp.AllowPlain = true;
  return smtp.Connect();
}

bool TSendRun::Mail_Senden(const TUser& account, TFetchObserver& o) {
  TSmtpClient& smtp = *smtp_;
  smtp.Host = account.Smtpserver;  // may carry a port: 465 means TLS, any other STARTTLS when offered
  smtp.Port = 25;
  smtp.UserName = account.Benutzername;
  smtp.Password = account.Passwort;
  smtp.CaFile = env_.CaFile;
  smtp.SetTimeOut(env_.Timeout);
  // Passes current and total bytes to the observer's progress and status line.
  smtp.SetOnProgress([&o](void*, int64_t total, int64_t current) {
    o.Progress(current, total);
    o.Status(std::to_string(current) + " von " + std::to_string(total) + " Bytes gesendet ");
  });
  const std::string subject = message_->Subject();
  o.Status("Verbunden mit: " + account.Smtpserver);
  if (!Connectsmtp(smtp, env_, o)) {
    SMTP_Fehler("Connect", o);
    return false;
  }
  Log("Connect: " + account.Smtpserver + " " + account.Benutzername);
  o.Accountlabel("Sende Nachricht " + subject);
  std::string recipients;
  // The envelope addresses go to the client as one comma-separated text.
  for (const auto& a : envelope_) recipients += (recipients.empty() ? "" : ",") + a;
  if (!smtp.SendMessageTo(message_->FromAddress(), recipients)) {
    SMTP_Fehler("Send", o);
    return false;
  }
  Log("Send: " + subject);
  // With Zusatzspeichern set, the sent source is saved as a text file. If the name with the
  // subject cannot be written, a name of only the time stamp is tried once.
  if (env_.Misc.Zusatzspeichern) {
    const std::string dir = IncludeTrailingSlash(account.Attachmentdir.empty() ? env_.Datadirectory : account.Attachmentdir);
    ForceDirectories(dir);
    const std::string stamp = env_.Now ? env_.Now() : FormatDateText(NowDateTime());
    // The subject is cleaned like every file name, so it never leaves the directory.
    if (!WriteFileAtomic(dir + Safefilename(subject + " " + stamp) + ".txt", message_->SourceText(), 0600))
      WriteFileAtomic(dir + Safefilename(stamp) + ".txt", message_->SourceText(), 0600);
  }
  // The server took the message with its reply to the final "."; a failing
  // QUIT does not make it unsent (another account would deliver it twice).
  if (!smtp.Quit()) Log("Error on Send - Quit " + TrimBlanks(smtp.LastResponse()));
  smtp.CloseConnection();
  Log("Message was Send: " + subject);
  Row(o, true);
  o.Status("");
  return true;
}

bool TSendRun::Nachricht_Versenden(TFetchObserver& o) {
  o.Caption("Sende Nachrichten....");
  bool ok = false;
  // Accounts are tried in users-file order until one sends. A cancel stops before the next
  // account, and with no users ok stays false.
  for (const TUser& u : Loadusers(env_.Datadirectory)) {
    if (cancel_) break;
    ok = Mail_Senden(u, o);
    if (ok) break;
  }
  o.Status("Senden beendet !");
  if (ok) {
    o.Caption("Alle Nachrichten gesendet");
  } else {
    // Runs after every account failed or after a cancel, writing the protocol lines to the log.
    SMTP_Protokoll();
    o.Caption("Nicht alle Nachrichten konnten gesendet werden");
  }
  return ok;
}

TSendSummary TSendRun::Unsent_Versenden(TFetchObserver& o) {
  TSendSummary s;
  cancel_ = false;
  const std::string unsent = store_.Mailboxname(kUnsentbox), sent = store_.Mailboxname(kSentbox);
  // n is advanced only where the message stays in the queue; after a successful move, the same
  // number is read again.
  int n = 1;
  while (!cancel_) {
    TStoredMessage m;
    const TStoreResult r = store_.Read(unsent, n, m);
    // MessageMissing ends the run normally. Any other read error is reported and also ends it.
    if (r.Status == TStoreStatus::MessageMissing) break;
    if (!r.Ok()) {
      o.Failure(r.Reason);
      break;
    }
    // Only the sent letter is skipped, so a message marked failed is tried again on a later run.
    if (m.Record.Flag == kFlagSent) {  // sent before, only its move failed
      ++n;
      continue;
    }
    const bool prepared = Unsent_Laden(m, o);
    const bool ok = prepared && Nachricht_Versenden(o);
    // A message whose send was cancelled keeps its letter and is not counted as failed.
    if (cancel_ && !ok) break;  // an interrupted message keeps its letter
    if (ok) {
      const std::string now = FormatDateText(NowDateTime());
      // The move stamps the moved record with the sent letter and the time of sending.
      const TStoreResult moved = store_.Move(unsent, {n}, sent, [&now](TIndexRecord& rec) {
        rec.Flag = kFlagSent;
        rec.Date = now;
      });
      ++s.Sent;
      if (!moved.Ok()) {
        // Sent, but still in the queue: it must not go out again.
        o.Failure(moved.Reason);
        // Marking it sent in place makes the check above skip it in this run and in later runs.
        store_.SetFlag(unsent, n, kFlagSent);
        ++n;
      }
    } else {
      store_.SetFlag(unsent, n, kFlagFailed);
      o.Status("Mail konnte nicht zugestellt werden ");
      ++s.Failed;
      ++n;
    }
  }
  // The summary text and captions are set only when at least one message went out.
  if (s.Sent > 0) {
    s.Text = std::to_string(s.Sent) + " Nachrichten erfolgreich und\r\n" + std::to_string(s.Failed) +
             " nicht erfolgreich zugestellt.";
    o.Status(s.Text);
    o.Accountlabel("");
    o.Caption("Alle Nachrichten versendet");
  }
  // The log is written once per queue run, and only when something was logged.
  if (!log_.empty()) Writelog();
  return s;
}

}  // namespace quill
