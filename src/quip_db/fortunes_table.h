#pragma once

// The table fortunes as quip reads it: what stands under the name, and
// which of its rows quip's statements reach.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "tool_status.h"

// What stands under the name fortunes. Tables and views share the name that
// a statement's FROM reads; an index or a trigger named fortunes is no part
// of it.
enum class FortunesKind { kNone, kTable, kView, kVirtualTable };

// The shape of fortunes, judged once for every command.
struct FortunesShape {
  FortunesKind kind = FortunesKind::kNone;
  std::vector<std::string> missingColumns;  // of a table: the contract's columns it lacks
};

// Reads the shape of fortunes; fails only when the schema cannot be read.
ToolStatus readFortunesShape(sqlite3* db, const std::string& path, FortunesShape* shape);

// Why the rows of fortunes are not read, in a few words such as "fortunes is
// a view, not a table"; empty for a table with the contract's columns.
std::string kindFault(const FortunesShape& shape);

// Fails, naming path and the fault, unless fortunes is a table with the
// contract's columns.
ToolStatus requireFortunesTable(sqlite3* db, const std::string& path);

// An SQL expression over a row of fortunes: the number N from 1 to
// kQuotationCount whose statement "... FROM fortunes WHERE id == N" returns
// the row, or NULL when no number does. The library itself compares, with
// the column's affinity and collation, as it does for quip.
std::string reachingNumberSql();
