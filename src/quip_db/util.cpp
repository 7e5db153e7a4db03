/*
 * Small shared helpers for message text and SQLite errors, and for setting up getopt_long over a
 * slice of the arguments.
 */
#include "util.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstring>

std::string errnoText(int error) { return std::strerror(error); }

std::string lowercase(std::string text) {
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string sourceName(const std::string& source) {
  return source == "-" ? "standard input" : source;
}

std::string sqliteErrorText(sqlite3* db) {
  if (db == nullptr) {
    return "out of memory";
  }
  const int systemError = sqlite3_system_errno(db);
  std::string text = sqlite3_errmsg(db);
  // sqlite3_system_errno is zero when no system call failed, so only a real OS error adds the
  // bracketed reason.
  if (systemError != 0) {
    text += " (" + errnoText(systemError) + ")";
  }
  return text;
}

ToolStatus fileFailure(const std::string& file, const std::string& rest) {
  return failure(file + rest);
}

std::string counted(long long count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

ToolStatus writeFailure(int error) {
  return failure("write error: " + errnoText(error != 0 ? error : EIO));
}

std::vector<char*> getoptWords(int argc, const char* const* argv, int first) {
  // getopt_long takes char* const*, hence the const_cast; nothing here writes through these
  // pointers.
  std::vector<char*> words = {const_cast<char*>("quip-db")};
  for (int i = first; i < argc; ++i) {
    words.push_back(const_cast<char*>(argv[i]));
  }
  words.push_back(nullptr);
  // With glibc, zero makes getopt reinitialise fully, so an earlier parse leaves no state behind.
  optind = 0;  // start afresh
  opterr = 1;
  return words;
}
