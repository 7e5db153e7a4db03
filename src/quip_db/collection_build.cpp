#include "collection_build.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string_view>
#include <utility>

#include "collection_text.h"
#include "output_file.h"
#include "util.h"

namespace {

// Sources are read this many bytes at a time.
constexpr size_t kReadBytes = 1 << 20;

std::string megabytes(double bytes) {
  char text[32];
  if (bytes < 10e6) {
    std::snprintf(text, sizeof text, "%.0f kB", bytes / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f MB", bytes / 1e6);
  }
  return text;
}

/* What a build holds while it reads, whatever the size of its sources:
** the texts it will write (the first kQuotationCount distinct ones), one
** entry being read and one buffer of input. An entry past them is only
** counted. To tell a repeat among those from a new text, each leaves a
** 64-bit hash, 8 bytes an entry (8 MB for a million); two different texts
** share one with odds of about n^2 / 2^65, and then the summary counts one
** repeat too many. The hashes are capped: past kLeftOutHashes distinct
** ones the entries are counted but no more told apart, and the summary says
** so. Repeats of a text that is written are always told exactly: the text
** itself is compared.
*/
constexpr size_t kLeftOutHashes = size_t{1} << 21;

// Takes the entries of the sources in order: keeps the first of identical
// texts up to the numbers there are, and counts the rest.
class QuotationCollector {
 public:
  // Fills summary; failures are named after output.
  QuotationCollector(const std::string& output, BuildSummary* summary)
      : output_(output), summary_(summary) {}

  // Takes one entry; fails when the texts kept would make too large a database.
  ToolStatus add(std::string&& text) {
    ++summary_->read;
    const uint64_t hash = std::hash<std::string_view>{}(text);
    size_t slot = hash & (kKeptSlots - 1);
    for (; keptSlots_[slot].second != 0; slot = (slot + 1) & (kKeptSlots - 1)) {
      if (keptSlots_[slot].first == hash && kept_[keptSlots_[slot].second - 1] == text) {
        ++summary_->duplicates;
        return {};
      }
    }
    if (kept_.size() < static_cast<size_t>(kQuotationCount)) {
      // Each text kept takes a row at least: more than the ceiling in
      // texts is more than the ceiling in the file.
      keptBytes_ += static_cast<double>(text.size());
      if (keptBytes_ > kDatabaseSizeCeiling) {
        return fileFailure(output_, ": the database would take more than " +
                                        megabytes(kDatabaseSizeCeiling) +
                                        ", more than quip-db writes; nothing written");
      }
      kept_.push_back(std::move(text));
      keptSlots_[slot] = {hash, kept_.size()};
      return {};
    }
    if (full_) {
      ++untold_;
      return {};
    }
    leftOutHashes_.push_back(hash);
    ++hashed_;
    if (leftOutHashes_.size() == kLeftOutHashes) {
      keepDistinctHashes();
      full_ = leftOutHashes_.size() > kLeftOutHashes / 2;
    }
    return {};
  }

  // The texts to write, once every source is read; completes the summary.
  std::vector<std::string> finish() {
    keepDistinctHashes();
    const auto distinct = static_cast<long long>(leftOutHashes_.size());
    summary_->leftOut = distinct + untold_;
    summary_->duplicates += hashed_ - distinct;
    summary_->leftOutCompared = untold_ > 0 ? hashed_ : 0;
    summary_->kept = static_cast<int>(kept_.size());
    leftOutHashes_ = {};
    keptSlots_ = {};
    return std::move(kept_);
  }

 private:
  void keepDistinctHashes() {
    std::sort(leftOutHashes_.begin(), leftOutHashes_.end());
    leftOutHashes_.erase(std::unique(leftOutHashes_.begin(), leftOutHashes_.end()),
                         leftOutHashes_.end());
  }

  const std::string& output_;
  BuildSummary* summary_;
  std::vector<std::string> kept_;
  // The texts kept by their hash, open addressing: slots of (hash, index
  // + 1), 0 for none, at most half of them taken.
  static constexpr size_t kKeptSlots = 32768;
  static_assert(kKeptSlots >= size_t{2} * kQuotationCount, "the slots must stay half empty");
  std::vector<std::pair<uint64_t, size_t>> keptSlots_ =
      std::vector<std::pair<uint64_t, size_t>>(kKeptSlots);
  double keptBytes_ = 0;
  std::vector<uint64_t> leftOutHashes_;  // of the entries past the numbers
  long long hashed_ = 0;                 // entries whose hash was kept
  long long untold_ = 0;                 // entries counted past the cap on hashes
  bool full_ = false;                    // no more hashes are kept
};

// The most bytes the library stores in one value.
size_t longestValue() {
  sqlite3* db = nullptr;
  sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr);
  const int longest = db != nullptr ? sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1) : 0;
  sqlite3_close(db);
  return static_cast<size_t>(std::max(longest, 0));
}

