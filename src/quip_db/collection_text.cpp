#include "collection_text.h"

#include <cstring>
#include <limits>
#include <utility>

#include "utf8.h"

namespace {

// A byte-order mark some editors put first is no part of the text.
constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// An unfinished line is checked once this many more bytes of it have come,
// so that a line without end is refused as soon as a fault is in it.
constexpr size_t kCheckEvery = size_t{64} * 1024;

// Whether line is short, ASCII and holds no NUL, carriage return or %, so
// that it needs none of the checks: one pass over it, where each check
// would cost a call (an endless source of one-letter lines reads faster).
bool isPlainShortLine(std::string_view line) {
  constexpr size_t kShort = 16;
  if (line.size() > kShort) {
    return false;
  }
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || byte == '\0' || byte == '\r' || byte == '%') {
      return false;
    }
  }
  return true;
}

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos;
}

// Whether the line with its first % taken out is blank.
bool isBlankBesidePercent(std::string_view line) {
  const size_t percent = line.find('%');
  return isBlank(line.substr(0, percent)) && isBlank(line.substr(percent + 1));
}

const char* const kLoneCarriageReturn =
    "carriage return without a line feed (line ends must be LF or CRLF)";

}  // namespace

CollectionReader::CollectionReader(size_t longestEntry, EntrySink sink)
    : longestEntry_(longestEntry), sink_(std::move(sink)) {}

bool CollectionReader::refuse(int line, std::string message) {
  error_ = {line, std::move(message)};
  stopped_ = true;
  return false;
}

bool CollectionReader::feed(std::string_view bytes) {
  if (stopped_) {
    return false;
  }
  if (!pastHead_) {
    const size_t take = std::min(bytes.size(), kByteOrderMark.size() - head_.size());
    head_.append(bytes.data(), take);
    bytes.remove_prefix(take);
    if (head_.size() < kByteOrderMark.size() && kByteOrderMark.substr(0, head_.size()) == head_) {
      return true;  // perhaps a mark: its next bytes tell
    }
    pastHead_ = true;
    const std::string head = std::move(head_);
    if (head != kByteOrderMark && !feedLines(head)) {
      return false;
    }
  }
  return feedLines(bytes);
}

bool CollectionReader::finish() {
  if (stopped_) {
    return false;
  }
  if (!pastHead_) {
    // Fewer bytes than a mark has, all of them its first ones: a line.
    pastHead_ = true;
    const std::string head = std::move(head_);
    if (!feedLines(head)) {
      return false;
    }
  }
  if (!unfinished_.empty()) {
    const std::string line = std::move(unfinished_);
    unfinished_.clear();
    if (!takeLine(line)) {
      return false;
    }
  }
  return finishEntry(false);
}

bool CollectionReader::feedLines(std::string_view bytes) {
  while (!bytes.empty()) {
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    if (found == nullptr) {
      unfinished_.append(bytes.data(), bytes.size());
      return checkUnfinishedLine();
    }
    const auto length = static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
    bool taken = false;
    if (unfinished_.empty()) {
      taken = takeLine(bytes.substr(0, length));
    } else {
      unfinished_.append(bytes.data(), length);
      const std::string line = std::move(unfinished_);
      unfinished_.clear();
      checkedBytes_ = 0;
      taken = takeLine(line);
    }
    if (!taken) {
      return false;
    }
    bytes.remove_prefix(length + 1);
  }
  return true;
}

