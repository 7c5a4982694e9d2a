#pragma once
// Forms the texts the filter checks receive from a parsed message, the way
// the fetch run does after TOP (header only) or after the full download.
#include "exchange/filter.h"

namespace quill {

class TMailMessage;

// Sender, subject, recipients and header texts from the header; the body
// text from the plain-text body (empty for a header-only message). Runs the
// message's part search when it is pending.
TFilterTexts FormFilterTexts(TMailMessage& message);

}  // namespace quill
