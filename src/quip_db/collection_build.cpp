#include "collection_build.h"

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "collection_text.h"
#include "output_file.h"
#include "util.h"

namespace {

ToolStatus readSource(const std::string& source, std::string* bytes) {
  std::FILE* file = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
  if (file == nullptr) {
    return failure(source + ": " + errnoText(errno));
  }
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes->append(buffer, got);
  }
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  if (file != stdin) {
    std::fclose(file);
  }
  if (failed) {
    return failure(sourceName(source) + ": " + errnoText(error));
  }
  return {};
}

// A quotation to write and where it was read.
struct Quotation {
  std::string text;
  std::string origin;  // FILE:LINE
};

// Reads every source, keeping the first of identical texts.
ToolStatus readQuotations(const BuildRequest& request, std::vector<Quotation>* quotations,
                          BuildSummary* summary) {
  std::unordered_set<std::string> seen;
  for (const std::string& source : request.sources) {
    std::string bytes;
    ToolStatus status = readSource(source, &bytes);
    if (!status.ok()) {
      return status;
    }
    ParsedCollection collection;
    ParseError error;
    if (!parseCollection(bytes, &collection, &error)) {
      return failure(sourceName(source) + ":" + std::to_string(error.line) + ": " + error.message);
    }
    summary->emptySkipped += collection.emptySkipped;
    for (TextEntry& entry : collection.entries) {
      ++summary->read;
      if (seen.insert(entry.text).second) {
        quotations->push_back(
            {std::move(entry.text), sourceName(source) + ":" + std::to_string(entry.line)});
      } else {
        ++summary->duplicates;
      }
    }
  }
  if (quotations->empty()) {
    return failure("no quotations in the sources; nothing written");
  }
  return {};
}

// The library's words, and the system's reason when a system call failed;
// the message follows the output's name.
ToolStatus sqliteFailure(sqlite3* db) {
  if (db == nullptr) {
    return failure(": out of memory");
  }
  const int systemError = sqlite3_system_errno(db);
  return failure(std::string(": ") + sqlite3_errmsg(db) +
                 (systemError != 0 ? " (" + errnoText(systemError) + ")" : ""));
}

// Refuses a quotation longer than the library stores, naming where it was read.
ToolStatus refuseOversizedQuotation(const std::vector<Quotation>& quotations, int count) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
  const auto longest = static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
  sqlite3_close(db);
  for (int index = 0; index < count; ++index) {
    const Quotation& quotation = quotations[static_cast<size_t>(index)];
    if (quotation.text.size() > longest) {
      return failure(quotation.origin + ": a quotation of " +
                     std::to_string(quotation.text.size()) +
                     " bytes is more than a database holds (" + std::to_string(longest) + ")");
    }
  }
  return {};
}

