#pragma once
// Storing fetched and imported mail: saving a message's attachments into the
// account's attachment directory and building the stored-message record
// (`Mail_Ablegen`), appending it unless its UIDL is already stored
// (`Mail_Einsortieren`), and queueing automatic answers (`Antwort_Einreihen`).
// All texts are Windows-1252 program text.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "message/mailmessage.h"
#include "platform/files.h"
#include "store/nmailbox.h"

namespace quill {

// What storing needs of an account.
struct TStoreAccount {
  std::string Name;
  std::string Address;
  std::string Attachmentdir;       // ends with "/"
  std::string Receiptfile;         // "Bestätigung": file of the read receipt, may be empty
  std::string Standardanswerfile;  // may be empty
};

// The stored-message record handed to the store.
struct TStoredRecord {
  std::string Subject, From, To, Date, UIDL;
  std::vector<std::string> Text;  // attachment lines, then the text body
  std::string Cc;                 // comma-text of the Cc addresses
  int Attachlength = 0;           // characters of the attachment lines (with CR LF)
  bool chiffre = false;
  char Flag = kFlagUnread;
  bool Wantsreply = false;
  // Empty when every attachment was saved; otherwise why one could not be
  // (German). Such a record must not be stored: the message stays on the
  // server and is fetched again.
  std::string Error;
  bool Complete() const { return Error.empty(); }

  // The store's record and text of this message (the sender gets "," and the
  // Cc text when there is one).
  TStoredMessage Stored() const;
};

// The receipt address: the value of the last receipt-request header present.
std::string ReceiptAddress(const TMailPart& message);

// Plain text of an ".mmcf" file: its name (without directory and extension)
// is the decimal seed of x(n+1) = x(n) * 134775813 + 1 mod 2^32; each byte is
// XORed with the top 8 bits of the next value. Empty when the name is no
// number or the file cannot be read.
std::string DecryptMmcf(const std::string& path);
// The same for bytes already read, with the seed taken from `name`.
std::string DecryptMmcf(const std::string& name, std::string data);

// A random UIDL for a message whose server gives none: 0 to 2147483646.
std::string RandomUidl();

// Saves the attachments (and an HTML body) of a parsed message into the
// account's attachment directory and builds the record. `now` names the
// saved files (cleaned date-time text). A file name already taken gets a
// counter, so two attachments of the same name never overwrite each other.
// With `deferred`, the files are flushed to disk only by its Sync, which
// must then come before the record is stored.
TStoredRecord Mail_Ablegen(TMailMessage& message, const TStoreAccount& account, const std::string& uidl,
                           const std::string& now, TDeferredSync* deferred = nullptr);

// Appends the record to mailbox `number` unless a message with its UIDL,
// fetched for the same account (the record's To), is stored in any mailbox.
// Stored means the message is on disk; UidlKnown that it was there already;
// anything else that it is not stored. An incomplete record is not stored.
TStoreResult Mail_Einsortieren(Tnmailbox& store, int number, const TStoredRecord& record);

// Removes the attachment files a fresh record's Mail_Ablegen saved, for a
// record that was not stored (their names were made unique for it, so no
// stored message names them).
void Discardattachments(const TStoredRecord& record);

enum class TAnswerKind { Standard, Receipt };

// Resolves the template file of an automatic answer: a name with a "/" is a
// path, any other name lies in the data directory.
std::string Answertemplatepath(const std::string& datadir, const std::string& name);

// Queues an automatic answer in mailbox 4 ("Q"), built from a saved mail
// file template with placeholders. False when the template cannot be read
// or the answer could not be stored (nothing is queued then).
bool Antwort_Einreihen(Tnmailbox& store, const std::string& templatefile, const std::string& name,
                       const std::string& address, const std::string& subject, const TStoreAccount& account,
                       const std::string& now_text);

}  // namespace quill
