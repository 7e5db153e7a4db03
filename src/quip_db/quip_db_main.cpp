#include <new>

#include "quip_db.h"

int main(int argc, char** argv) {
  try {
    return runQuipDb(argc, argv);
  } catch (const std::bad_alloc&) {
    // Unwinding has removed any temporary file on the way here.
    return reportStatus(failure("out of memory"));
  }
}
