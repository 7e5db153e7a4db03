// The installed quip command: runs the exact program, installed out of PATH,
// in the directory of the first database it finds, so that `quip` works from
// anywhere with nothing sourced, while the program itself goes on reading
// fortunes.db in its current directory only.
//
// The places, in order: the current directory (a folder with its own
// database works exactly as the program does), the user's own
// ${XDG_DATA_HOME:-$HOME/.local/share}/quip, the installed collection. A
// place counts when its fortunes.db is a non-empty regular file (links
// followed): an empty one is what an earlier run of the program left behind,
// and a directory or a dangling link could only end in an error.
//
// It replaces itself with the program (execv): the arguments, argv[0] as the
// user typed it, the environment, the terminal and the exit status are the
// program's own, and nothing runs in between. Its whole cost is its
// start-up, which is why it is C linked statically against musl where that
// is installed (a few thousand instructions before main, against some
// 44 thousand for glibc's static start-up).
#define _POSIX_C_SOURCE 200809L  // stat, chdir, execv and PATH_MAX under -std=c11

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "launcher_paths.h"  // QUIP_PROGRAM, QUIP_SYSTEM_COLLECTION_DIR

static const char kDatabaseName[] = "fortunes.db";

// Whether dir/fortunes.db is a database worth running the program on.
static int holdsDatabase(const char* dir) {
  char path[PATH_MAX];
  const int length = snprintf(path, sizeof path, "%s/%s", dir, kDatabaseName);
  if (length < 0 || (size_t)length >= sizeof path) {
    return 0;
  }
  struct stat status;
  return stat(path, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
}

// The value of an environment variable when it is an absolute path; the XDG
// base directory rules ignore a relative one, and a relative HOME would make
// the place depend on the current directory.
static const char* absolutePathFrom(const char* name) {
  const char* value = getenv(name);
  return value != NULL && value[0] == '/' ? value : NULL;
}

// Writes the user's own collection folder to dir; 0 when there is none (no
// usable XDG_DATA_HOME or HOME, or a path too long).
static int userCollectionDir(char* dir, size_t size) {
  const char* dataHome = absolutePathFrom("XDG_DATA_HOME");
  const char* home = absolutePathFrom("HOME");
  int length = -1;
  if (dataHome != NULL) {
    length = snprintf(dir, size, "%s/quip", dataHome);
  } else if (home != NULL) {
    length = snprintf(dir, size, "%s/.local/share/quip", home);
  }
  return length > 0 && (size_t)length < size;
}

// Runs the program in dir (NULL: here); returns only on failure, with the
// exit status to end with.
static int runProgramIn(const char* dir, char** argv) {
  if (dir != NULL && chdir(dir) != 0) {
    fprintf(stderr, "quip: cannot enter %s: %s\n", dir, strerror(errno));
    return 1;
  }
  execv(QUIP_PROGRAM, argv);
  const int error = errno;
  fprintf(stderr, "quip: cannot run %s: %s\n", QUIP_PROGRAM, strerror(error));
  return error == ENOENT ? 127 : 126;  // as a shell reports a command it cannot run
}

int main(int argc, char** argv) {
  (void)argc;
  if (holdsDatabase(".")) {
    return runProgramIn(NULL, argv);
  }
  char userDir[PATH_MAX];
  const int hasUserDir = userCollectionDir(userDir, sizeof userDir);
  if (hasUserDir && holdsDatabase(userDir)) {
    return runProgramIn(userDir, argv);
  }
  if (holdsDatabase(QUIP_SYSTEM_COLLECTION_DIR)) {
    return runProgramIn(QUIP_SYSTEM_COLLECTION_DIR, argv);
  }
  fprintf(stderr,
          "quip: no fortunes.db here%s%s or in %s; make one with: quip-db build --user FILE\n",
          hasUserDir ? ", in " : "", hasUserDir ? userDir : "", QUIP_SYSTEM_COLLECTION_DIR);
  return 1;
}
