#include "output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util.h"

namespace {

// The files the library may keep beside a database.
constexpr const char* kCompanionSuffixes[] = {"-journal", "-wal", "-shm"};

// The byte a temporary file's owner locks for the file's whole life. The
// library's own locks lie near 1 GiB, so this one never meets them, on a
// network file system neither.
constexpr off_t kLockByte = 0x7fff0000;

// The unique part mkstemp puts at the end of a name.
constexpr size_t kUniqueLength = 6;

struct flock lockRequest(short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = kLockByte;
  request.l_len = 1;
  return request;
}

// Whether no process holds the lock of the temporary file open as fd;
// false also when the system cannot tell.
bool lockIsFree(int fd) {
  struct flock request = lockRequest(F_RDLCK);
  return fcntl(fd, F_OFD_GETLK, &request) == 0 && request.l_type == F_UNLCK;
}

// The process number in name, which must be exactly what create() makes
// after the prefix: a number without sign or leading zero, a dot and the
// unique part; 0 for any other name.
pid_t ownerInName(const std::string& rest) {
  size_t digits = 0;
  while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits]))) {
    ++digits;
  }
  if (digits == 0 || digits > 9 || rest[0] == '0' || rest.size() != digits + 1 + kUniqueLength ||
      rest[digits] != '.') {
    return 0;
  }
  for (size_t i = digits + 1; i < rest.size(); ++i) {
    if (!std::isalnum(static_cast<unsigned char>(rest[i]))) {
      return 0;
    }
  }
  return static_cast<pid_t>(std::atol(rest.substr(0, digits).c_str()));
}

bool pathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

// Puts a directory's entries on disk: a moved file's new name with them.
bool syncDirectory(const std::string& directory, int* error) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  *error = synced ? 0 : errno;
  if (fd >= 0) {
    close(fd);
  }
  return synced;
}

// Swaps two names at once; false with errno when the file system cannot.
bool exchange(const std::string& first, const std::string& second) {
  return renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
}

// The source among sources that is the file described by target (the same
// device and inode, whatever the names or links); empty when none is.
std::string sourceAt(const struct stat& target, const std::vector<std::string>& sources) {
  for (const std::string& source : sources) {
    struct stat info {};
    const int got = source == "-" ? fstat(STDIN_FILENO, &info) : stat(source.c_str(), &info);
    if (got == 0 && info.st_dev == target.st_dev && info.st_ino == target.st_ino) {
      return source;
    }
  }
  return "";
}

// The first bytes of every SQLite database.
constexpr char kDatabaseHeader[] = "SQLite format 3";  // with its NUL, 16 bytes

