#include "collection_build.h"

#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <unordered_set>

#include "collection_text.h"

namespace {

// The files the library may keep beside a database.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The temporary file being written, removed if a signal ends the build.
char pendingTemporary[PATH_MAX + 1];

void removeTemporaryAndDie(int signalNumber) {
  if (pendingTemporary[0] != '\0') {
    unlink(pendingTemporary);
  }
  std::signal(signalNumber, SIG_DFL);
  std::raise(signalNumber);
}

std::string errnoText(int error) { return std::strerror(error); }

// A file beside the target that is removed unless committed, also when a
// signal ends the build. Signals that the caller set to be ignored stay
// ignored; a file-size limit makes the write fail instead of killing.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty() && !committed_) {
      unlink(path_.c_str());
    }
    release();
  }

  ToolStatus create(const std::string& directory, const std::string& targetName,
                    const std::string& what, mode_t mode) {
    std::string pattern =
        directory + "/" + temporaryPrefixFor(targetName) + std::to_string(getpid()) + ".XXXXXX";
    if (pattern.size() > PATH_MAX) {
      return failure(what + ": the path is too long");
    }
    guard();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) {
      const int error = errno;
      release();
      return failure(what + ": cannot create a file beside it: " + errnoText(error));
    }
    path_ = pattern;
    std::snprintf(pendingTemporary, sizeof pendingTemporary, "%s", path_.c_str());
    fchmod(fd, mode);
    close(fd);
    return {};
  }
  const std::string& path() const { return path_; }
  void commit() { committed_ = true; }

 private:
  void guard() {
    pendingTemporary[0] = '\0';  // nothing to remove until mkstemp names it
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      struct sigaction action {};
      sigemptyset(&action.sa_mask);
      action.sa_handler = removeTemporaryAndDie;
      sigaction(kCleanupSignals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) {
        sigaction(kCleanupSignals[i], &action, nullptr);
      }
    }
    struct sigaction ignore {};
    sigemptyset(&ignore.sa_mask);
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &savedFileSize_);
    guarded_ = true;
  }
  void release() {
    if (!guarded_) {
      return;
    }
    pendingTemporary[0] = '\0';
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
      sigaction(kCleanupSignals[i], &saved_[i], nullptr);
    }
    sigaction(SIGXFSZ, &savedFileSize_, nullptr);
    guarded_ = false;
  }

  std::string path_;
  bool committed_ = false;
  bool guarded_ = false;
  struct sigaction saved_[std::size(kCleanupSignals)]{};
  struct sigaction savedFileSize_ {};
};

std::string sourceName(const std::string& source) {
  return source == "-" ? "standard input" : source;
}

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

ToolStatus sqliteFailure(sqlite3* db, const std::string& what) {
  if (db == nullptr) {
    return failure(what + ": out of memory");
  }
  // The library's words, and the system's reason when a system call failed.
  const int systemError = sqlite3_system_errno(db);
  return failure(what + ": " + sqlite3_errmsg(db) +
                 (systemError != 0 ? " (" + errnoText(systemError) + ")" : ""));
}

ToolStatus writeQuotations(const std::string& path, const std::string& what,
                           const std::vector<Quotation>& quotations) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    ToolStatus status = sqliteFailure(db, what);
    sqlite3_close(db);
    return status;
  }
  // The file is private until it is complete, so no journal is needed. The
  // length is the library's own count of characters, the one check trusts.
  const std::string setup = std::string("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;") +
                            "BEGIN;" + kCanonicalSchema + ";";
  ToolStatus status;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db,
                         "INSERT INTO fortunes (id, fortune, length) VALUES (?1, ?2, length(?2))",
                         -1, &insert, nullptr) != SQLITE_OK) {
    status = sqliteFailure(db, what);
  }
  const auto longest = static_cast<size_t>(sqlite3_limit(db, SQLITE_LIMIT_LENGTH, -1));
  const int count = std::min(static_cast<int>(quotations.size()), kQuotationCount);
  for (int index = 0; status.ok() && index < count; ++index) {
    const Quotation& quotation = quotations[static_cast<size_t>(index)];
    if (quotation.text.size() > longest) {
      status =
          failure(quotation.origin + ": a quotation of " + std::to_string(quotation.text.size()) +
                  " bytes is more than a database holds (" + std::to_string(longest) + ")");
      break;
    }
    const NumberRange range = spreadRange(index, count, kQuotationCount);
    for (int number = range.first; status.ok() && number < range.first + range.count; ++number) {
      if (sqlite3_bind_int(insert, 1, number) != SQLITE_OK ||
          sqlite3_bind_text(insert, 2, quotation.text.data(),
                            static_cast<int>(quotation.text.size()), SQLITE_STATIC) != SQLITE_OK ||
          sqlite3_step(insert) != SQLITE_DONE) {
        status = sqliteFailure(db, what);
      }
      sqlite3_reset(insert);
    }
  }
  sqlite3_finalize(insert);
  const std::string finish = std::string(kLengthIndexSchema) + "; COMMIT;";
  if (status.ok() && sqlite3_exec(db, finish.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    status = sqliteFailure(db, what);
  }
  if (sqlite3_close(db) != SQLITE_OK && status.ok()) {
    status = failure(what + ": could not close the database");
  }
  return status;
}

