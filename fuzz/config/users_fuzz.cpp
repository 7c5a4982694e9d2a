// Arbitrary bytes as a user record, as an address text and as the leading
// lines of a stored message. A decoded record must encode to a record that
// decodes to the same user (the file is rewritten from what was read).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/users.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string record = in;
  record.resize(quill::kUserRecordSize, '\0');
  const quill::TUser u = quill::DecodeUser(record);
  const std::string again = quill::EncodeUser(u);
  if (again.size() != quill::kUserRecordSize) std::abort();
  if (quill::EncodeUser(quill::DecodeUser(again)) != again) std::abort();

  std::vector<quill::TUser> users{u};
  (void)quill::Replytoforaddress(users, in);
  (void)quill::Addressbookforaddress(users, in);

  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= in.size()) {
    size_t nl = in.find('\n', start);
    if (nl == std::string::npos) nl = in.size();
    lines.push_back(in.substr(start, nl - start));
    start = nl + 1;
  }
  for (const std::string& p : quill::Attachmentreferences(lines))
    if (p.find('\n') != std::string::npos) std::abort();
  return 0;
}