// Writes the table and its index into the empty file at path; the message
// of a failure follows the output's name.
ToolStatus writeQuotations(const std::string& path, const std::vector<Quotation>& quotations) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ToolStatus status = sqliteFailure(db);
    sqlite3_close(db);
    return status;
  }
  // The file is private until it is complete, so no journal is needed. The
  // length is the library's own count of characters, the one check trusts.
  // The page size is the one the size estimate counts with.
  const std::string setup = "PRAGMA page_size = " + std::to_string(kDatabasePageSize) +
                            "; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;" +
                            kCanonicalSchema + ";";
  ToolStatus status;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "INSERT INTO fortunes (id, fortune, length) VALUES (?1, ?2, length(?2))",
                         -1, &insert, nullptr) != SQLITE_OK) {
    status = sqliteFailure(db);
  }
  const int count = std::min(static_cast<int>(quotations.size()), kQuotationCount);
  for (int index = 0; status.ok() && index < count; ++index) {
    const Quotation& quotation = quotations[static_cast<size_t>(index)];
    const NumberRange range = spreadRange(index, count, kQuotationCount);
    for (int number = range.first; status.ok() && number < range.first + range.count; ++number) {
      if (sqlite3_bind_int(insert, 1, number) != SQLITE_OK ||
          sqlite3_bind_text(insert, 2, quotation.text.data(),
                            static_cast<int>(quotation.text.size()), SQLITE_STATIC) != SQLITE_OK ||
          sqlite3_step(insert) != SQLITE_DONE) {
        status = sqliteFailure(db);
      }
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  const std::string finish = std::string(kLengthIndexSchema) + "; COMMIT;";
  if (status.ok() && sqlite3_exec(db, finish.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    status = sqliteFailure(db);
  }
  if (sqlite3_close(db) != SQLITE_OK && status.ok()) {
    status = failure(": could not close the database");
  }
  return status;
}

std::string megabytes(double bytes) {
  char text[32];
  if (bytes < 10e6) {
    std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
  }
  return text;
}

// Refuses a database larger than the ceiling, the file-size limit or the
// room in directory; the message follows the output's name.
ToolStatus checkRoom(const std::string& directory, const std::vector<size_t>& sizes) {
  const double needed = estimateDatabaseSize(sizes);
  if (needed > kDatabaseSizeCeiling) {
    return failure(": the database would take about " + megabytes(needed) +
                   ", more than quip-db writes (" + megabytes(kDatabaseSizeCeiling) +
                   "); nothing written");
  }
  struct rlimit fileSize {};
  if (getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
      needed > static_cast<double>(fileSize.rlim_cur)) {
    return failure(": the database needs about " + megabytes(needed) +
                   " and the file-size limit allows " +
                   megabytes(static_cast<double>(fileSize.rlim_cur)) + "; nothing written");
  }
  struct statvfs room {};
  if (statvfs(directory.c_str(), &room) == 0) {
    const double available =
        static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize);
    if (needed > available) {
      return failure(": the database needs about " + megabytes(needed) +
                     " and its file system has " + megabytes(available) + " free; nothing written");
    }
  }
  return {};
}

// The library's page arithmetic for the databases built: rows added in id
// order fill each leaf page before the next begins, as does an index made
// after the rows. Sizes in bytes.
constexpr int64_t kUsable = kDatabasePageSize;  // no bytes reserved
constexpr int64_t kLeafHeader = 8;
constexpr int64_t kInteriorHeader = 12;
constexpr int64_t kCellPointer = 2;

int varintBytes(int64_t value) {
  int bytes = 1;
  while (value >= 0x80 && bytes < 9) {
    value >>= 7;
    ++bytes;
  }
  return bytes;
}

// The bytes of a non-negative integer in a record (0 and 1 take none).
int integerBytes(int64_t value) {
  if (value <= 1) {
    return 0;
  }
  if (value < 0x80) {
    return 1;
  }
  if (value < 0x8000) {
    return 2;
  }
  if (value < 0x800000) {
    return 3;
  }
  return value < 0x80000000LL ? 4 : 6;
}

// A row's cell on a leaf page, and the pages its overflow takes.
struct TableCell {
  int64_t bytes = 0;
  int64_t overflowPages = 0;
};

TableCell tableLeafCell(int64_t payload, int64_t rowid) {
  const int64_t maxLocal = kUsable - 35;
  const int64_t minLocal = (kUsable - 12) * 32 / 255 - 23;
  TableCell cell;
  int64_t local = payload;
  if (payload > maxLocal) {
    const int64_t spill = minLocal + (payload - minLocal) % (kUsable - 4);
    local = spill <= maxLocal ? spill : minLocal;
    cell.overflowPages = (payload - local + kUsable - 5) / (kUsable - 4);
  }
  cell.bytes = varintBytes(payload) + varintBytes(rowid) + local + (cell.overflowPages > 0 ? 4 : 0);
  cell.bytes = std::max<int64_t>(cell.bytes, 4);
  return cell;
}

// The pages of one b-tree whose cells are added in order.
struct BTreePages {
  int64_t leaves = 0;
  int64_t used = 0;  // on the last leaf
  void add(int64_t cellBytes) {
    const int64_t needed = cellBytes + kCellPointer;
    if (leaves == 0 || used + needed > kUsable - kLeafHeader) {
      ++leaves;
      used = 0;
    }
    used += needed;
  }
  // With the interior pages above the leaves, each pointing to a child with
  // a cell of about dividerBytes; interior pages are left at least half full.
  int64_t total(int64_t dividerBytes) const {
    int64_t pages = leaves;
    const int64_t perInterior = (kUsable - kInteriorHeader) / (dividerBytes + kCellPointer) / 2;
    for (int64_t level = leaves; level > 1;) {
      level = (level + perInterior - 1) / perInterior;
      pages += level;
    }
    return pages;
  }
};

}  // namespace

NumberRange spreadRange(int index, int count, int numbers) {
  const int base = numbers / count;
  const int larger = numbers % count;
  NumberRange range;
  range.first = index * base + std::min(index, larger) + 1;
  range.count = base + (index < larger ? 1 : 0);
  return range;
}

