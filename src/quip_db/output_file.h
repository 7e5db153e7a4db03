#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "signal_guard.h"
#include "tool_status.h"

// A database written to a temporary file beside its target and moved into
// place only when it is whole and on disk, so that a failure, a signal or a
// kill leaves the target as it was. Every message begins with the target's
// name as given.
class OutputFile {
 public:
  OutputFile() = default;
  // Removes the temporary file unless it was moved into place.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks what stands at target: a regular file that is none of sources
  // is replaced only with force and only when it is a database or empty,
  // through a symbolic link the file it names; nothing else is.
  ToolStatus open(const std::string& target, bool force, const std::vector<std::string>& sources);
  // Removes what killed builds of the same target left, then makes the
  // temporary file, private and locked, removed if a signal ends the process.
  ToolStatus create();
  // Gives the written temporary file its mode and owner, puts it on disk,
  // settles what an earlier writer left beside the target and moves it in.
  ToolStatus commit();

  // The file to write between create and commit.
  const std::string& temporaryPath() const { return temporary_; }
  // The directory that holds the target, where the room is measured.
  const std::string& directory() const { return directory_; }
  // The file replaced or made: the target, or the file its link names.
  const std::string& writtenPath() const { return path_; }
  // What was removed and why, one entry each.
  const std::vector<std::string>& removed() const { return removed_; }
  // What went wrong after the new database was in place, one line each.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  void removeStaleTemporaries();
  ToolStatus settleCompanions();
  ToolStatus moveIntoPlace();

  std::string target_;  // as given, for messages
  bool force_ = false;
  std::string path_;       // the file to replace or make
  std::string directory_;  // its directory
  std::string name_;       // its name in that directory
  bool exists_ = false;
  mode_t mode_ = 0;  // the bits the new file gets
  uid_t owner_ = 0;  // of the file replaced
  gid_t group_ = 0;
  std::optional<SignalGuard> guard_;
  std::string temporary_;
  int temporaryFd_ = -1;  // holds the lock that tells the file is in use
  bool committed_ = false;
  sqlite3* oldDatabaseLock_ = nullptr;  // the library's lock on the file replaced
  std::vector<std::string> removed_;
  std::vector<std::string> warnings_;
};

// The start of the names of a build's temporary files beside the target
// named targetName; the owner's process number and a unique part follow,
// so the name is short whatever the target's.
std::string temporaryPrefixFor(const std::string& targetName);

// Takes the lock that marks a temporary file in use while fd stays open;
// false where the system has no such lock.
bool holdTemporaryLock(int fd);
