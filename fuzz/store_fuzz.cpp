// A database file of arbitrary bytes, opened and queried through the store's
// own operations.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qualifying_numbers.h"
#include "quotation_store.h"

namespace {

// The database file's path, set once per process; the process id keeps fuzzing processes running
// side by side from writing over each other's file.
std::string databasePath;

}  // namespace

// Standard output is sent to /dev/null so that anything the store's operations print does not
// flood the fuzzer's own output.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) {
    std::abort();
  }
  databasePath = "/tmp/quip-store-fuzz-" + std::to_string(getpid()) + ".db";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(databasePath.c_str(), "wb");
  if (file == nullptr) {
    std::abort();
  }
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  sqlite3* db = openQuotationStoreAt(databasePath.c_str());
  char* message = nullptr;
  // Each point query runs on a few small numbers and on the last number, kQuotationCount. The
  // error message is released after every call, and the outcomes are not inspected.
  for (const int number : {1, 2, 7, 42, kQuotationCount}) {
    LengthReading reading;
    queryLength(db, number, &reading, &message);
    releaseQueryMessage(message);
    queryFortune(db, number, &message);
    releaseQueryMessage(message);
  }
  QuotationSet numbers;
  // Both directions of a length filter at 160 characters go through both ways of finding
  // qualifying numbers. The same QuotationSet is passed to every call.
  for (const LengthDirection direction : {LengthDirection::kAtLeast, LengthDirection::kAtMost}) {
    QualifyingSource source = QualifyingSource::kNumberRows;
    queryQualifyingNumbers(db, LengthFilter{direction, 160}, &numbers, &source, &message);
    releaseQueryMessage(message);
    queryQualifyingNumbersFromTheirRows(db, LengthFilter{direction, 160}, &numbers, &message);
    releaseQueryMessage(message);
  }
  closeQuotationStore(db);
  // The file is removed after each input so that none is left behind when the run ends.
  unlink(databasePath.c_str());
  return 0;
}
