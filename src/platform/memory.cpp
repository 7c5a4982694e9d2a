#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace quill {

namespace {

constexpr uintptr_t kPage = 4096;
// Below this, page faults cost less than the system call.
constexpr size_t kFilledMinimum = size_t(1) << 20;

}  // namespace

void ReserveFilled(std::string& into, size_t size) {
  if (into.capacity() >= size) return;
  into.reserve(size);
  if (size < kFilledMinimum) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(into.data());
  const uintptr_t end = start + size;
  // No huge pages: where the system makes them on request, a request can
  // wait for memory to be compacted, and one parse in a few took ten times
  // as long. Ordinary pages asked for in one go cost the same every time.
#ifdef MADV_POPULATE_WRITE
  // Kernels before 5.14 refuse it; the pages then come one fault at a time
  // as before.
  const uintptr_t pageBegin = start & ~(kPage - 1);
  (void)::madvise(reinterpret_cast<void*>(pageBegin), end - pageBegin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace quill
