#pragma once
// Address book files: plain text, one entry per line (CR LF), each entry a
// text Splitaddress can read; the normal form is "\"name\" <address>". In
// memory the entries are sorted without regard to letter case, and entries
// that differ only in case count as one.
#include <string>
#include <vector>

namespace quill {

// The entries of an address book file; false when it cannot be read.
bool Loadaddressbook(const std::string& path, std::vector<std::string>& entries);
// Sorts without regard to case and keeps the first of entries equal but for case.
void Sortaddressbook(std::vector<std::string>& entries);
// Writes the entries atomically; false when the file cannot be written.
bool Saveaddressbook(const std::string& path, const std::vector<std::string>& entries);

// Reloads the file and, when the entry is not in it (case ignored), adds it,
// sorts without duplicates and saves. True when the entry was already there.
// `saved` tells whether a needed save succeeded.
bool Addifabsent(const std::string& path, const std::string& entry, bool* saved = nullptr);

// The normal form of an entry: "\"name\" <address>" (an empty pair of quotes
// when it has no name).
std::string Normaladdress(const std::string& entry);
// Every entry in the normal form, then sorted without duplicates.
void Normalizeaddressbook(std::vector<std::string>& entries);

// Entries read from an exported address list, in the normal form: vCard 2.1,
// 3 and 4 (folded lines, several EMAIL lines per card, FN or else N as the
// name), CSV with a header row naming the name and e-mail columns ("," or
// ";" separated, quoted fields), or else one address per line. Text in
// UTF-8 is converted; other text is taken as Windows-1252.
std::vector<std::string> Readaddresslist(const std::string& data);
// Adds the entries whose address (case ignored) is not in the book yet, then
// sorts without duplicates; the number added.
int Mergeaddresses(std::vector<std::string>& book, const std::vector<std::string>& imported);

}  // namespace quill
