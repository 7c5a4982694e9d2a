// libFuzzer target: the message parser, part search and part decoding.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quill::fuzz::RunParseInput(data, size);
  return 0;
}
