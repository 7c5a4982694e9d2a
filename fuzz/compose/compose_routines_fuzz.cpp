// The first byte picks a routine (and a width); the rest is its input.
// Besides not crashing or hanging, the routines keep a few promises that are
// checked here: wrapping never loses or adds a character, a saved mail reads
// back as written, and a text without markup passes Htmltotext unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "compose/mailroutines.h"
#include "compose/savedmail.h"
#include "message/codecs.h"

using namespace quill::compose;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Withoutbreaks(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != '\r' && c != '\n') out.push_back(c);
  return out;
}

// A field value that the file format can hold: one line, not empty.
std::string Fieldtext(std::string_view s) { return Withoutbreaks(s); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0] % 8;
  const int width = data[0] / 8;  // 0 to 31
  const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

  switch (mode) {
    case 0: {
      const TAddress a = Splitaddress(in);
      (void)quill::Formataddress(a.Name, a.Address);
      break;
    }
    case 1:
      (void)Replysubject(in, "01.08.2009 14:05");
      break;
    case 2: {
      TLines lines = Splittextlines(in);
      std::string datevalue;
      Expandplaceholders(lines, datevalue, in, "%en%", "%ea%", "%sn%", "%sa%", "N");
      break;
    }
    case 3: {
      const std::string text = Decodeentities(Htmltotext(in));
      (void)text;
      if (in.find('<') == std::string_view::npos && in.find('>') == std::string_view::npos)
        Check(Htmltotext(in) == in);
      break;
    }
    case 4:
      (void)Decodepercent(in);
      (void)Safefilename(in);
      (void)Sameextension(in.substr(0, in.size() / 2), in.substr(in.size() / 2));
      break;
    case 5: {
      // Every character of the input is in the output, in order, apart from
      // the line breaks between entries.
      TLines lines = {std::string(in)};
      Wrapatblanks(lines, width);
      std::string joined;
      for (const std::string& l : lines) joined += l;
      Check(joined == Withoutbreaks(in));
      break;
    }
    case 6: {
      const TSavedmail m = Readsavedmail(in);
      // Whatever was read is written and read back the same.
      const TSavedmail back = Readsavedmail(Writesavedmail(m));
      Check(back.Sender == Fieldtext(m.Sender) && back.To == m.To && back.Subject == m.Subject &&
            back.Cc == m.Cc && back.Bcc == m.Bcc && back.Attachments == m.Attachments);
      break;
    }
    case 7: {
      TLines lines = Splittextlines(in);
      Wrapatblanks(lines, width);
      break;
    }
  }
  return 0;
}
