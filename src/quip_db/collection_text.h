#pragma once

#include <string>
#include <string_view>
#include <vector>

// One quotation read from a plain-text collection, with the line it starts on.
struct TextEntry {
  std::string text;
  int line = 0;
};

// What was read from one collection file.
struct ParsedCollection {
  std::vector<TextEntry> entries;
  int emptySkipped = 0;  // entries that held nothing but blank lines
};

// Where and why a collection could not be read.
struct ParseError {
  int line = 0;
  std::string message;
};

// Reads the collection format: entries separated by lines holding only "%",
// LF or CRLF line ends, UTF-8 (a leading byte-order mark is skipped); blank
// lines around an entry are dropped. Returns false with *error set on invalid
// UTF-8, a NUL byte, a carriage return inside a line, a "%" line with blanks
// or a line that begins with a byte-order mark.
bool parseCollection(std::string_view bytes, ParsedCollection* collection, ParseError* error);

// One entry in the collection format: the text, a line end, "%", a line end.
std::string formatEntry(std::string_view text);