ToolStatus syncPath(const std::string& path, const std::string& what, int flags) {
  const int fd = open(path.c_str(), flags);
  if (fd < 0 || fsync(fd) != 0) {
    const int error = errno;
    if (fd >= 0) {
      close(fd);
    }
    return failure(what + ": " + errnoText(error));
  }
  close(fd);
  return {};
}

// Where the build writes and what stands there now.
struct Target {
  std::string path;       // the file to replace or create
  std::string directory;  // its directory, where the temporary file goes
  std::string name;       // its name in that directory
  bool exists = false;
  mode_t mode = 0;  // permission bits of the existing file
};

ToolStatus resolveTarget(const BuildRequest& request, Target* target) {
  const std::string& output = request.output;
  target->path = output;
  struct stat info {};
  if (lstat(output.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      return failure(output + ": " + errnoText(errno));
    }
  } else {
    if (S_ISLNK(info.st_mode)) {
      // --force writes through a symbolic link: the file it names is
      // replaced and the link stays.
      char resolved[PATH_MAX];
      if (realpath(output.c_str(), resolved) == nullptr || stat(resolved, &info) != 0) {
        return failure(output + ": a symbolic link to nothing: " + errnoText(errno));
      }
      target->path = resolved;
    }
    if (S_ISDIR(info.st_mode)) {
      return failure(output + " is a directory");
    }
    if (!S_ISREG(info.st_mode)) {
      return failure(output + " is not a regular file (a device, FIFO or socket); nothing written");
    }
    if (!request.force) {
      return failure(output + " exists; use --force to replace it");
    }
    target->exists = true;
    target->mode = info.st_mode & 07777;
  }
  const size_t slash = target->path.rfind('/');
  target->directory = slash == std::string::npos ? "." : target->path.substr(0, slash);
  if (target->directory.empty()) {
    target->directory = "/";
  }
  target->name = slash == std::string::npos ? target->path : target->path.substr(slash + 1);
  return {};
}

// Removes temporary files of earlier builds of the same target whose owner
// has gone (killed before it could clean up).
void removeStaleTemporaries(const Target& target, std::vector<std::string>* removed) {
  DIR* dir = opendir(target.directory.c_str());
  if (dir == nullptr) {
    return;
  }
  const std::string prefix = temporaryPrefixFor(target.name);
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) {
      continue;
    }
    char* end = nullptr;
    const long owner = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (owner > 0 && end != nullptr && *end == '.' && owner != getpid() &&
        kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH) {
      stale.push_back(name);
    }
  }
  closedir(dir);
  for (const std::string& name : stale) {
    if (unlink((target.directory + "/" + name).c_str()) == 0) {
      removed->push_back(name + ", left by a build that was killed");
    }
  }
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Journals and WAL files beside the target belong to the file being replaced:
// left there, the library would apply them to the new database. They are
// settled under the library's own lock on the old file, which *lock keeps
// until the new file is in place, and then removed.
ToolStatus settleCompanions(const Target& target, const std::string& what, sqlite3** lock,
                            std::vector<std::string>* removed) {
  std::vector<std::string> present;
  for (const char* suffix : kCompanionSuffixes) {
    if (pathExists(target.path + suffix)) {
      present.push_back(suffix);
    }
  }
  if (present.empty()) {
    return {};
  }
  if (target.exists) {
    sqlite3* db = nullptr;
    int status = sqlite3_open_v2(target.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (status == SQLITE_OK) {
      sqlite3_busy_timeout(db, 2000);
      // A hot journal is rolled back and a WAL checkpointed into the old file.
      status = sqlite3_exec(db,
                            "BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master; COMMIT;"
                            " PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE;"
                            " SELECT count(*) FROM sqlite_master;",
                            nullptr, nullptr, nullptr);
    }
    if (status == SQLITE_BUSY || status == SQLITE_LOCKED) {
      sqlite3_close(db);
      return failure(what + " is in use by another program; nothing written");
    }
    if (status == SQLITE_OK) {
      *lock = db;
    } else {
      sqlite3_close(db);  // not a database: its companions are no one's
    }
  }
  for (const std::string& suffix : present) {
    const std::string path = target.path + suffix;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      return failure(path + ": " + errnoText(errno) + "; nothing written");
    }
    removed->push_back(target.name + suffix + ", left by an earlier writer");
  }
  return {};
}

