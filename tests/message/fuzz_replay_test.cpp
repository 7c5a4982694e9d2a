// Replays the kept fuzzer crash inputs and the seed messages through the
// fuzz targets' code, so a fixed crash stays fixed.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz_inputs.h"
#include "platform/files.h"

namespace quill {
namespace {

void ReplayDir(const std::string& target, void (*run)(const uint8_t*, size_t)) {
  namespace fs = std::filesystem;
  size_t replayed = 0;
  const std::string base = std::string(QUILLPOST_SOURCE_DIR) + "/fuzz/message/";
  for (const char* kind : {"crashes/", "seeds/"}) {
    fs::path dir = base + kind + target;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::string data;
      ASSERT_TRUE(ReadWholeFile(entry.path().string(), data));
      SCOPED_TRACE(entry.path().string());
      run(reinterpret_cast<const uint8_t*>(data.data()), data.size());
      ++replayed;
    }
  }
  // A missing or emptied corpus would let this pass without testing anything.
  EXPECT_GT(replayed, 0u) << "no inputs for " << target;
}

TEST(FuzzReplay, ParseInputs) { ReplayDir("message_parse_fuzz", fuzz::RunParseInput); }
TEST(FuzzReplay, HeaderInputs) { ReplayDir("message_header_fuzz", fuzz::RunHeaderInput); }

}  // namespace
}  // namespace quill
