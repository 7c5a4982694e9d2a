/*
 * Builds the texts a filter check sees from one parsed message: the sender and recipient texts
 * with their addresses decoded, the header lines joined and decoded, and the plain-text body found
 * after the part search.
 */
#include "exchange/filtermessage.h"

#include "message/codecs.h"
#include "message/mailmessage.h"

namespace quill {

namespace {

// Puts CR LF between lines but not after the last one; an empty list gives an empty text.
std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

void AppendShown(std::string& out, const TMailRecipients& list) {
  for (int i = 0; i < list.Count(); ++i) {
    if (!out.empty()) out += ",";
    // Names come decoded from the message model; addresses are decoded here.
    out += Formataddress(list.NameAt(i), DecodeHeaderWords(list.AddressAt(i)));
  }
}

}  // namespace

TFilterTexts FormFilterTexts(TMailMessage& message) {
  TFilterTexts t;
  t.sender_address = DecodeHeaderWords(message.FromAddress());
  t.sender = Formataddress(message.FromName(), t.sender_address);
  t.subject = message.Subject();
  // AppendShown adds a comma only when the text already holds an entry, so To and Cc end up as one
  // comma-separated list.
  AppendShown(t.recipients, message.ToList);
  AppendShown(t.recipients, message.CcList);
  t.to_text = message.ToList.NamesText() + " " + message.ToList.AddressesText();
  t.raw_header_lines = JoinCrLf(message.HeaderLines);
  t.header_lines = DecodePercentEscapes(DecodeHeaderWords(t.raw_header_lines));
  message.FindParts();
  t.body = JoinCrLf(message.PlainTextLines);
  return t;
}

}  // namespace quill