// Reads one source a buffer at a time into collector, checking every line.
ToolStatus readSource(const std::string& source, size_t longest, std::vector<char>* buffer,
                      QuotationCollector* collector, BuildSummary* summary) {
  const int fd = source == "-" ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return fileFailure(source, ": " + errnoText(errno));
  }
  ToolStatus status;
  CollectionReader reader(longest, [&](TextEntry&& entry) {
    status = collector->add(std::move(entry.text));
    return status.ok();
  });
  int error = 0;
  bool reading = true;
  while (reading) {
    const ssize_t got = ::read(fd, buffer->data(), buffer->size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) {
      reader.finish();
      reading = false;
    } else {
      reading = reader.feed(std::string_view(buffer->data(), static_cast<size_t>(got)));
    }
  }
  if (fd != STDIN_FILENO) {
    close(fd);
  }
  summary->emptySkipped += reader.emptySkipped();
  if (error != 0) {
    return fileFailure(sourceName(source), ": " + errnoText(error));
  }
  if (reader.error().line != 0) {
    return failure(sourceName(source) + ":" + std::to_string(reader.error().line) + ": " +
                   reader.error().message);
  }
  return status;
}

// Reads every source, keeping the first of identical texts up to the numbers.
ToolStatus readQuotations(const BuildRequest& request, std::vector<std::string>* quotations,
                          BuildSummary* summary) {
  QuotationCollector collector(request.output, summary);
  std::vector<char> buffer(kReadBytes);
  const size_t longest = longestValue();
  for (const std::string& source : request.sources) {
    ToolStatus status = readSource(source, longest, &buffer, &collector, summary);
    if (!status.ok()) {
      return status;
    }
  }
  *quotations = collector.finish();
  if (quotations->empty()) {
    return failure("no quotations in the sources; nothing written");
  }
  return {};
}

// Writes the table and its index into the empty file at path; a failure
// is named after output.
ToolStatus writeQuotations(const std::string& path, const std::string& output,
                           const std::vector<std::string>& quotations) {
  const auto sqliteFailure = [&](sqlite3* db) {
    return fileFailure(output, ": " + sqliteErrorText(db));
  };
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
    const std::string& text = quotations[static_cast<size_t>(index)];
    const NumberRange range = spreadRange(index, count, kQuotationCount);
    for (int number = range.first; status.ok() && number < range.first + range.count; ++number) {
      if (sqlite3_bind_int(insert, 1, number) != SQLITE_OK ||
          sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) !=
              SQLITE_OK ||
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
    status = fileFailure(output, ": could not close the database");
  }
  return status;
}

// Refuses a database larger than the ceiling, the file-size limit or the
// room in directory, naming output.
ToolStatus checkRoom(const std::string& directory, const std::string& output,
                     const std::vector<size_t>& sizes) {
  const double needed = estimateDatabaseSize(sizes);
  if (needed > kDatabaseSizeCeiling) {
    return fileFailure(output, ": the database would take about " + megabytes(needed) +
                                   ", more than quip-db writes (" +
                                   megabytes(kDatabaseSizeCeiling) + "); nothing written");
  }
  struct rlimit fileSize {};
  if (getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
      needed > static_cast<double>(fileSize.rlim_cur)) {
    return fileFailure(output, ": the database needs about " + megabytes(needed) +
                                   " and the file-size limit allows " +
                                   megabytes(static_cast<double>(fileSize.rlim_cur)) +
                                   "; nothing written");
  }
  struct statvfs room {};
  if (statvfs(directory.c_str(), &room) == 0) {
    const double available =
        static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize);
    if (needed > available) {
      return fileFailure(output, ": the database needs about " + megabytes(needed) +
                                     " and its file system has " + megabytes(available) +
                                     " free; nothing written");
    }
  }
  return {};
}

}  // namespace

ToolStatus buildDatabase(const BuildRequest& request, BuildSummary* summary) {
  OutputFile output;
  ToolStatus status = output.open(request.output, request.force, request.sources);
  if (!status.ok()) {
    return status;
  }
  std::vector<std::string> quotations;
  status = readQuotations(request, &quotations, summary);
  if (!status.ok()) {
    return status;
  }
  summary->written = output.writtenPath();
  std::vector<size_t> sizes;
  for (const std::string& text : quotations) {
    sizes.push_back(text.size());
  }
  status = checkRoom(output.directory(), request.output, sizes);
  if (status.ok()) {
    status = output.create();
  }
  if (status.ok()) {
    status = writeQuotations(output.temporaryPath(), request.output, quotations);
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
    report += "spread " + counted(summary.kept, "quotation", "quotations") + " over the " +
              std::to_string(kQuotationCount) + " numbers: ";
    if (summary.kept == 1) {
      report += "it takes them all\n";
    } else if (widest.count == narrowest.count) {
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
              std::to_string(summary.leftOut) +
              (summary.leftOutCompared > 0
                   ? " (repeats told apart among the first " +
                         std::to_string(summary.leftOutCompared) + " of them only)"
                   : std::string()) +
              "\n";
  }
  const std::string written = summary.written.empty() || summary.written == request.output
                                  ? request.output
                                  : request.output + " (through the link, " + summary.written + ")";
  report += "wrote " + written + ": " + counted(summary.kept, "quotation", "quotations") +
            " from " + counted(summary.read, "entry", "entries") + " in " +
            counted(static_cast<long long>(request.sources.size()), "source", "sources") + " (" +
            counted(summary.duplicates, "duplicate", "duplicates") + ", " +
            std::to_string(summary.emptySkipped) + " empty skipped)\n";
  return report;
}
