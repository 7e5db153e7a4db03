/*
 * Prints read-only reports for quip-db from an open database. writeStats gives counts, a summary
 * of lengths, the numbers accepted by -l and -s at the default threshold, and a histogram of up to
 * ten bins. writeSearch and writeExport walk the distinct texts in number order through
 * forEachDistinct and print them with formatEntry. Query failures become a "cannot read the
 * database" status.
 */
#include "collection_report.h"

#include <regex.h>

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <vector>

#include "collection_text.h"
#include "options.h"
#include "quotation_store.h"
#include "sqlite_rows.h"

namespace {

constexpr int kHistogramBins = 10;
constexpr int kHistogramWidth = 40;

ToolStatus readFailure(const std::string& message) {
  return failure("cannot read the database: " + message);
}

// Calls onQuotation(number, text) for each distinct text, in number order.
ToolStatus forEachDistinct(sqlite3* db,
                           const std::function<void(long, const std::string&)>& onQuotation) {
  // The lowest number of a repeated text is the one reported. NULL texts never arrive here.
  std::unordered_set<std::string> seen;
  std::string message;
  const int status = forEachRow(
      db, "SELECT id, fortune FROM fortunes WHERE fortune IS NOT NULL ORDER BY id",
      [&](sqlite3_stmt* row) {
        std::string text = columnText(row, 1);
        if (seen.insert(text).second) {
          onQuotation(static_cast<long>(sqlite3_column_int64(row, 0)), text);
        }
        return true;
      },
      &message);
  return status == SQLITE_OK ? ToolStatus{} : readFailure(message);
}

// True when some line of the text is exactly "%": the whole text, its first line, a middle line or
// its last line. "a\n%\nb" is true and "50%" is false.
bool holdsSeparatorLine(const std::string& text) {
  return text == "%" || text.rfind("%\n", 0) == 0 || text.find("\n%\n") != std::string::npos ||
         (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n%") == 0);
}

}  // namespace

ToolStatus writeStats(sqlite3* db, std::FILE* out) {
  std::vector<long long> lengths;
  std::string message;
  // The lengths arrive sorted, so front and back are the extremes and binary search works. When
  // this query fails, the second one is skipped.
  int status = forEachRow(
      db,
      "SELECT length FROM fortunes WHERE id BETWEEN 1 AND 15598 AND length IS NOT NULL"
      " ORDER BY length",
      [&](sqlite3_stmt* row) {
        lengths.push_back(sqlite3_column_int64(row, 0));
        return true;
      },
      &message);
  long distinct = 0;
  if (status == SQLITE_OK) {
    status = forEachRow(
        db, "SELECT count(DISTINCT fortune) FROM fortunes WHERE id BETWEEN 1 AND 15598",
        [&](sqlite3_stmt* row) {
          distinct = static_cast<long>(sqlite3_column_int64(row, 0));
          return false;
        },
        &message);
  }
  if (status != SQLITE_OK) {
    return readFailure(message);
  }
  std::fprintf(out, "quotations: %ld distinct over %zu of the %d numbers\n", distinct,
               lengths.size(), kQuotationCount);
  // With no lengths only the first line is printed, which avoids dividing by n or by fullest.
  if (lengths.empty()) {
    return {};
  }
  const long long shortest = lengths.front();
  const long long longest = lengths.back();
  const size_t n = lengths.size();
  // For example, lengths 3, 5, 8 and 10 give (5 + 8) / 2 = 6.5.
  const double median =
      n % 2 == 1
          ? static_cast<double>(lengths[n / 2])
          : (static_cast<double>(lengths[n / 2 - 1]) + static_cast<double>(lengths[n / 2])) / 2.0;
  std::fprintf(out, "length in characters: minimum %lld, median %g, maximum %lld\n", shortest,
               median, longest);
  // A length equal to the threshold counts toward both -l and -s.
  const auto atLeast = static_cast<size_t>(
      lengths.end() - std::lower_bound(lengths.begin(), lengths.end(), kDefaultLengthThreshold));
  const auto atMost = static_cast<size_t>(
      std::upper_bound(lengths.begin(), lengths.end(), kDefaultLengthThreshold) - lengths.begin());
  std::fprintf(
      out, "quip -l accepts %zu numbers (%.1f%%), quip -s %zu (%.1f%%), at %d characters\n",
      atLeast, 100.0 * static_cast<double>(atLeast) / static_cast<double>(n), atMost,
      100.0 * static_cast<double>(atMost) / static_cast<double>(n), kDefaultLengthThreshold);

  const long long span = longest - shortest + 1;
  // The width rounds up so that ten bins cover the span. For example, shortest 1 and longest 95
  // give width 10, and 95 falls into bin (95 - 1) / 10 = 9.
  const long long binWidth = (span + kHistogramBins - 1) / kHistogramBins;
  std::vector<size_t> bins(kHistogramBins, 0);
  for (const long long length : lengths) {
    ++bins[static_cast<size_t>((length - shortest) / binWidth)];
  }
  const size_t fullest = *std::max_element(bins.begin(), bins.end());
  for (int bin = 0; bin < kHistogramBins; ++bin) {
    const long long low = shortest + bin * binWidth;
    // Bins that start past the longest length are not printed. For example, lengths 1 to 11 give
    // width 2 and print six bins.
    if (low > longest) {
      break;
    }
    const size_t count = bins[static_cast<size_t>(bin)];
    // Bars are scaled to the fullest bin, which holds at least one length here.
    const int bar = static_cast<int>(count * kHistogramWidth / fullest);
    std::fprintf(out, "%6lld-%-6lld %-*s %zu\n", low, low + binWidth - 1, kHistogramWidth,
                 std::string(static_cast<size_t>(bar), '#').c_str(), count);
  }
  return {};
}

ToolStatus writeSearch(sqlite3* db, const std::string& pattern, bool ignoreCase, std::FILE* out,
                       long* matches) {
  regex_t expression;
  // REG_NOSUB is set because only match or no match is needed. REG_NEWLINE keeps . from matching a
  // newline and lets ^ and $ match at each line.
  const int flags = REG_EXTENDED | REG_NOSUB | REG_NEWLINE | (ignoreCase ? REG_ICASE : 0);
  const int compiled = regcomp(&expression, pattern.c_str(), flags);
  if (compiled != 0) {
    char reason[256];
    regerror(compiled, &expression, reason, sizeof reason);
    regfree(&expression);
    // An invalid pattern yields kExitUsage, not a read failure.
    return {kExitUsage, "bad pattern: " + std::string(reason)};
  }
  *matches = 0;
  ToolStatus status = forEachDistinct(db, [&](long number, const std::string& text) {
    if (regexec(&expression, text.c_str(), 0, nullptr, 0) == 0) {
      ++*matches;
      const std::string entry = formatEntry(text);
      // Each match is printed as "#number" followed by its entry.
      std::fprintf(out, "#%ld\n", number);
      std::fwrite(entry.data(), 1, entry.size(), out);
    }
  });
  regfree(&expression);
  return status;
}

ToolStatus writeExport(sqlite3* db, std::FILE* out) {
  std::vector<long> ambiguous;
  ToolStatus status = forEachDistinct(db, [&](long number, const std::string& text) {
    if (holdsSeparatorLine(text)) {
      ambiguous.push_back(number);
    }
    const std::string entry = formatEntry(text);
    std::fwrite(entry.data(), 1, entry.size(), out);
  });
  if (!status.ok()) {
    return status;
  }
  // The warnings go to stderr after the whole export, apart from out. Such a text reads back as
  // two entries because a line holding only % separates entries.
  for (const long number : ambiguous) {
    std::fprintf(stderr,
                 "quip-db: warning: quotation %ld holds a line of only %%; it reads back "
                 "as two\n",
                 number);
  }
  return {};
}
