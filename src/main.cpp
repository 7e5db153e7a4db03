#include <csignal>
#include <cstdio>

#include "options.h"
#include "output.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE  // Windows has none: a write to a closed pipe just fails there
  // A reader that leaves early must not kill the run: failed writes are ignored.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  if (argc > kMaxArgc) {
    writeLine(stdout, kTooManyArgsMessage);
    return 1;
  }
  parseOptions(argc, argv);
  return 0;
}
