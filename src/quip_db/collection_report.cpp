/*
 * Reports on a fortunes database: statistics of its stored lengths, a regular-expression search
 * and an export in the collection format. forEachDistinct is the walk that search and export
 * share. It checks the table, reads rows in id order and skips any text already seen, so each text
 * appears under its lowest number. writeEntry and roundTripFault both go through formatEntry, the
 * form that an import parses back. Write errors are caught either from fwrite's count or from
 * ferror after the output, and each becomes writeFailure.
 */
#include "collection_report.h"

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <vector>

#include "collection_check.h"
#include "collection_text.h"
#include "contract.h"
#include "stored_length.h"
#include "sqlite_rows.h"

namespace {

constexpr int kHistogramBins = 10;
constexpr int kHistogramWidth = 40;

// RE2 refuses patterns whose program would take more than this.
constexpr int64_t kPatternMemory = 64 << 20;

// Names the error from errno, or EIO when errno is zero, so the message always names some error.
ToolStatus writeFailure() {
  return failure(std::string("write error: ") + std::strerror(errno != 0 ? errno : EIO));
}

// Calls onQuotation(number, text) for each distinct text, in number order,
// until it returns false.
ToolStatus forEachDistinct(sqlite3* db, const std::string& path,
                           const std::function<bool(long, const std::string&)>& onQuotation) {
  ToolStatus status = requireFortunesTable(db, path);
  if (!status.ok()) {
    return status;
  }
  // Holds every distinct text met so far, so memory grows with the total size of the distinct
  // texts.
  std::unordered_set<std::string> seen;
  std::string message;
  const int result = forEachRow(
      db, "SELECT id, fortune FROM fortunes WHERE fortune IS NOT NULL ORDER BY id",
      [&](sqlite3_stmt* row) {
        std::string text = columnText(row, 1);
        // A repeated text is skipped but the walk goes on. Because rows come in id order, the
        // number passed on is the smallest id that holds the text.
        if (!seen.insert(text).second) {
          return true;
        }
        return onQuotation(static_cast<long>(sqlite3_column_int64(row, 0)), text);
      },
      &message);
  return result == SQLITE_OK ? ToolStatus{} : readFailure(path, message);
}

bool writeEntry(const std::string& text, std::FILE* out) {
  const std::string entry = formatEntry(text);
  // True only when every byte was accepted; a short write gives false.
  return std::fwrite(entry.data(), 1, entry.size(), out) == entry.size();
}

// Why text, once exported, would not read back as itself; empty if it would.
std::string roundTripFault(const std::string& text) {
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
    return "it is blank, so it reads back as nothing";
  }
  // Trailing carriage returns and surrounding blank lines are dropped on reading, so "A\r" reads
  // back as "A".
  return collection.entries[0].text == text
             ? ""
             : "blank lines around it or carriage returns at its line ends are not kept";
}

}  // namespace

ToolStatus compilePattern(const std::string& pattern, bool ignoreCase, Matcher* matcher) {
  RE2::Options options;
  options.set_posix_syntax(true);  // ^ and $ at line ends, . never a line end
  // With one_line off under posix_syntax, ^ and $ match at each line of a quotation of several
  // lines.
  options.set_one_line(false);
  // posix_syntax alone would refuse \d, \s, \w and \b; these two options allow them.
  options.set_perl_classes(true);
  options.set_word_boundary(true);
  options.set_case_sensitive(!ignoreCase);
  // Bounds the memory of the compiled program; a pattern that is too large fails ok() below.
  options.set_max_mem(kPatternMemory);
  options.set_log_errors(false);
  // The RE2 object is kept even when compiling fails, so a caller must check the returned status
  // before matching.
  matcher->expression = std::make_shared<RE2>(pattern, options);
  if (!matcher->expression->ok()) {
    return {kExitUsage, "bad pattern: " + matcher->expression->error()};
  }
  return {};
}

