#pragma once

#include <cstddef>
#include <functional>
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

// Reads the collection format a piece at a time and hands on each entry as
// soon as it ends, so that memory holds one entry, never the collection:
// entries separated by lines holding only "%", LF or CRLF line ends, UTF-8
// (a leading byte-order mark is skipped); blank lines around an entry are
// dropped. Refuses, at the line where it stands and before reading on,
// invalid UTF-8, a NUL byte, a carriage return inside a line, a "%" line
// with blanks, a line that begins with a byte-order mark, and an entry
// longer than longestEntry bytes.
class CollectionReader {
 public:
  // Takes each entry; returns false to stop the reading.
  using EntrySink = std::function<bool(TextEntry&&)>;

  // Hands entries to sink; an entry beyond longestEntry bytes is refused.
  CollectionReader(size_t longestEntry, EntrySink sink);

  // Reads the next bytes of the collection; false once it is refused (then
  // error() says why) or the sink stopped it.
  bool feed(std::string_view bytes);
  // Ends the collection: reads its last line and entry; false as feed.
  bool finish();

  // Why the collection was refused; line 0 when it was not.
  const ParseError& error() const { return error_; }
  // The entries so far that held nothing but blank lines.
  int emptySkipped() const { return emptySkipped_; }

 private:
  // Splits bytes into lines, keeping an unfinished last one for later.
  bool feedLines(std::string_view bytes);
  // Checks one whole line (without its line end) and takes it in.
  bool takeLine(std::string_view line);
  // Adds a checked line that is no separator to the entry being read.
  bool takeText(int number, std::string_view line);
  // Checks the unfinished line as far as it has come.
  bool checkUnfinishedLine();
  // Whether the entry being read is within longestEntry_; refuses it if not.
  bool withinLongest();
  // Hands on the entry being read; bounded: a separator came before it.
  bool finishEntry(bool bounded);
  // Stops the reading with the fault at line; returns false.
  bool refuse(int line, std::string message);

  size_t longestEntry_;
  EntrySink sink_;
  ParseError error_;
  int emptySkipped_ = 0;
  bool stopped_ = false;
  std::string head_;         // the first bytes, until it is known whether they are a mark
  bool pastHead_ = false;    // the first bytes are read
  std::string unfinished_;   // the line read so far, without its line end
  size_t checkedBytes_ = 0;  // of unfinished_, checked already
  int lineNumber_ = 0;       // of the last whole line
  // The entry being read: its text up to its last line that is not blank,
  // the blank lines after that, and whether it has any line at all.
  std::string text_;
  std::string blanks_;
  int entryLine_ = 0;  // of its first line that is not blank, 0 before one
  bool entryHasLines_ = false;
  bool separatorSeen_ = false;
};

// Reads a whole collection held in memory, with no limit on an entry's
// length. Returns false with *error set when CollectionReader refuses it.
bool parseCollection(std::string_view bytes, ParsedCollection* collection, ParseError* error);

// One entry in the collection format: the text, a line end, "%", a line end.
std::string formatEntry(std::string_view text);
