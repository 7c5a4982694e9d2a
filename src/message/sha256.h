#pragma once
// SHA-256 (FIPS 180-4) of a byte string, as 64 lower-case hex digits. Used to
// identify attachment contents in reports and checks.
#include <string>
#include <string_view>

namespace quill {

std::string Sha256Hex(std::string_view data);

}  // namespace quill
