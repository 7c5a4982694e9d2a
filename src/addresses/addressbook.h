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

}  // namespace quill
