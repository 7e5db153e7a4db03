#include "stored_length.h"

#include <charconv>
#include <climits>
#include <cstring>

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t parseStoredLength(const char* text) {
  const char* p = text;
  while (isSpace(*p)) {
    ++p;
  }
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') {
    ++p;
  }
  // The digits' magnitude; beyond 64 bits only the saturation matters, and
  // no digits at all read as 0.
  uint64_t magnitude = 0;
  if (std::from_chars(p, p + std::strlen(p), magnitude).ec == std::errc::result_out_of_range) {
    magnitude = UINT64_MAX;
  }
  if (negative) {
    return magnitude > static_cast<uint64_t>(INT32_MAX) ? INT32_MIN
                                                        : -static_cast<int32_t>(magnitude);
  }
  return magnitude > static_cast<uint64_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(magnitude);
}