// What --force may replace: an SQLite database, or an empty file (as a
// reader of a missing database leaves); a text of the user's is refused.
ToolStatus refuseAllButADatabase(const struct stat& info, const std::string& path,
                                 const std::string& target) {
  if (info.st_size == 0) {
    return {};
  }
  char header[sizeof kDatabaseHeader] = {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return fileFailure(target, ": cannot read it to tell that it is a database: " +
                                   errnoText(errno) + "; nothing written");
  }
  const ssize_t got = pread(fd, header, sizeof header, 0);
  const int error = errno;
  close(fd);
  if (got < 0) {
    return fileFailure(target, ": cannot read it to tell that it is a database: " +
                                   errnoText(error) + "; nothing written");
  }
  if (got != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header, kDatabaseHeader, sizeof header) != 0) {
    return fileFailure(
        target,
        " is not an SQLite database; --force replaces only a database or an empty file;"
        " nothing written");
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

bool holdTemporaryLock(int fd) {
  struct flock request = lockRequest(F_WRLCK);
  return fcntl(fd, F_OFD_SETLK, &request) == 0;
}

OutputFile::~OutputFile() {
  if (!temporary_.empty() && !committed_) {
    unlink(temporary_.c_str());
  }
  if (temporaryFd_ >= 0) {
    close(temporaryFd_);
  }
  sqlite3_close(oldDatabaseLock_);
}

ToolStatus OutputFile::open(const std::string& target, bool force,
                            const std::vector<std::string>& sources) {
  target_ = target;
  force_ = force;
  path_ = target;
  struct stat info {};
  if (lstat(target.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      return fileFailure(target_, ": " + errnoText(errno));
    }
    const mode_t mask = umask(0);
    umask(mask);
    mode_ = 0666 & ~mask;
  } else {
    if (S_ISLNK(info.st_mode)) {
      // --force writes through a symbolic link: the file it names is
      // replaced and the link stays.
      char resolved[PATH_MAX];
      if (realpath(target.c_str(), resolved) == nullptr || stat(resolved, &info) != 0) {
        const int error = errno;
        if (error == ELOOP) {
          return fileFailure(target_, ": a symbolic link loop");
        }
        return fileFailure(target_, (error == ENOENT ? ": a symbolic link to nothing: " : ": ") +
                                        errnoText(error));
      }
      path_ = resolved;
    }
    if (S_ISDIR(info.st_mode)) {
      return fileFailure(target_, " is a directory");
    }
    if (!S_ISREG(info.st_mode)) {
      return fileFailure(target_,
                         " is not a regular file (a device, FIFO or socket); nothing written");
    }
    const std::string source = sourceAt(info, sources);
    if (!source.empty()) {
      return fileFailure(
          target_, " is the same file as the source " + sourceName(source) + "; nothing written");
    }
    if (!force) {
      return fileFailure(target_, " exists; use --force to replace it");
    }
    ToolStatus replaceable = refuseAllButADatabase(info, path_, target_);
    if (!replaceable.ok()) {
      return replaceable;
    }
    exists_ = true;
    mode_ = info.st_mode & 07777;
    owner_ = info.st_uid;
    group_ = info.st_gid;
  }
  const size_t slash = path_.rfind('/');
  directory_ = slash == std::string::npos ? "." : path_.substr(0, slash);
  if (directory_.empty()) {
    directory_ = "/";
  }
  name_ = slash == std::string::npos ? path_ : path_.substr(slash + 1);
  return {};
}

// Removes the temporary files of earlier builds of the same target that are
// surely ours and surely dead: the exact names create() makes, no lock held
// on them, and no process of their number here.
void OutputFile::removeStaleTemporaries() {
  DIR* dir = opendir(directory_.c_str());
  if (dir == nullptr) {
    return;
  }
  const std::string prefix = temporaryPrefixFor(name_);
  std::vector<std::string> candidates;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.compare(0, prefix.size(), prefix) == 0) {
      const pid_t owner = ownerInName(name.substr(prefix.size()));
      if (owner > 0 && owner != getpid()) {
        candidates.push_back(name);
      }
    }
  }
  closedir(dir);
  for (const std::string& name : candidates) {
    const std::string path = directory_ + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    struct stat info {};
    const pid_t owner = ownerInName(name.substr(prefix.size()));
    const bool dead = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && lockIsFree(fd) &&
                      kill(owner, 0) != 0 && errno == ESRCH;
    close(fd);
    if (dead && unlink(path.c_str()) == 0) {
      removed_.push_back(name + ", left by a build that was killed");
    }
  }
}

ToolStatus OutputFile::create() {
  removeStaleTemporaries();
  std::string pattern =
      directory_ + "/" + temporaryPrefixFor(name_) + std::to_string(getpid()) + ".XXXXXX";
  if (pattern.size() > PATH_MAX) {
    return fileFailure(target_, ": the path is too long");
  }
  guard_.emplace();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    const int error = errno;
    guard_.reset();
    return fileFailure(target_, ": cannot create a file beside it: " + errnoText(error));
  }
  temporary_ = pattern;
  temporaryFd_ = fd;
  guard_->removeOnSignal(temporary_);
  // Without the lock a later build still keeps the file while this process
  // is seen to live.
  holdTemporaryLock(fd);
  return {};
}

