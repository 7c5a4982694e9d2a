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

// The text export of mailbox `number` (CR LF lines); a message that cannot
// be read is skipped. An empty mailbox gives an empty text.
std::string Exportmailboxtext(Tnmailbox& store, int number);
// Imports the text format into mailbox `number`; returns the number of
// messages appended. The header lines and the "." stay inside each text.
int Importmailboxtext(Tnmailbox& store, int number, const std::string& data);

// One stored message as an Internet message: its header fields, its text
// (without the attachment lines) and, as MIME attachments, the files its
// "Y-Attachment=" lines name that can still be read.
std::string Storedmessagesource(Tnmailbox& store);

// mboxrd export of mailbox `number`; returns the number of messages written.
int Exportmbox(Tnmailbox& store, int number, std::string& out);
// mboxrd import into mailbox `number`: every message is stored as fetched
// mail is (attachments saved for the account, text body, index fields).
int Importmbox(Tnmailbox& store, int number, const std::string& data, const TStoreAccount& account,
               const std::string& now);

}  // namespace quill
