#include "collection_text.h"

#include "utf8.h"

namespace {

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

// Appends the lines of one entry, without the blank lines around it. Nothing
// before the first separator or after the last one is no entry at all.
void finishEntry(std::vector<std::string_view>& lines, int firstLine, bool bounded,
                 ParsedCollection* collection) {
  size_t begin = 0;
  size_t end = lines.size();
  while (begin < end && isBlank(lines[begin])) {
    ++begin;
  }
  while (end > begin && isBlank(lines[end - 1])) {
    --end;
  }
  if (begin == end) {
    if (bounded || !lines.empty()) {
      ++collection->emptySkipped;
    }
  } else {
    TextEntry entry;
    entry.line = firstLine + static_cast<int>(begin);
    for (size_t i = begin; i < end; ++i) {
      if (i > begin) {
        entry.text += '\n';
      }
      entry.text.append(lines[i].data(), lines[i].size());
    }
    collection->entries.push_back(std::move(entry));
  }
  lines.clear();
}

// The line with its first % taken out.
std::string withoutPercent(std::string_view line) {
  std::string rest(line);
  rest.erase(rest.find('%'), 1);
  return rest;
}

}  // namespace

bool parseCollection(std::string_view bytes, ParsedCollection* collection, ParseError* error) {
  // A byte-order mark some editors put first is no part of the text.
  constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";
  if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  std::vector<std::string_view> lines;
  int lineNumber = 0;
  int entryStart = 1;
  bool separatorSeen = false;
  size_t position = 0;
  while (position < bytes.size()) {
    ++lineNumber;
    size_t end = bytes.find('\n', position);
    if (end == std::string_view::npos) {
      end = bytes.size();
    }
    std::string_view line = bytes.substr(position, end - position);
    position = end + 1;
    // Carriage returns before a line end belong to it (CRLF, or worse), so
    // that a text never ends a line with one and reads back the same.
    while (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (line.find('\0') != std::string_view::npos) {
      *error = {lineNumber, "NUL byte"};
      return false;
    }
    if (line.find('\r') != std::string_view::npos) {
      // Old Mac line ends would turn the whole file into one quotation.
      *error = {lineNumber, "carriage return without a line feed (line ends must be LF or CRLF)"};
      return false;
    }
    size_t badOffset = 0;
    if (!isValidUtf8(line, &badOffset)) {
      *error = {lineNumber, "invalid UTF-8 at byte " + std::to_string(badOffset + 1)};
      return false;
    }
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      // Only the first bytes of a file may be one; elsewhere it would be
      // taken as text that a written-out collection then loses.
      *error = {lineNumber, "byte-order mark at the start of a line"};
      return false;
    }
    if (line != "%" && line.find('%') != std::string_view::npos && isBlank(withoutPercent(line))) {
      *error = {lineNumber, "% with blanks beside it; a separator line holds only %"};
      return false;
    }
    if (line == "%") {
      finishEntry(lines, entryStart, separatorSeen, collection);
      separatorSeen = true;
      entryStart = lineNumber + 1;
    } else {
      lines.push_back(line);
    }
  }
  finishEntry(lines, entryStart, false, collection);
  return true;
}

std::string formatEntry(std::string_view text) {
  std::string entry(text);
  entry += "\n%\n";
  return entry;
}
