#pragma once
// What the message fuzzers do with one input; shared with the regression
// test that replays kept crash inputs. Each function aborts when an
// invariant of the codecs is broken, so a wrong result counts as a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "message/codecs.h"
#include "message/mailmessage.h"

namespace quill::fuzz {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

// Parse, find the parts, decode every part, read the header fields, then
// restructure and build the message and parse the result again.
inline void RunParseInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  TMailMessage m;
  m.ParseText(text, true);
  m.FindParts();
  std::vector<TMailPart*> stack{&m};
  while (!stack.empty()) {
    TMailPart* p = stack.back();
    stack.pop_back();
    p->DecodeBody();
    (void)p->AttachmentFileName();
    for (auto& c : p->SubParts) stack.push_back(c.get());
  }
  (void)m.Subject();
  (void)m.Date();
  (void)m.FromName();
  (void)m.FromAddress();
  for (int i = 0; i < m.ToList.Count(); ++i) (void)m.ToList.AddressAt(i);
  (void)m.CcList.NamesText();
  size_t attachments = m.Attachments.size();
  m.MakeConsistent();
  Check(!m.NeedsBodyBuild && !m.NeedsRestructure && !m.NeedsPartSearch);
  TMailMessage back;
  back.ParseText(m.SourceText(), true);
  back.FindParts();
  (void)attachments;
}

// The header functions on the input, and round trips of the encoders.
inline void RunHeaderInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)DecodeHeaderWords(text);
  std::string canon = CanonHeaderLine(text);
  (void)FieldValue(canon);
  (void)FieldParam(text, "name");
  (void)FieldParam(canon, "boundary");
  size_t semi = text.find(';');
  if (semi != std::string_view::npos) {
    std::string_view param = text.substr(semi + 1, 8);
    (void)FieldParam(text, param);
    (void)ReplaceFieldParam(text, param, "x");
  }
  (void)ReplaceFieldValue(text, "v");
  TDateTime dt = ParseMailDate(text);
  if (dt != 0) Check(ParseMailDate(FormatMailDate(dt)) != 0);
  (void)FoldHeaderLines(text);
  (void)UuDecodeLine(text);

  std::string raw(text);
  if (raw.find('\0') == std::string::npos)
    Check(DecodeHeaderWords(EncodeHeaderWord(raw, "iso-8859-1")) == raw);
  std::string qp = QpEncode(raw, false);
  std::string expect = raw;
  if (!expect.empty() && !(expect.size() >= 2 && expect.compare(expect.size() - 2, 2, "\r\n") == 0))
    expect += "\r\n";
  Check(QpDecode(qp) == expect);
  std::string b64 = Base64EncodeStream(raw);
  std::string back;
  size_t pos = 0;
  std::string_view line;
  while (NextTextLine(b64, pos, line)) Base64DecodeCharsAppend(line, back);
  Check(back == raw);
}

}  // namespace quill::fuzz
