#pragma once
// Moving mail in and out of a mailbox as files: the program's own text
// format (a "to:", "From:", "Date:", "Subject:" block, the text, a line "."
// per message) and mbox in the mboxrd form other mail programs read and
// write. Texts are Windows-1252 program text; files are bytes.
#include <string>
#include <vector>

#include "exchange/storing.h"
#include "store/nmailbox.h"

namespace quill {

// How a transfer of many messages went.
struct TTransferResult {
  int Done = 0;       // messages written or stored
  int Skipped = 0;    // messages that could not be read or stored
  std::string Error;  // German, the first reason; empty when all went well
  bool Ok() const { return Skipped == 0 && Error.empty(); }
};

// The text export of mailbox `number` (CR LF lines); a message that cannot
// be read is skipped and counted. An empty mailbox gives an empty text.
std::string Exportmailboxtext(const Tnmailbox& store, int number, TTransferResult* result = nullptr);
// Imports the text format into mailbox `number`. Each message gets the
// fields its own lines give (and nothing of any other message): unread, no
// UIDL. The header lines and the "." stay inside each text. All messages
// are stored in one append.
TTransferResult Importmailboxtext(Tnmailbox& store, int number, const std::string& data);

// One stored message as an Internet message: its header fields (sender,
// recipients and Cc split into name and address; texts outside ASCII as
// encoded words), its text (without the attachment lines) and, as MIME
// attachments, the files its attachment lines name that can still be read:
// only the lines the fetch run wrote, and when `attachmentdirs` is given only
// files inside one of those folders.
std::string Storedmessagesource(const TStoredMessage& message, const std::vector<std::string>& attachmentdirs = {});

// mboxrd export of mailbox `number`.
TTransferResult Exportmbox(const Tnmailbox& store, int number, std::string& out,
                           const std::vector<std::string>& attachmentdirs = {});
// mboxrd import into mailbox `number`: every message is stored as fetched
// mail is (attachments saved for the account, text body, index fields), all
// in one append with a few flushes.
TTransferResult Importmbox(Tnmailbox& store, int number, const std::string& data, const TStoreAccount& account,
                           const std::string& now);

}  // namespace quill
