/*
 * Writes the distinct quotations of a fortunes database as a plain-text collection, and checks
 * each text to see whether it would read back unchanged. roundTripFault formats a text as one
 * entry and parses it back with parseCollection, then compares the result with the text.
 * writeExport walks the texts through forEachDistinct and warns about each text that would not
 * read back the same. It still writes that text, and it fails only after the walk, so the output
 * holds every text even when the export fails.
 */
#include "collection_export.h"

#include <cerrno>

#include "collection_text.h"
#include "distinct_quotations.h"
#include "util.h"

std::string roundTripFault(const std::string& text) {
  // Read alone, the entry would lose the mark as a file's first bytes; in
  // an export it may stand anywhere, where a collection refuses it.
  if (text.rfind("\xef\xbb\xbf", 0) == 0) {
    return "it begins with a byte-order mark, which a collection drops at its start and "
           "refuses at the start of any other line";
  }
  ParsedCollection collection;
  ParseError error;
  if (!parseCollection(formatEntry(text), &collection, &error)) {
    return "its line " + std::to_string(error.line) + " would be refused (" + error.message + ")";
  }
  if (collection.entries.size() > 1) {
    return "it holds a line of only %, so it reads back as " +
           std::to_string(collection.entries.size()) + " quotations";
  }
  if (collection.entries.empty()) {
    return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos
               ? "it is blank, so it reads back as nothing"
               : "its lines are all separators or blank, so it reads back as nothing";
  }
  // Parsing drops the blank lines around an entry and the carriage returns at its line ends. For
  // example, "\nA" reads back as "A" and is reported here.
  return collection.entries[0].text == text
             ? ""
             : "blank lines around it or carriage returns at its line ends are not kept";
}

ToolStatus writeExport(sqlite3* db, const std::string& path, std::FILE* out, std::FILE* warnings) {
  long unfaithful = 0;
  bool written = true;
  ToolStatus status = forEachDistinct(db, path, [&](long number, const std::string& text) {
    const std::string fault = roundTripFault(text);
    if (!fault.empty()) {
      ++unfaithful;
      std::fprintf(warnings, "quip-db: warning: quotation %ld will not read back the same: %s\n",
                   number, fault.c_str());
    }
    // Each text is written whether or not it reads back the same. A false return stops
    // forEachDistinct at the first short write.
    written = writeEntry(text, out);
    return written;
  });
  // A failed read takes precedence over a failed write, and a failed write over unfaithful texts.
  if (status.ok() && !written) {
    return writeFailure(errno);
  }
  if (status.ok() && unfaithful > 0) {
    return failure(counted(unfaithful, "quotation", "quotations") +
                   " will not read back the same from this export");
  }
  return status;
}