double estimateDatabaseSize(const std::vector<size_t>& sizes) {
  const int count = std::min(static_cast<int>(sizes.size()), kQuotationCount);
  BTreePages table;
  BTreePages index;
  int64_t overflowPages = 0;
  for (int i = 0; i < count; ++i) {
    const auto textBytes = static_cast<int64_t>(sizes[static_cast<size_t>(i)]);
    // The characters are at most the bytes, so the length's size is an upper bound.
    const int lengthBytes = integerBytes(textBytes);
    const int textHeader = varintBytes(2 * textBytes + 13);
    // The record: its header (its own size, NULL for the id, the text's and
    // the length's types), then the text and the length.
    const int64_t header = 1 + 1 + textHeader + 1;
    const int64_t payload = header + textBytes + lengthBytes;
    const NumberRange range = spreadRange(i, count, kQuotationCount);
    for (int number = range.first; number < range.first + range.count; ++number) {
      const TableCell cell = tableLeafCell(payload, number);
      table.add(cell.bytes);
      overflowPages += cell.overflowPages;
      // The index entry: its record is a header of three bytes, the length and the id.
      const int64_t entry = 3 + lengthBytes + integerBytes(number);
      index.add(varintBytes(entry) + entry);
    }
  }
  // Page 1 holds the schema.
  const int64_t pages = 1 + table.total(7) + overflowPages + index.total(20);
  return static_cast<double>(pages) * kDatabasePageSize;
}

ToolStatus buildDatabase(const BuildRequest& request, BuildSummary* summary) {
  // The output's name goes in front of the messages about it here only.
  const auto aboutOutput = [&](ToolStatus status) {
    if (!status.ok()) {
      status.message = request.output + status.message;
    }
    return status;
  };
  OutputFile output;
  ToolStatus status = output.open(request.output, request.force, request.sources);
  if (!status.ok()) {
    return status;
  }
  std::vector<Quotation> quotations;
  status = readQuotations(request, &quotations, summary);
  if (!status.ok()) {
    return status;
  }
  summary->kept = std::min(static_cast<int>(quotations.size()), kQuotationCount);
  summary->leftOut = static_cast<int>(quotations.size()) - summary->kept;
  summary->written = output.writtenPath();

  std::vector<size_t> sizes;
  for (int i = 0; i < summary->kept; ++i) {
    sizes.push_back(quotations[static_cast<size_t>(i)].text.size());
  }
  status = refuseOversizedQuotation(quotations, summary->kept);
  if (status.ok()) {
    status = aboutOutput(checkRoom(output.directory(), sizes));
  }
  if (status.ok()) {
    status = output.create();
  }
  if (status.ok()) {
    status = aboutOutput(writeQuotations(output.temporaryPath(), quotations));
  }
  if (status.ok()) {
    status = output.commit();
  }
  summary->removed = output.removed();
  summary->warnings = output.warnings();
  return status;
}

std::string describeBuild(const BuildRequest& request, const BuildSummary& summary) {
  std::string report;
  for (const std::string& removed : summary.removed) {
    report += "removed " + removed + "\n";
  }
  if (summary.kept < kQuotationCount) {
    const NumberRange widest = spreadRange(0, summary.kept, kQuotationCount);
    const NumberRange narrowest = spreadRange(summary.kept - 1, summary.kept, kQuotationCount);
    report += "spread " + std::to_string(summary.kept) + " quotations over the " +
              std::to_string(kQuotationCount) + " numbers: ";
    if (widest.count == narrowest.count) {
      report += std::to_string(widest.count) + " numbers each, so all are equally likely\n";
    } else {
      // The first ones take one number more, so they come up more often.
      const int larger = kQuotationCount % summary.kept;
      const int smaller = summary.kept - larger;
      report += std::to_string(larger) + (larger == 1 ? " takes " : " take ") +
                std::to_string(widest.count) + " numbers, " + std::to_string(smaller) +
                (smaller == 1 ? " takes " : " take ") + std::to_string(narrowest.count) +
                " (odds of " + std::to_string(widest.count) + " to " +
                std::to_string(narrowest.count) + ")\n";
    }
  }
  if (summary.leftOut > 0) {
    report += "kept the first " + std::to_string(kQuotationCount) + " quotations and left out " +
              std::to_string(summary.leftOut) + "\n";
  }
  const std::string written = summary.written.empty() || summary.written == request.output
                                  ? request.output
                                  : request.output + " (through the link, " + summary.written + ")";
  report += "wrote " + written + ": " + std::to_string(summary.kept) + " quotations from " +
            std::to_string(summary.read) + " entries in " + std::to_string(request.sources.size()) +
            (request.sources.size() == 1 ? " source" : " sources") + " (" +
            std::to_string(summary.duplicates) + " duplicate, " +
            std::to_string(summary.emptySkipped) + " empty skipped)\n";
  return report;
}
