/*
 * Replays every file kept in the fuzzer's crash and seed directories through the same entry point
 * the fuzzer calls, so an input that once crashed it fails an ordinary test run.
 */
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/filter/sgrep_fuzz_input.h"
#include "platform/files.h"

using namespace quill;

// Inputs the fuzzer once crashed on (and its seeds) run as ordinary tests.
TEST(SgrepFuzzReplay, KeptInputsRunCleanly) {
  int count = 0;
  for (const char* sub : {"/fuzz/filter/crashes/", "/fuzz/filter/seeds/filter_sgrep_fuzz/"}) {
    std::string dir = std::string(QUILLPOST_SOURCE_DIR) + sub;
    for (const auto& name : ListFiles(dir, "*")) {
      std::string data;
      ASSERT_TRUE(ReadWholeFile(dir + name, data)) << name;
      // The trace names the current file in any failure reported while that input runs.
      SCOPED_TRACE(name);
      quill::fuzz::RunSgrepInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      ++count;
    }
  }
  // Fails if both directories were empty or missing, so the test cannot pass by finding nothing to
  // run.
  EXPECT_GT(count, 0);
}
