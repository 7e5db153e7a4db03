#pragma once

#include <cstddef>
#include <string_view>

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values
// above U+10FFFF); on failure *badOffset is the offset of the first bad byte.
bool isValidUtf8(std::string_view text, size_t* badOffset);