// Journals and WAL files beside the target belong to the file being replaced:
// left there, the library would apply them to the new database. They are
// settled under the library's own lock on the old file, kept until the new
// file is in place, and only then removed; one that cannot be settled stays
// with its database, and nothing is written.
ToolStatus OutputFile::settleCompanions() {
  std::vector<std::string> present;
  for (const char* suffix : kCompanionSuffixes) {
    if (pathExists(path_ + suffix)) {
      present.push_back(suffix);
    }
  }
  if (present.empty()) {
    return {};
  }
  if (exists_) {
    sqlite3* db = nullptr;
    int status = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (status == SQLITE_OK) {
      sqlite3_busy_timeout(db, 2000);
      // A hot journal is rolled back and a WAL checkpointed into the old file.
      status = sqlite3_exec(db,
                            "BEGIN EXCLUSIVE; SELECT count(*) FROM sqlite_master; COMMIT;"
                            " PRAGMA journal_mode = DELETE; BEGIN EXCLUSIVE;"
                            " SELECT count(*) FROM sqlite_master;",
                            nullptr, nullptr, nullptr);
    }
    if (status == SQLITE_OK) {
      oldDatabaseLock_ = db;
    } else {
      const int primary = status & 0xff;
      const std::string reason = sqliteErrorText(db);
      sqlite3_close(db);
      if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        return fileFailure(target_, " is in use by another program; nothing written");
      }
      if (primary != SQLITE_NOTADB) {
        return fileFailure(target_, ": cannot settle what an earlier writer left beside it: " +
                                        reason + "; nothing written");
      }
      // Not a database: what lies beside it is no one's.
    }
  }
  for (const std::string& suffix : present) {
    const std::string path = path_ + suffix;
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      return fileFailure(target_,
                         ": cannot remove " + path + ": " + errnoText(errno) + "; nothing written");
    }
    removed_.push_back(name_ + suffix + ", left by an earlier writer");
  }
  return {};
}

// Moves the finished file into place and puts the directory on disk; when
// that fails, the old file is put back. Without force an existing target
// stays.
ToolStatus OutputFile::moveIntoPlace() {
  enum class Move { kExchanged, kLinked, kRenamed } move = Move::kRenamed;
  if (!force_) {
    // link() refuses an existing target, so a database made meanwhile survives.
    if (link(temporary_.c_str(), path_.c_str()) != 0) {
      return fileFailure(target_, errno == EEXIST ? " exists; use --force to replace it"
                                                  : ": " + errnoText(errno));
    }
    move = Move::kLinked;
  } else if (exists_ && exchange(temporary_, path_)) {
    move = Move::kExchanged;  // the old file now has the temporary name
  } else if ((exists_ && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
              errno != ENOENT) ||
             std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    return fileFailure(target_, ": cannot move the new file into place: " + errnoText(errno) +
                                    "; nothing written");
  }
  int error = 0;
  if (syncDirectory(directory_, &error)) {
    if (move != Move::kRenamed && unlink(temporary_.c_str()) != 0) {
      // The new database is in place; the next build removes what stays.
      const size_t slash = temporary_.rfind('/');
      warnings_.push_back(target_ + ": the new database is in place, but " +
                          (move == Move::kExchanged ? "the old one" : "a second name of it") +
                          " stays as " + temporary_.substr(slash + 1) + ": " + errnoText(errno) +
                          "; the next build removes it");
    }
    return {};
  }
  const std::string reason = ": cannot put its directory on disk: " + errnoText(error);
  if (move == Move::kExchanged && exchange(temporary_, path_)) {
    return fileFailure(target_, reason + "; the old file stays");
  }
  if (move == Move::kLinked && unlink(path_.c_str()) == 0) {
    return fileFailure(target_, reason + "; nothing written");
  }
  if (move == Move::kRenamed && !exists_ && unlink(path_.c_str()) == 0) {
    return fileFailure(target_, reason + "; nothing written");
  }
  return fileFailure(target_, reason + "; the new database is in place, but a crash may lose it");
}

ToolStatus OutputFile::commit() {
  // The owner and the mode come after the writing, so a read-only mode does
  // not stop it; the owner first, since a change of owner clears set-id bits.
  struct stat info {};
  if (fstat(temporaryFd_, &info) != 0) {
    return fileFailure(target_, ": " + errnoText(errno) + "; nothing written");
  }
  if (exists_ && geteuid() == 0 && (info.st_uid != owner_ || info.st_gid != group_) &&
      fchown(temporaryFd_, owner_, group_) != 0) {
    return fileFailure(target_, ": cannot give the new file the owner and group of the old: " +
                                    errnoText(errno) + "; nothing written");
  }
  if (fchmod(temporaryFd_, mode_) != 0) {
    return fileFailure(target_, ": cannot give the new file its permission bits: " +
                                    errnoText(errno) + "; nothing written");
  }
  if (fsync(temporaryFd_) != 0) {
    return fileFailure(
        target_, ": cannot put the new file on disk: " + errnoText(errno) + "; nothing written");
  }
  ToolStatus status = settleCompanions();
  if (status.ok()) {
    status = moveIntoPlace();
  }
  if (status.ok()) {
    committed_ = true;
    guard_->forget();
  }
  sqlite3_close(oldDatabaseLock_);
  oldDatabaseLock_ = nullptr;
  return status;
}
