#pragma once

#include <cstdint>

// Reads a stored length's text as quip does (atol's way: leading white
// space, a sign, digits up to the first other character; none gives 0),
// saturated to 32 bits.
int32_t parseStoredLength(const char* text);
