#pragma once

// The small helpers every part of quip-db uses, each written once.

#include <sqlite3.h>

#include <string>
#include <vector>

#include "tool_status.h"

// The system's words for an errno value.
std::string errnoText(int error);

// text with its ASCII letters in lower case (SQLite's names fold so).
std::string lowercase(std::string text);

// How a message names a source: "standard input" for "-", else as given.
std::string sourceName(const std::string& source);

// The library's words for the last failure on db, and the system's reason
// in brackets when a system call failed; "out of memory" for a null db.
std::string sqliteErrorText(sqlite3* db);

// A failure whose message is file's name followed by rest: ": why" after
// the name, or " is ..." as a sentence about it. Every message about a file
// names it so.
ToolStatus fileFailure(const std::string& file, const std::string& rest);

// count and the noun for it: "1 quotation", "2 quotations", "0 quotations".
std::string counted(long long count, const char* one, const char* many);

// The failure of a write, with the system's reason for error (EIO for 0).
ToolStatus writeFailure(int error);

// The words getopt_long reads for argv[first..argc): "quip-db" first, the
// name its complaints give whatever path started the program, and a null
// last; getopt_long is set to start afresh and to complain.
std::vector<char*> getoptWords(int argc, const char* const* argv, int first);
