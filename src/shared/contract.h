#pragma once

// The contract between quip and its databases, which quip-db builds and
// checks: one place for the names, numbers and SQL both programs rely on.

#include <cstdint>

// The number of quotations and the highest quotation number.
constexpr int kQuotationCount = 15598;
// The database, looked for in the current working directory only.
constexpr const char* kDatabaseFileName = "fortunes.db";
// The length threshold of -l and -s when -n gives none, in characters.
constexpr int32_t kDefaultLengthThreshold = 160;

// The columns of fortunes that quip's statements name.
inline constexpr const char* kFortunesColumns[] = {"id", "fortune", "length"};

// quip's two statements, each followed by a quotation number in decimal.
constexpr const char* kFortuneQueryPrefix = "SELECT fortune FROM fortunes WHERE id == ";
constexpr const char* kLengthQueryPrefix = "SELECT length FROM fortunes WHERE id == ";

// The table as quip-db builds it, and the index that serves quip -l and -s.
constexpr const char* kCanonicalSchema =
    "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune TEXT NOT NULL,"
    " length INTEGER NOT NULL)";
constexpr const char* kLengthIndexSchema = "CREATE INDEX fortunes_length ON fortunes (length)";
