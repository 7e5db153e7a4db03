/*
 * Builds a quotation database from text sources. readQuotations parses each source and drops
 * repeated texts. writeQuotations writes the texts into a temporary SQLite file created beside the
 * output, giving each text a run of consecutive numbers from spreadRange. buildDatabase then syncs
 * that file and publishes it under the output name. While the file is being written, its path sits
 * in a static buffer and signal handlers stay installed, so an interrupt deletes the partial file.
 * describeBuild turns the BuildSummary counters filled in during the build into the report text.
 */
#include "collection_build.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "collection_text.h"
#include "quotation_store.h"
#include "utf8.h"

namespace {

// Each row maps one number (id) to a text and its length in code points, computed at insert time
// by countCodePoints.
constexpr const char* kSchema =
    "CREATE TABLE fortunes (id INTEGER PRIMARY KEY, fortune TEXT NOT NULL,"
    " length INTEGER NOT NULL)";

// The temporary file being written, removed if a signal ends the build.
char pendingTemporary[4096];

// Removes the named temporary file if there is one, then restores the default action and raises
// the signal again so the process ends with that signal's own status. The handler reads the name
// from a fixed char buffer, not from a std::string.
void removeTemporaryAndDie(int signalNumber) {
  if (pendingTemporary[0] != '\0') {
    unlink(pendingTemporary);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

// The name is copied before the handlers are installed, so a signal that arrives right after
// installation already finds it. snprintf truncates a path longer than the buffer.
void guardTemporary(const std::string& path) {
  std::snprintf(pendingTemporary, sizeof pendingTemporary, "%s", path.c_str());
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    std::signal(signalNumber, removeTemporaryAndDie);
  }
}

// Default handling comes back before the name is cleared.
void releaseTemporary() {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    std::signal(signalNumber, SIG_DFL);
  }
  pendingTemporary[0] = '\0';
}

// "-" stands for standard input, both when reading and in messages.
std::string sourceName(const std::string& source) {
  return source == "-" ? "standard input" : source;
}

// Appends the whole source to *bytes in 64 KiB reads. Standard input is read but never closed.
ToolStatus readSource(const std::string& source, std::string* bytes) {
  std::FILE* file = source == "-" ? stdin : std::fopen(source.c_str(), "rb");
  if (file == nullptr) {
    return failure(source + ": " + std::strerror(errno));
  }
  char buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
    bytes->append(buffer, got);
  }
  const bool failed = std::ferror(file) != 0;
  // errno is saved before fclose, which could overwrite it.
  const int error = errno;
  if (file != stdin) {
    std::fclose(file);
  }
  if (failed) {
    return failure(sourceName(source) + ": " + std::strerror(error));
  }
  return {};
}

// Reads every source, keeping the first of identical texts.
ToolStatus readQuotations(const BuildRequest& request, std::vector<std::string>* quotations,
                          BuildSummary* summary) {
  // Holds every text kept so far, so an identical text that comes later counts as a duplicate. For
  // example, if sources a and b both hold "x", the result is read 2, kept 1, duplicates 1.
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
      // Parse errors are reported as "source:line: message".
      return failure(sourceName(source) + ":" + std::to_string(error.line) + ": " + error.message);
    }
    summary->emptySkipped += collection.emptySkipped;
    for (TextEntry& entry : collection.entries) {
      ++summary->read;
      if (seen.insert(entry.text).second) {
        quotations->push_back(std::move(entry.text));
      } else {
        ++summary->duplicates;
      }
    }
  }
  // Fails whenever no entry survives, including when the sources hold only empty entries.
  if (quotations->empty()) {
    return failure("no quotations in the sources; nothing written");
  }
  return {};
}

// sqlite3_open_v2 can leave db null when it cannot allocate a handle, and then there is no handle
// to ask for a message.
ToolStatus sqliteFailure(sqlite3* db, const std::string& what) {
  return failure(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
}

ToolStatus writeQuotations(const std::string& path, const std::vector<std::string>& quotations) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE the file must already exist, and makeTemporary has created it.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ToolStatus status = sqliteFailure(db, path);
    sqlite3_close(db);
    return status;
  }
  // The file is private until it is complete, so no journal is needed.
  const std::string setup = std::string("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;") +
                            "BEGIN;" + kSchema + ";";
  ToolStatus status;
  sqlite3_stmt* insert = nullptr;
  // The setup turns off the journal and syncing, opens one transaction and creates the table. All
  // inserts go into that transaction, which is committed together with the index.
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "INSERT INTO fortunes (id, fortune, length) VALUES (?1, ?2, ?3)", -1,
                         &insert, nullptr) != SQLITE_OK) {
    status = sqliteFailure(db, path);
  }
  // At most kQuotationCount texts are written. Any texts beyond that are left out and counted as
  // leftOut in buildDatabase.
  const int count = std::min(static_cast<int>(quotations.size()), kQuotationCount);
  for (int index = 0; status.ok() && index < count; ++index) {
    const std::string& text = quotations[static_cast<size_t>(index)];
    // Each text fills its own run of consecutive ids, and the runs together give numbers 1 to
    // kQuotationCount one row each.
    const NumberRange range = spreadRange(index, count, kQuotationCount);
    for (int number = range.first; status.ok() && number < range.first + range.count; ++number) {
      sqlite3_bind_int(insert, 1, number);
      // SQLITE_STATIC makes SQLite use the bytes in place. The text stays in quotations until
      // after the step and reset.
      sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, static_cast<sqlite3_int64>(countCodePoints(text)));
      if (sqlite3_step(insert) != SQLITE_DONE) {
        status = sqliteFailure(db, path);
      }
      // The statement is reset after every step, including a failed one, so it can be bound again
      // or finalized.
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  // The index is built only after all rows are in, then the transaction commits. When an earlier
  // step failed, nothing is committed and the caller deletes the file.
  if (status.ok() && sqlite3_exec(db, "CREATE INDEX fortunes_length ON fortunes (length); COMMIT;",
                                  nullptr, nullptr, nullptr) != SQLITE_OK) {
    status = sqliteFailure(db, path);
  }
  // A failure to close is reported only when nothing failed before it, so the first error is the
  // one returned.
  if (sqlite3_close(db) != SQLITE_OK && status.ok()) {
    status = failure(path + ": could not close the database");
  }
  return status;
}

