#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace quill {

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
// Below this, page faults cost less than the system call.
constexpr size_t kFilledMinimum = size_t(1) << 20;

}  // namespace

void ReserveFilled(std::string& into, size_t size) {
  if (into.capacity() >= size) return;
  into.reserve(size);
  if (size < kFilledMinimum) return;
  const uintptr_t start = reinterpret_cast<uintptr_t>(into.data());
  const uintptr_t end = start + size;
  // Whole huge pages inside the buffer: one fault each instead of 512.
  const uintptr_t hugeBegin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t hugeEnd = end & ~(kHugePage - 1);
  if (hugeEnd > hugeBegin)
    (void)::madvise(reinterpret_cast<void*>(hugeBegin), hugeEnd - hugeBegin, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  // The rest in one call. Kernels before 5.14 refuse it; the pages then come
  // one fault at a time as before.
  const uintptr_t pageBegin = start & ~(kPage - 1);
  (void)::madvise(reinterpret_cast<void*>(pageBegin), end - pageBegin, MADV_POPULATE_WRITE);
#endif
}

}  // namespace quill
