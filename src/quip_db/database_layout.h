#pragma once

// How a database that quip-db builds lies out: the numbers each quotation
// takes, and the bytes the file takes, from the library's page arithmetic.

#include <cstddef>
#include <vector>

// The numbers one quotation takes: first .. first + count - 1.
struct NumberRange {
  int first = 0;
  int count = 0;
};

// The page size of the databases built, which the size estimate counts with.
constexpr int kDatabasePageSize = 4096;

// The numbers of quotation index of count quotations spread over numbers
// numbers: each takes numbers / count or one more, in order, from 1.
NumberRange spreadRange(int index, int count, int numbers);

// The bytes, about, that a database takes whose quotations have these sizes
// in bytes, spread over the numbers as a build spreads them; never less.
double estimateDatabaseSize(const std::vector<size_t>& sizes);
