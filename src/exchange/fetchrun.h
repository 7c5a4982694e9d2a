#pragma once
// The fetch run: for every account of the user file, log in to its POP3
// server, judge every new message by its header (positive lists, pattern
// list, block lists, heuristic), download and store what is accepted, park
// or delete what is filtered, queue automatic answers, and report each
// message as a result row. No widgets: a window and the command-line tool
// both watch it through TFetchObserver and answer its questions.
//
// Mail is never lost: a message is deleted on the server only after the
// store reported it stored (on disk), or when the user's settings say that
// filtered mail is to be deleted; a cancelled run ends the connection
// without QUIT, so the server keeps every message of it.
//
// All texts are Windows-1252 program text.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/miscsettings.h"
#include "config/users.h"
#include "exchange/filter.h"
#include "exchange/storing.h"
#include "platform/files.h"
#include "store/nmailbox.h"

namespace quill {

class TPop3Client;
class TSmtpClient;
class TMailMessage;
class TSendRun;
struct TOutgoing;
struct TSendSummary;

// Result types of the rows.
enum TFetchResult : int {
  kFetchHeuristic = 0,  // "Del": the heuristic filtered it
  kFetchBlocked = 1,    // "Del": a block list
  kFetchPattern = 2,    // "Del": the pattern list
  kFetchPositive = 3,   // "OK": a positive list let it through
  kFetchAccepted = 4,   // "OK": stored
  kFetchTrash = 5,      // "Trash": parked in the trash mailbox
  kFetchSkip = 6,       // "Skip": stored already
  kSendOK = 7,          // "Send": a queued message went out
  kSendError = 8,       // "Err:": a server refused it
};

// The first cell's text of a row type: "Del", "OK", "Trash", "Skip".
const char* Fetchresultcell(int type);

struct TFetchRow {
  int Type = kFetchAccepted;
  std::string Sender;      // as displayed
  std::string Subject;     // "%" escapes decoded
  std::string Recipients;  // as displayed
  std::string Why;         // list file and entry, pattern, or heuristic step; empty for plain mail
  std::string Account;     // the account's address
  uint32_t Colour = 0;     // 0xRRGGBB of the account's rows
};

// One line of the pre-selection.
struct TPreselectItem {
  int Number = 0;     // message number on the server
  std::string Line;   // sender as displayed " : " subject " : " recipients
  std::string Why;    // what the filters would decide, and why ("" when they would accept it)
  bool Checked = false;
};

enum class TPreselectMode { Cancelled, Download, Delete };

class TFetchObserver {
 public:
  virtual ~TFetchObserver() = default;
  virtual void Status(const std::string& text) {}
  virtual void Accountlabel(const std::string& text) {}
  virtual void Caption(const std::string& text) {}
  virtual void Row(const TFetchRow& row) {}
  // A message larger than the limit: true to download it.
  virtual bool Asksize(const std::string& sender, const std::string& subject, int64_t bytes) { return false; }
  // The answer Asksize gives to every message when it is fixed beforehand
  // (1 yes, 0 no), -1 when each is asked at its turn. A fixed yes lets a
  // large message go ahead on the wire like any other.
  virtual int Fixedsizeanswer() const { return -1; }
  // The pre-selection: the observer checks items and chooses the mode;
  // Cancelled downloads and deletes nothing.
  virtual TPreselectMode Preselect(std::vector<TPreselectItem>& items) { return TPreselectMode::Cancelled; }
  // An account that could not be reached or logged in to, or a message that
  // could not be fetched or stored (German, as the run reports it).
  virtual void Failure(const std::string& text) {}
  // Bytes received of the current message.
  virtual void Progress(int64_t received, int64_t size) {}
  // Messages of the current account handled so far.
  virtual void Accountprogress(int handled, int count) {}
  // A server ("POP3 host:port", "SMTP host:port") offers no encryption:
  // true when the user, warned, allows the password to go unencrypted to it
  // from now on. Nobody asked means no.
  virtual bool Allowplain(const std::string& server) { return false; }
};

struct TFetchSummary {
  int Processed = 0;     // new messages judged (stored ones skipped do not count)
  int Filtered = 0;
  int Skipped = 0;       // already stored
  int Failedaccounts = 0;
  std::string Text;      // "Keine neue Mail abgerufen ! " ...
  bool Refused = false;  // another transfer was running
};

// What the run needs besides the store and the filters.
struct TFetchEnvironment {
  std::string Datadirectory;  // ends with "/"
  bool Debug = false;         // "-debug": never delete on the server (pre-selection deletions excepted)
  TMiscsettings Misc;         // separate copy, standard answer
  std::string CaFile;         // extra trusted CA certificates; empty: the default
  std::string Settingsfile;   // keeps the servers allowed an unencrypted password; empty: none kept
  bool Allowplain = false;    // every server may receive the password unencrypted (the tool's --allow-plain)
  int Timeout = 150;          // seconds per server reply
  std::function<std::string()> Now;  // date-time text "dd.mm.yyyy hh:mm:ss"; default: the clock
  // Called at the start of every run to bring the values above up to date
  // (debug mode and the settings may change while the program runs).
  std::function<void(TFetchEnvironment&)> Beforerun;
};

// The name under which an unencrypted password is allowed for a server:
// "POP3 host:port" / "SMTP host:port".
std::string Plainserverkey(const std::string& protocol, const std::string& host, int default_port);

class TFetchRun {
 public:
  TFetchRun(Tnmailbox& store, TFilter& filter, TFetchEnvironment env);
  ~TFetchRun();
  TFetchRun(const TFetchRun&) = delete;
  TFetchRun& operator=(const TFetchRun&) = delete;