ToolStatus writeStats(sqlite3* db, const std::string& path, std::FILE* out) {
  ToolStatus status = requireFortunesTable(db, path);
  if (!status.ok()) {
    return status;
  }
  // Each length as quip's length query reads it; those not stored as
  // integers are counted apart.
  std::vector<long long> lengths;
  long otherStorage = 0;
  std::string message;
  int result = forEachRow(
      db,
      "SELECT length, typeof(length) <> 'integer' FROM fortunes WHERE " + numberRangeCondition() +
          " AND length IS NOT NULL",
      [&](sqlite3_stmt* row) {
        // Each value goes through its text form and parseStoredLength, so a length stored as text
        // or as a real is counted the way quip reads it.
        lengths.push_back(parseStoredLength(columnText(row, 0).c_str()));
        otherStorage += sqlite3_column_int(row, 1);
        return true;
      },
      &message);
  long distinct = 0;
  if (result == SQLITE_OK) {
    result = forEachRow(
        db, "SELECT count(DISTINCT fortune) FROM fortunes WHERE " + numberRangeCondition(),
        [&](sqlite3_stmt* row) {
          distinct = static_cast<long>(sqlite3_column_int64(row, 0));
          // The count query yields one row, so the walk stops after it.
          return false;
        },
        &message);
  }
  if (result != SQLITE_OK) {
    return readFailure(path, message);
  }
  // Sorting lets the median, the threshold counts and the histogram all be read by position.
  std::sort(lengths.begin(), lengths.end());
  std::fprintf(out, "quotations: %ld distinct over %zu of the %d numbers\n", distinct,
               lengths.size(), kQuotationCount);
  if (otherStorage > 0) {
    std::fprintf(out, "lengths not stored as integers: %ld, counted as quip reads them\n",
                 otherStorage);
  }
  if (lengths.empty()) {
    return std::ferror(out) != 0 ? writeFailure() : ToolStatus{};
  }
  const long long shortest = lengths.front();
  const long long longest = lengths.back();
  const size_t n = lengths.size();
  const double median =
      n % 2 == 1
          ? static_cast<double>(lengths[n / 2])
          : (static_cast<double>(lengths[n / 2 - 1]) + static_cast<double>(lengths[n / 2])) / 2.0;
  std::fprintf(out, "length in characters: minimum %lld, median %.1f, maximum %lld\n", shortest,
               median, longest);
  // lower_bound counts lengths at or above the threshold, and upper_bound counts those at or below
  // it, so a length equal to the threshold is counted in both.
  const auto atLeast = static_cast<size_t>(
      lengths.end() - std::lower_bound(lengths.begin(), lengths.end(), kDefaultLengthThreshold));
  const auto atMost = static_cast<size_t>(
      std::upper_bound(lengths.begin(), lengths.end(), kDefaultLengthThreshold) - lengths.begin());
  std::fprintf(
      out, "quip -l accepts %zu numbers (%.1f%%), quip -s %zu (%.1f%%), at %d characters\n",
      atLeast, 100.0 * static_cast<double>(atLeast) / static_cast<double>(n), atMost,
      100.0 * static_cast<double>(atMost) / static_cast<double>(n), kDefaultLengthThreshold);

  // Readings are 32-bit, so the span fits in 64 bits.
  const long long span = longest - shortest + 1;
  // Rounds up so that ten bins cover the span. For shortest 3 and longest 27, the span is 25 and
  // the width is 3.
  const long long binWidth = (span + kHistogramBins - 1) / kHistogramBins;
  std::vector<size_t> bins(kHistogramBins, 0);
  for (const long long length : lengths) {
    ++bins[static_cast<size_t>((length - shortest) / binWidth)];
  }
  const size_t fullest = *std::max_element(bins.begin(), bins.end());
  for (int bin = 0; bin < kHistogramBins; ++bin) {
    const long long low = shortest + bin * binWidth;
    // Bins that start past longest are empty and are not printed; in that example, bin 9 starts at
    // 30.
    if (low > longest) {
      break;
    }
    const size_t count = bins[static_cast<size_t>(bin)];
    // Bars scale to the fullest bin, which gets kHistogramWidth marks; fullest is at least 1
    // because lengths is not empty here.
    const int bar = static_cast<int>(count * kHistogramWidth / fullest);
    std::fprintf(out, "%6lld..%-6lld %-*s %zu\n", low, std::min(low + binWidth - 1, longest),
                 kHistogramWidth, std::string(static_cast<size_t>(bar), '#').c_str(), count);
  }
  return std::ferror(out) != 0 ? writeFailure() : ToolStatus{};
}

ToolStatus writeSearch(sqlite3* db, const std::string& path, const Matcher& matcher, std::FILE* out,
                       long* matches) {
  *matches = 0;
  bool written = true;
  ToolStatus status = forEachDistinct(db, path, [&](long number, const std::string& text) {
    // PartialMatch finds the pattern anywhere in the text; ^ or $ anchors it to a line.
    if (RE2::PartialMatch(text, *matcher.expression)) {
      ++*matches;
      // A number line comes before each entry. Once a write fails, written stays false and the
      // walk stops.
      written = std::fprintf(out, "#%ld\n", number) > 0 && writeEntry(text, out);
    }
    return written;
  });
  return status.ok() && !written ? writeFailure() : status;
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
    written = writeEntry(text, out);
    return written;
  });
  if (status.ok() && !written) {
    return writeFailure();
  }
  if (status.ok() && unfaithful > 0) {
    // The count is worded in the singular for exactly one quotation.
    return failure(std::to_string(unfaithful) + (unfaithful == 1 ? " quotation" : " quotations") +
                   " will not read back the same from this export");
  }
  return status;
}
