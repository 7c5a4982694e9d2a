// libFuzzer target: compiles arbitrary patterns and runs them on arbitrary text.
#include "sgrep_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quill::fuzz::RunSgrepInput(data, size);
  return 0;
}
