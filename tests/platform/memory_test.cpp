#include <gtest/gtest.h>

#include <string>

#include "platform/memory.h"

using namespace quill;

TEST(Memory, ReservedBuffersKeepTheirTextAndTakeTheirSize) {
  // Small sizes take the allocator's way; megabytes get their pages at once.
  for (size_t size : {size_t(0), size_t(100), size_t(1) << 20, (size_t(5) << 20) + 123}) {
    std::string s = "Anfang";
    ReserveFilled(s, size);
    EXPECT_EQ(s, "Anfang") << size;
    EXPECT_GE(s.capacity(), size) << size;
    const char* data = s.data();
    s.resize(size > 6 ? size : 6, 'x');
    EXPECT_EQ(s.data(), data) << "filled without moving, " << size;
    EXPECT_EQ(s.compare(0, 6, "Anfang"), 0);
    EXPECT_EQ(s.back(), size > 6 ? 'x' : 'g');
  }
  std::string big(3 << 20, 'y');
  ReserveFilled(big, 100);  // already large enough: untouched
  EXPECT_EQ(big, std::string(3 << 20, 'y'));
}