// Moves the finished file into place; without force an existing target stays.
ToolStatus publish(const std::string& temporary, const Target& target, const std::string& what,
                   bool force) {
  if (force) {
    if (std::rename(temporary.c_str(), target.path.c_str()) != 0) {
      return failure(what + ": " + errnoText(errno));
    }
  } else if (link(temporary.c_str(), target.path.c_str()) != 0) {
    // link() refuses an existing target, so a database made meanwhile survives.
    if (errno == EEXIST) {
      return failure(what + " exists; use --force to replace it");
    }
    return failure(what + ": " + errnoText(errno));
  } else {
    unlink(temporary.c_str());
  }
  return syncPath(target.directory, target.directory, O_RDONLY | O_DIRECTORY);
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

ToolStatus checkRoom(const Target& target, const std::string& what,
                     const std::vector<size_t>& sizes) {
  const double needed = estimateDatabaseSize(sizes);
  if (needed > kDatabaseSizeCeiling) {
    return failure(what + ": the database would take about " + megabytes(needed) +
                   ", more than quip-db writes (" + megabytes(kDatabaseSizeCeiling) +
                   "); nothing written");
  }
  struct rlimit fileSize {};
  if (getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur != RLIM_INFINITY &&
      needed > static_cast<double>(fileSize.rlim_cur)) {
    return failure(what + ": the database needs about " + megabytes(needed) +
                   " and the file-size limit allows " +
                   megabytes(static_cast<double>(fileSize.rlim_cur)) + "; nothing written");
  }
  struct statvfs room {};
  if (statvfs(target.directory.c_str(), &room) == 0) {
    const double available =
        static_cast<double>(room.f_bavail) * static_cast<double>(room.f_frsize);
    if (needed > available) {
      return failure(what + ": the database needs about " + megabytes(needed) +
                     " and its file system has " + megabytes(available) + " free; nothing written");
    }
  }
  return {};
}

}  // namespace

std::string temporaryPrefixFor(const std::string& targetName) {
  uint32_t hash = 2166136261U;  // FNV-1a
  for (const char c : targetName) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
  }
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, ".quip-db.%08x.", hash);
  return prefix;
}

NumberRange spreadRange(int index, int count, int numbers) {
  const int base = numbers / count;
  const int larger = numbers % count;
  NumberRange range;
  range.first = index * base + std::min(index, larger) + 1;
  range.count = base + (index < larger ? 1 : 0);
  return range;
}

double estimateDatabaseSize(const std::vector<size_t>& sizes) {
  // A row costs its text and some 16 bytes, the index some 16 bytes a row,
  // and pages are never quite full.
  const int count = std::min(static_cast<int>(sizes.size()), kQuotationCount);
  double bytes = 65536;
  for (int index = 0; index < count; ++index) {
    const NumberRange range = spreadRange(index, count, kQuotationCount);
    bytes += (static_cast<double>(sizes[static_cast<size_t>(index)]) + 32) * range.count;
  }
  return bytes * 1.15;
}

ToolStatus buildDatabase(const BuildRequest& request, BuildSummary* summary) {
  Target target;
  ToolStatus status = resolveTarget(request, &target);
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
  summary->written = target.path;
  const std::string& what = request.output;

  std::vector<size_t> sizes;
  for (int i = 0; i < summary->kept; ++i) {
    sizes.push_back(quotations[static_cast<size_t>(i)].text.size());
  }
  status = checkRoom(target, what, sizes);
  if (!status.ok()) {
    return status;
  }

  removeStaleTemporaries(target, &summary->removed);
  const mode_t mask = umask(0);
  umask(mask);
  TemporaryFile temporary;
  status = temporary.create(target.directory, target.name, what,
                            target.exists ? target.mode : (0666 & ~mask));
  if (!status.ok()) {
    return status;
  }
  status = writeQuotations(temporary.path(), what, quotations);
  if (status.ok()) {
    status = syncPath(temporary.path(), what, O_RDONLY);
  }
  sqlite3* lock = nullptr;
  if (status.ok()) {
    status = settleCompanions(target, what, &lock, &summary->removed);
  }
  if (status.ok()) {
    status = publish(temporary.path(), target, what, request.force);
  }
  if (status.ok()) {
    temporary.commit();
  }
  sqlite3_close(lock);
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
