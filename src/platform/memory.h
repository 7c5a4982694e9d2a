#pragma once
// Large buffers that are filled right after they are made (a mail's parts,
// their decoded contents).
#include <cstddef>
#include <string>

namespace quill {

// Gives `into` room for at least `size` bytes. A buffer of megabytes is
// filled at once, so its pages are asked for in one go instead of one page
// fault per 4 kB while it is written: for a 10 MB mail that is most of the
// parse time in a fresh process. The contents of `into` stay as they are.
void ReserveFilled(std::string& into, size_t size);

}  // namespace quill