  // The whole run over every account of the user file, then the send run
  // of the unsent mailbox.
  TFetchSummary Empfangenclick(TFetchObserver& observer);
  // The send run alone ("Ungesendete Mails verschicken"); refused while
  // another transfer runs.
  TSendSummary Unsent_Send(TFetchObserver& observer);
  // Sends one mail at once (the compose window); false when it did not go
  // out or another transfer runs.
  bool Sendnow(const TOutgoing& mail, TFetchObserver& observer);
  TSendRun& Sender() { return *send_; }
  // The run for one account; false when it could not be reached or logged in.
  bool Account_Abholen(const TUser& account, TFetchObserver& observer);

  // Ends the run at once: every loop stops, the connection is closed without
  // QUIT and without DELE.
  void Cancel();
  // "Abzuholende Mail löschen": once the command in flight is answered, the
  // message being fetched is deleted on the server, the connection ends
  // with QUIT (so the deletion takes effect) and the run stops.
  void Deletecurrent();
  bool Busy() const { return busy_; }
  bool Cancelled() const { return cancel_; }

  // The POP3 log of this run object (every line since it was made).
  const std::vector<std::string>& Pop3log() const { return log_; }
  // Writes the log to "pop3.log" in the data directory.
  bool Writelog() const;

  TPop3Client& Pop3() { return *pop3_; }

 private:
  struct Current;
  void Log(const std::string& line);
  void Report(TFetchObserver& o, const std::string& text);
  void Ergebnis_Eintragen(TFetchObserver& o, Current& c, int type, const std::string& why);
  bool Mail_Laden(TFetchObserver& o, Current& c);
  void Mail_Herunterladen(TFetchObserver& o, Current& c, int type, const std::string& why);
  void Mail_Ausfiltern(TFetchObserver& o, Current& c, int type, const std::string& why);
  void Forward(TFetchObserver& o, Current& c);
  void Answers(TFetchObserver& o, Current& c);
  bool Dele(Current& c);
  bool Preselection(TFetchObserver& o, Current& c, int count);
  // Which listed messages (by number; entry 0 unused) are stored already,
  // from one lookup of the whole UIDL listing;
  // `fresh` gets the others in order, `records` the stored ones' records.
  std::vector<bool> Storedalready(const std::vector<std::string>& ids, int count, const std::string& account,
                                  std::vector<TIndexRecord>* records, std::vector<int>& fresh);
  // Sends the TOPs of fresh[next .. at + window) ahead once no more than
  // half a window is on its way; false when the server takes none.
  bool Topsahead(const std::vector<int>& fresh, size_t at, size_t window, size_t& next);
  // What the filters decide for a message's header texts.
  int Judge(const TFilterTexts& texts, const TUser& account, TFilterHit& hit);
  // A message's header texts, judged ahead or read at its turn.
  struct TJudgement {
    TFilterTexts texts;
    std::string header;  // read at its turn only (for a stand-in UIDL)
    int type = kFetchAccepted;
    TFilterHit hit;
    bool judged = false;
  };
  // Where a run over many messages stands with the commands it sent
  // ahead of their turn (servers that take pipelined commands).
  struct TReadahead {
    bool on = false;
    size_t next_top = 0;   // index in the fresh messages of the next TOP to send
    size_t next_retr = 0;  // ... of the next message to judge ahead
    std::deque<std::pair<size_t, int64_t>> retrs;  // RETRs on their way: index, size
    int64_t bytes = 0;
    std::map<int, TJudgement> judged;  // by message number
  };
  // Sends the next TOPs and, for messages whose header has come and that
  // will be downloaded without a question, their RETRs.
  void Sendahead(TFetchObserver& o, Current& c, const std::vector<int>& fresh, size_t at,
                 const std::function<std::string(int)>& uidl, TReadahead& ahead);
  // Stored messages are gathered and written in bundles (one flush to disk
  // for many messages); their DELE goes out only after the bundle is on
  // disk. False when the message was not taken (stored already or refused).
  bool Queue(TFetchObserver& o, Current& c, int target, const TStoredRecord& record);
  // Writes the gathered messages; `dele` sends their deletions afterwards.
  void Flushpending(TFetchObserver& o, bool dele);
  struct Pending;
  std::vector<Pending> pending_;
  size_t pending_bytes_ = 0;
  TDeferredSync unsynced_;  // attachment files of the pending messages
  std::vector<int> checked_;  // mailboxes found able to take the pending messages

  Tnmailbox& store_;
  TFilter& filter_;
  TFetchEnvironment env_;
  std::unique_ptr<TPop3Client> pop3_;
  std::unique_ptr<TSmtpClient> smtp_;
  std::unique_ptr<TMailMessage> message_;
  std::unique_ptr<TMailMessage> peek_;  // headers judged ahead
  std::unique_ptr<TSendRun> send_;
  std::vector<std::string> log_;
  bool busy_ = false;
  bool cancel_ = false;
  bool delete_current_ = false;
  bool account_failed_ = false;
  int processed_ = 0, filtered_ = 0, skipped_ = 0;
};

// A stable stand-in for the UIDL of a server that gives none: a hash of the
// header lines TOP returned, marked so it never equals a server's UIDL.
std::string Substituteuidl(const std::string& header_text);

// The summary text of a run: "Keine neue Mail abgerufen ! ", "1 neue Mail
// abgerufen ", "N neue Mails abgerufen ", then "F ausgefiltert." when any.
std::string Fetchsummarytext(int processed, int filtered);

// True when a message is automatic mail that must not be answered
// automatically (Auto-Submitted other than "no", Precedence bulk, junk or
// list, a List-Id, an empty Return-Path, or a sender that is the account
// itself, MAILER-DAEMON or postmaster).
bool Isautomaticmail(const TMailMessage& message, const std::string& own_address);

}  // namespace quill