// A line that has not ended yet is checked as far as it has come: a NUL or
// a bad byte refuses it however long the rest of it would be.
bool CollectionReader::checkUnfinishedLine() {
  const int line = lineNumber_ + 1;
  const std::string_view text = unfinished_;
  if (text.find('\0', checkedBytes_) != std::string_view::npos) {
    return refuse(line, "NUL byte");
  }
  if (!withinLongest()) {
    return false;
  }
  if (text.size() - checkedBytes_ < kCheckEvery) {
    return true;
  }
  // Up to a character's start a few bytes before the end: the bytes after
  // it may be the first of a character still to come.
  size_t end = text.size() - 4;
  while (end > checkedBytes_ && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  const std::string_view part = text.substr(checkedBytes_, end - checkedBytes_);
  size_t badOffset = 0;
  if (!isValidUtf8(part, &badOffset)) {
    return refuse(line, "invalid UTF-8 at byte " + std::to_string(checkedBytes_ + badOffset + 1));
  }
  const size_t carriageReturn = part.find('\r');
  if (carriageReturn != std::string_view::npos &&
      text.find_first_not_of('\r', checkedBytes_ + carriageReturn) != std::string_view::npos) {
    return refuse(line, kLoneCarriageReturn);
  }
  checkedBytes_ = end;
  return true;
}

// Whether the entry being read, with the line still coming, is within the
// longest; if not, it is refused at its first line before more is held.
bool CollectionReader::withinLongest() {
  if (text_.size() + blanks_.size() + unfinished_.size() <= longestEntry_) {
    return true;
  }
  refuse(entryLine_ != 0 ? entryLine_ : lineNumber_ + 1, "a quotation of more than " +
                                                             std::to_string(longestEntry_) +
                                                             " bytes, more than a database holds");
  return false;
}

bool CollectionReader::takeLine(std::string_view line) {
  const int number = ++lineNumber_;
  // Carriage returns before a line end belong to it (CRLF, or worse), so
  // that a text never ends a line with one and reads back the same.
  while (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  if (isPlainShortLine(line)) {
    return takeText(number, line);
  }
  if (line.find('\0') != std::string_view::npos) {
    return refuse(number, "NUL byte");
  }
  if (line.find('\r') != std::string_view::npos) {
    // Old Mac line ends would turn the whole file into one quotation.
    return refuse(number, kLoneCarriageReturn);
  }
  size_t badOffset = 0;
  if (!isValidUtf8(line, &badOffset)) {
    return refuse(number, "invalid UTF-8 at byte " + std::to_string(badOffset + 1));
  }
  if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    // Only the first bytes of a file may be one; elsewhere it would be
    // taken as text that a written-out collection then loses.
    return refuse(number, "byte-order mark at the start of a line");
  }
  if (line == "%") {
    const bool bounded = separatorSeen_;
    separatorSeen_ = true;
    return finishEntry(bounded);
  }
  if (line.find('%') != std::string_view::npos && isBlankBesidePercent(line)) {
    return refuse(number, "% with blanks beside it; a separator line holds only %");
  }
  return takeText(number, line);
}

bool CollectionReader::takeText(int number, std::string_view line) {
  entryHasLines_ = true;
  if (isBlank(line)) {
    if (entryLine_ != 0) {
      blanks_ += '\n';
      blanks_.append(line.data(), line.size());
    }
  } else if (entryLine_ == 0) {
    entryLine_ = number;
    text_.assign(line.data(), line.size());
  } else {
    if (!blanks_.empty()) {
      text_ += blanks_;
      blanks_.clear();
    }
    text_ += '\n';
    text_.append(line.data(), line.size());
  }
  return withinLongest();
}

// Hands on the entry read, without the blank lines around it. Nothing
// before the first separator or after the last one is no entry at all.
bool CollectionReader::finishEntry(bool bounded) {
  const bool hadLines = entryHasLines_;
  const int line = entryLine_;
  entryHasLines_ = false;
  entryLine_ = 0;
  blanks_.clear();
  if (line == 0) {
    text_.clear();
    if (bounded || hadLines) {
      ++emptySkipped_;
    }
    return true;
  }
  TextEntry entry;
  entry.text = std::move(text_);
  entry.line = line;
  text_.clear();
  if (!sink_(std::move(entry))) {
    stopped_ = true;
    return false;
  }
  return true;
}

bool parseCollection(std::string_view bytes, ParsedCollection* collection, ParseError* error) {
  CollectionReader reader(std::numeric_limits<size_t>::max(), [&](TextEntry&& entry) {
    collection->entries.push_back(std::move(entry));
    return true;
  });
  const bool read = reader.feed(bytes) && reader.finish();
  collection->emptySkipped = reader.emptySkipped();
  if (!read) {
    *error = reader.error();
  }
  return read;
}

std::string formatEntry(std::string_view text) {
  std::string entry(text);
  entry += "\n%\n";
  return entry;
}
