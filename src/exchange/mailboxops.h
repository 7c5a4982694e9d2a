#pragma once
// What the mailbox window does to messages, without widgets: copying with
// the target's status letter, deleting with the attachment files no other
// message names, the search mailbox, moving by a field, searching, the
// export text of one message, and the attachment files every stored
// message names. Everything goes through the store's value calls; the
// results say what was done and what not, in German.
#include <string>
#include <vector>

#include "exchange/mailboxtransfer.h"
#include "exchange/storing.h"
#include "store/nmailbox.h"

namespace quill {

// The status letter a copy gets in mailbox `target`: sent mail "O", the send
// queue "Q", any other mailbox keeps the message's own letter.
char Copyletter(int target, char own);

// Copies the messages of mailbox `source` to `target` with their record
// (subject, sender, UIDL, flags) and text; the copy's letter per Copyletter.
TTransferResult Copymessages(Tnmailbox& store, int source, const std::vector<int>& numbers, int target);

// The files the messages name that no other stored message (in any
// mailbox) still names.
std::vector<std::string> Unsharedattachments(const Tnmailbox& store, int source, const std::vector<int>& numbers,
                                             bool* complete = nullptr);
// Deletes the messages and then those of their attachment files that no
// message left in any mailbox names. When any mailbox cannot be read, every
// file is kept.
TTransferResult Deletemessages(Tnmailbox& store, int source, const std::vector<int>& numbers);


// The search mailbox "Suche": created and listed when missing, emptied, then
// filled with copies of every message of every other mailbox whose chosen
// fields contain the text (without regard to case). Returns its number.
struct TMatchFields {
  bool Sender = true, Recipient = false, Subject = true, Body = false;
};
int Collectmatches(Tnmailbox& store, const std::string& text, const TMatchFields& fields, TTransferResult* result);

// Copies or moves the messages of `source` whose field (0 sender,
// 1 recipients, 2 subject, 3 date) contains the term to `target`.
TTransferResult Movematching(Tnmailbox& store, int source, const std::string& term, int field, bool move, int target);

// The first message of the mailbox whose sender, subject or text contains
// the text (case-sensitive); 0 when none.
int Findmessage(const Tnmailbox& store, int mailbox, const std::string& text);

// The account imported and appended mail is stored for: the name, address
// and attachment directory of the settings file's section "Einstellungen"
// (the attachment directory defaults to the data directory).
TStoreAccount Settingsaccount(const std::string& settingsfile, const std::string& datadir);
// Every folder the fetch run saves attachments into: the settings account's
// and each account's of the user file.
std::vector<std::string> Attachmentdirectories(const std::string& settingsfile, const std::string& datadir);

// The export text of one message: "to: ", "From: ", "Date: ", "Subject: ",
// an empty line, then the text (CR LF lines).
std::string Messageexporttext(const TStoredMessage& m);

}  // namespace quill
