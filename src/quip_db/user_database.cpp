/*
 * Picks the per-user folder from XDG_DATA_HOME, else HOME, accepting only absolute values. It
 * creates each missing level with mkdir, then joins the database file name onto it.
 */
#include "user_database.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "contract.h"

namespace {

const char* absolutePathFrom(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

// mkdir -p, each new folder readable by its owner only.
ToolStatus makeFolders(const std::string& dir) {
  // Starting the search at index 1 skips the root slash. For /h/u/quip the prefixes are /h, /h/u,
  // then the whole path once find gives npos.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string partial = dir.substr(0, slash);
    // EEXIST is accepted, so levels that already exist keep their mode.
    if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return failure("cannot create " + partial + ": " + std::strerror(errno));
    }
    if (slash == std::string::npos) {
      return {};
    }
  }
}

}  // namespace

ToolStatus prepareUserDatabase(std::string* path) {
  std::string dir;
  if (const char* dataHome = absolutePathFrom("XDG_DATA_HOME")) {
    dir = std::string(dataHome) + "/quip";
  } else if (const char* home = absolutePathFrom("HOME")) {
    dir = std::string(home) + "/.local/share/quip";
  } else {
    return failure("--user needs HOME or XDG_DATA_HOME set to an absolute path");
  }
  ToolStatus status = makeFolders(dir);
  if (status.ok()) {
    *path = dir + "/" + kDatabaseFileName;
  }
  return status;
}
