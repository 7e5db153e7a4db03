/*
 * Walks the text once, skipping ASCII runs a word at a time. Each multibyte sequence is decoded
 * from its lead byte and rejected if it is cut short, overlong, a surrogate or above U+10FFFF.
 */
#include "utf8.h"

#include <cstdint>
#include <cstring>

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

bool isValidUtf8(std::string_view text, size_t* badOffset) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    // Most text is ASCII: eight bytes at a time while no high bit is set.
    while (size - i >= sizeof(uint64_t)) {
      uint64_t word = 0;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) {
        break;
      }
      i += sizeof word;
    }
    if (i == size) {
      break;
    }
    const unsigned char lead = bytes[i];
    size_t extra = 0;
    unsigned long codePoint = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // Starting at C2 excludes C0 and C1, which can only encode overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
      codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      codePoint = lead & 0x07;
    } else {
      *badOffset = i;
      return false;
    }
    // The lead needs extra more bytes after it; E2 with only one byte left after it is cut short.
    if (size - i <= extra) {
      *badOffset = i;
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (!isContinuation(bytes[i + k])) {
        *badOffset = i;
        return false;
      }
      codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
    }
    // E0 80 80 decodes to 0 and is overlong; ED A0 80 decodes to D800, a surrogate. Every failure
    // reports the lead byte's offset.
    const bool overlong = (extra == 2 && codePoint < 0x800) || (extra == 3 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) {
      *badOffset = i;
      return false;
    }
    i += extra + 1;
  }
  return true;
}
