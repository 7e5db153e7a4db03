#pragma once

#include <cstdlib>

#include "contract.h"

// Draws a quotation number from 1 to kQuotationCount: the seeded generator's
// next value modulo kQuotationCount, plus one, the same in both modes.
inline int drawQuotationNumber() { return std::rand() % kQuotationCount + 1; }
