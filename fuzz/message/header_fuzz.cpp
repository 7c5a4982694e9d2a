// libFuzzer target: header words, header lines, dates and encoder round trips.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quill::fuzz::RunHeaderInput(data, size);
  return 0;
}
