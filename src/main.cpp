#include <csignal>
#include <cstdio>

#include "options.h"
#include "output.h"

int main(int argc, char** argv) {
  // A reader that leaves early must not kill the run: failed writes are ignored.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > kMaxArgc) {
    writeLine(stdout, kTooManyArgsMessage);
    return 1;
  }
  parseOptions(argc, argv);
  return 0;
}
