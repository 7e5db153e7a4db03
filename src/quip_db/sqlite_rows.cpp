#include "sqlite_rows.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "util.h"

namespace {

// When reading began (set by openReadOnly); statements stop past the limit.
ReadingClock readingClock = std::chrono::steady_clock::now;
bool readingTimed = false;
std::chrono::steady_clock::time_point readingStarted;
bool readingStopped = false;

bool pastTheReadingLimit() {
  if (readingTimed && !readingStopped) {
    readingStopped =
        readingClock() - readingStarted > std::chrono::seconds(kReadingTimeLimitSeconds);
  }
  return readingStopped;
}

int stopLongReading(void* /*unused*/) { return pastTheReadingLimit() ? 1 : 0; }

}  // namespace

ToolStatus openReadOnly(const std::string& path, sqlite3** db) {
  *db = nullptr;
  // Only a regular file: a FIFO would block the open, a device be read for ever.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    return fileFailure(path, ": " + errnoText(errno));
  }
  if (S_ISDIR(info.st_mode)) {
    return fileFailure(path, ": is a directory");
  }
  if (!S_ISREG(info.st_mode)) {
    return fileFailure(path, ": not a regular file");
  }
  if (access(path.c_str(), R_OK) != 0) {
    return fileFailure(path, ": " + errnoText(errno));
  }
  sqlite3* handle = nullptr;
  if (sqlite3_open_v2(path.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    ToolStatus status = fileFailure(
        path, std::string(": ") + (handle != nullptr ? sqlite3_errmsg(handle) : "out of memory"));
    sqlite3_close(handle);
    return status;
  }
  // A locked database is reported, not waited for without end.
  sqlite3_busy_timeout(handle, 1000);
  readingTimed = true;
  readingStarted = readingClock();
  readingStopped = false;
  sqlite3_progress_handler(handle, 100000, stopLongReading, nullptr);
  *db = handle;
  return {};
}

ToolStatus readFailure(const std::string& path, const std::string& message) {
  if (readingStopped) {
    return fileFailure(
        path, ": reading stopped after " + std::to_string(kReadingTimeLimitSeconds) + " seconds");
  }
  if (message.find("readonly") != std::string::npos) {
    // A read-only connection can neither roll back a hot journal nor make
    // the -shm file of a WAL database.
    struct stat info {};
    if (stat((path + "-journal").c_str(), &info) == 0 && info.st_size > 0) {
      return fileFailure(path, std::string(": cannot read the database: ") + kHotJournalWords);
    }
    return fileFailure(path, ": cannot read the database: " + message +
                                 " (in WAL mode, with no -shm file beside it that can be read?)");
  }
  return fileFailure(path, ": cannot read the database: " + message);
}

void setReadingClock(ReadingClock clock) { readingClock = clock; }

int forEachRow(sqlite3* db, const std::string& sql, const std::function<bool(sqlite3_stmt*)>& onRow,
               std::string* message) {
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  while (status == SQLITE_OK) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) {
      break;
    }
    if (step != SQLITE_ROW) {
      status = step;
      break;
    }
    // A costly row, or the work on the one before (a pattern's match), can
    // take long between two calls of the progress handler.
    if (pastTheReadingLimit()) {
      status = SQLITE_INTERRUPT;
      break;
    }
    if (!onRow(statement)) {
      break;
    }
  }
  if (status != SQLITE_OK) {
    *message = sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  return status;
}

int forFirstRow(sqlite3* db, const std::string& sql,
                const std::function<void(sqlite3_stmt*)>& onRow, std::string* message) {
  return forEachRow(
      db, sql,
      [&](sqlite3_stmt* row) {
        onRow(row);
        return false;
      },
      message);
}

std::string columnText(sqlite3_stmt* statement, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
  if (text == nullptr) {
    return std::string();
  }
  return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}
