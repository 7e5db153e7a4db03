#pragma once

// The contract between quip and its databases, which quip-db builds and
// checks: one place for the names, numbers and SQL both programs rely on.

#include <cstdint>
#include <string>

// The number of quotations and the highest quotation number.
constexpr int kQuotationCount = 15598;
// The database, looked for in the current working directory only.
constexpr const char* kDatabaseFileName = "fortunes.db";
// The length threshold of -l and -s when -n gives none, in characters.
constexpr int32_t kDefaultLengthThreshold = 160;

// quip's two statements, each followed by a quotation number in decimal.
constexpr const char* kFortuneQueryPrefix = "SELECT fortune FROM fortunes WHERE id == ";
constexpr const char* kLengthQueryPrefix = "SELECT length FROM fortunes WHERE id == ";

// The table as quip-db builds it, and the index that serves quip -l and -s.
constexpr const char* kCanonicalSchema =
    "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune TEXT NOT NULL,"
    " length INTEGER NOT NULL)";
constexpr const char* kLengthIndexSchema = "CREATE INDEX fortunes_length ON fortunes (length)";

// The condition that keeps the rows whose id lies among the numbers.
inline std::string numberRangeCondition() {
  return "id BETWEEN 1 AND " + std::to_string(kQuotationCount);
}

// The condition that keeps the rows whose id names a quotation number the
// way "id == N" does, for statements over the table.
inline std::string numberedRowsCondition() {
  return numberRangeCondition() + " AND id = CAST(id AS INTEGER)";
}
