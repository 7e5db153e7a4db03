/*
 * Prints a summary of the quotations that quip can reach. It gives the number of distinct texts,
 * how many lengths are not stored as integers, the minimum, median and maximum length, how many
 * numbers quip -l and -s accept at the default threshold, and a ten-bin histogram drawn with #.
 * Rows are read from the table itself with NOT INDEXED and chosen by reachingNumberSql. The
 * lengths are sorted once, and every figure comes from that sorted vector. A second query counts
 * the distinct texts, and output errors are checked through ferror only at the end.
 */
#include "collection_stats.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "contract.h"
#include "fortunes_table.h"
#include "sqlite_rows.h"
#include "stored_length.h"
#include "util.h"

namespace {

constexpr int kHistogramBins = 10;
constexpr int kHistogramWidth = 40;

}  // namespace

ToolStatus writeStats(sqlite3* db, const std::string& path, std::FILE* out) {
  ToolStatus status = requireFortunesTable(db, path);
  if (!status.ok()) {
    return status;
  }
  // Each length of a row that quip reaches, as quip's length query reads
  // it; those not stored as integers are counted apart. The table itself
  // is read: an index may disagree with it.
  const std::string reached =
      " FROM fortunes NOT INDEXED WHERE " + reachingNumberSql() + " IS NOT NULL";
  std::vector<long long> lengths;
  long otherStorage = 0;
  std::string message;
  // typeof(length) <> 'integer' gives 1 or 0 per row, and these are summed into otherStorage.
  int result = forEachRow(
      db, "SELECT length, typeof(length) <> 'integer'" + reached + " AND length IS NOT NULL",
      [&](sqlite3_stmt* row) {
        lengths.push_back(parseStoredLength(columnText(row, 0).c_str()));
        otherStorage += sqlite3_column_int(row, 1);
        return true;
      },
      &message);
  long distinct = 0;
  if (result == SQLITE_OK) {
    // Counts the texts over every reached row, including rows whose length is NULL, so the count
    // may exceed lengths.size().
    result = forFirstRow(
        db, "SELECT count(DISTINCT fortune)" + reached,
        [&](sqlite3_stmt* row) { distinct = static_cast<long>(sqlite3_column_int64(row, 0)); },
        &message);
  }
  if (result != SQLITE_OK) {
    return readFailure(path, message);
  }
  std::sort(lengths.begin(), lengths.end());
  std::fprintf(out, "quotations: %ld distinct over %zu of the %d numbers\n", distinct,
               lengths.size(), kQuotationCount);
  if (otherStorage > 0) {
    std::fprintf(out, "lengths not stored as integers: %ld, counted as quip reads them\n",
                 otherStorage);
  }
  // Without lengths there is no minimum, median or histogram, so the output stops after the
  // counts.
  if (lengths.empty()) {
    return std::ferror(out) != 0 ? writeFailure(errno) : ToolStatus{};
  }
  const long long shortest = lengths.front();
  const long long longest = lengths.back();
  const size_t n = lengths.size();
  // For {3,5,8,10}, n is even and the median is (5+8)/2 = 6.5; for {3,5,8} it is 5.
  const double median =
      n % 2 == 1
          ? static_cast<double>(lengths[n / 2])
          : (static_cast<double>(lengths[n / 2 - 1]) + static_cast<double>(lengths[n / 2])) / 2.0;
  std::fprintf(out, "length in characters: minimum %lld, median %.1f, maximum %lld\n", shortest,
               median, longest);
  // Equal lengths count toward both -l and -s: atLeast counts lengths at or above the threshold,
  // atMost those at or below it.
  const auto atLeast = static_cast<size_t>(
      lengths.end() - std::lower_bound(lengths.begin(), lengths.end(), kDefaultLengthThreshold));
  const auto atMost = static_cast<size_t>(
      std::upper_bound(lengths.begin(), lengths.end(), kDefaultLengthThreshold) - lengths.begin());
  std::fprintf(out, "quip -l accepts %s (%.1f%%), quip -s %zu (%.1f%%), at %d characters\n",
               counted(static_cast<long long>(atLeast), "number", "numbers").c_str(),
               100.0 * static_cast<double>(atLeast) / static_cast<double>(n), atMost,
               100.0 * static_cast<double>(atMost) / static_cast<double>(n),
               kDefaultLengthThreshold);

  // Readings are 32-bit, so the span fits in 64 bits.
  const long long span = longest - shortest + 1;
  // Rounds up so that ten bins cover the span. With shortest 3 and longest 27, the span is 25 and
  // the width is 3.
  const long long binWidth = (span + kHistogramBins - 1) / kHistogramBins;
  std::vector<size_t> bins(kHistogramBins, 0);
  for (const long long length : lengths) {
    // The bin width makes the index at most kHistogramBins - 1; the bound is
    // kept in sight anyway, as the lengths come from the file.
    const long long bin = std::min<long long>((length - shortest) / binWidth, kHistogramBins - 1);
    // In that example, length 27 goes to bin (27-3)/3 = 8.
    ++bins[static_cast<size_t>(bin)];
  }
  const size_t fullest = *std::max_element(bins.begin(), bins.end());
  for (int bin = 0; bin < kHistogramBins; ++bin) {
    const long long low = shortest + bin * binWidth;
    // Bins that start past longest are left out, such as bin 9 at 30 in that example.
    if (low > longest) {
      break;
    }
    const size_t count = bins[static_cast<size_t>(bin)];
    // The fullest bin gets kHistogramWidth marks and the others get a proportion of them; fullest
    // is at least 1 here.
    const int bar = static_cast<int>(count * kHistogramWidth / fullest);
    // The upper end is clipped to longest, so the last bin printed in the example reads 27..27.
    std::fprintf(out, "%6lld..%-6lld %-*s %zu\n", low, std::min(low + binWidth - 1, longest),
                 kHistogramWidth, std::string(static_cast<size_t>(bar), '#').c_str(), count);
  }
  // Errors from any of the fprintf calls above are caught here, through the stream's error flag.
  return std::ferror(out) != 0 ? writeFailure(errno) : ToolStatus{};
}