// mkstemp fills in XXXXXX and creates the file with mode 0600. The file lies in the output's
// directory, so rename and link, which work only within one file system, can move it there.
ToolStatus makeTemporary(const std::string& output, std::string* temporary) {
  std::string pattern = output + ".tmp-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    return failure(output + ": cannot create a file beside it: " + std::strerror(errno));
  }
  // mkstemp makes the file private; a database is as readable as any new file.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  *temporary = pattern;
  return {};
}

// Flushes the file's data to disk before it is published, so the output name does not point at
// unwritten data after a crash.
ToolStatus syncFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0 || fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) {
      close(fd);
    }
    return failure(path + ": " + std::strerror(error));
  }
  close(fd);
  return {};
}

// Moves the finished file into place; without force an existing target stays.
ToolStatus publish(const std::string& temporary, const std::string& output, bool force) {
  // rename replaces an existing output in a single step.
  if (force) {
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
      return failure(output + ": " + std::strerror(errno));
    }
    return {};
  }
  // link() refuses an existing target, so a database made meanwhile survives.
  if (link(temporary.c_str(), output.c_str()) != 0) {
    if (errno == EEXIST) {
      return failure(output + " exists; use --force to replace it");
    }
    return failure(output + ": " + std::strerror(errno));
  }
  // After the link, both names refer to the finished file, and dropping the temporary name leaves
  // only the output.
  unlink(temporary.c_str());
  return {};
}

}  // namespace

// Splits numbers into count consecutive 1-based runs, with the first numbers % count runs one
// longer. count must be positive. For example, numbers 10 and count 3 give base 3 and larger 1, so
// the runs are 1–4, 5–7 and 8–10.
NumberRange spreadRange(int index, int count, int numbers) {
  const int base = numbers / count;
  const int larger = numbers % count;
  NumberRange range;
  range.first = index * base + std::min(index, larger) + 1;
  range.count = base + (index < larger ? 1 : 0);
  return range;
}

ToolStatus buildDatabase(const BuildRequest& request, BuildSummary* summary) {
  struct stat info {};
  // This check only fails early, before the sources are read. Without force, publish checks again,
  // because the output may appear in the meantime.
  if (stat(request.output.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      return failure(request.output + " is a directory");
    }
    if (!request.force) {
      return failure(request.output + " exists; use --force to replace it");
    }
  }
  std::vector<std::string> quotations;
  ToolStatus status = readQuotations(request, &quotations, summary);
  if (!status.ok()) {
    return status;
  }
  summary->kept = std::min(static_cast<int>(quotations.size()), kQuotationCount);
  summary->leftOut = static_cast<int>(quotations.size()) - summary->kept;

  std::string temporary;
  status = makeTemporary(request.output, &temporary);
  if (!status.ok()) {
    return status;
  }
  guardTemporary(temporary);
  status = writeQuotations(temporary, quotations);
  if (status.ok()) {
    status = syncFile(temporary);
  }
  if (status.ok()) {
    status = publish(temporary, request.output, request.force);
  }
  // Any failure after the temporary file exists deletes it. On success, publish has already
  // renamed it or removed its name.
  if (!status.ok()) {
    unlink(temporary.c_str());
  }
  // The handlers are released only once the temporary file has been published or deleted.
  releaseTemporary();
  return status;
}

// When fewer than kQuotationCount texts are kept, index 0 gets the widest run and the last index
// the narrowest. For example, 3 texts over 10 numbers report "4 or 3 numbers each". kept is at
// least 1 after a successful build, because readQuotations fails when it finds no texts.
std::string describeBuild(const BuildRequest& request, const BuildSummary& summary) {
  std::string report;
  if (summary.kept < kQuotationCount) {
    const NumberRange widest = spreadRange(0, summary.kept, kQuotationCount);
    const NumberRange narrowest = spreadRange(summary.kept - 1, summary.kept, kQuotationCount);
    report += "spread " + std::to_string(summary.kept) + " quotations over the " +
              std::to_string(kQuotationCount) + " numbers: " + std::to_string(narrowest.count);
    if (widest.count != narrowest.count) {
      report += " or " + std::to_string(widest.count);
    }
    report += " numbers each\n";
  }
  if (summary.leftOut > 0) {
    report += "kept the first " + std::to_string(kQuotationCount) + " quotations and left out " +
              std::to_string(summary.leftOut) + "\n";
  }
  report += "wrote " + request.output + ": " + std::to_string(summary.kept) + " quotations from " +
            std::to_string(summary.read) + " entries in " + std::to_string(request.sources.size()) +
            (request.sources.size() == 1 ? " source" : " sources") + " (" +
            std::to_string(summary.duplicates) + " duplicate, " +
            std::to_string(summary.emptySkipped) + " empty skipped)\n";
  return report;
}
