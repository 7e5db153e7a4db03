#include "selection.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "filtered_search.h"
#include "key_wait.h"
#include "output.h"
#include "quotation_draw.h"
#include "quotation_store.h"

namespace {

// The connection stays open, and reachable (for leak checkers too), until the
// process ends; volatile keeps the store from being optimised away.
sqlite3* volatile heldConnection = nullptr;

}  // namespace

void selectQuotation(bool unfiltered, bool longOnly, int32_t lengthThreshold, bool waitForInput) {
  sqlite3* db = openQuotationStore();
  heldConnection = db;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  char* message = nullptr;
  int number = 0;
  if (unfiltered) {
    number = drawQuotationNumber();
  } else {
    const LengthFilter filter{longOnly ? LengthDirection::kAtLeast : LengthDirection::kAtMost,
                              lengthThreshold};
    if (findQuotation(db, filter, &number, &message) != SQLITE_OK) {
      reportQueryError(db, message, waitForInput);
    }
  }
  if (queryFortune(db, number, &message) != SQLITE_OK) {
    reportQueryError(db, message, waitForInput);
  }
  if (waitForInput) {
    waitForKey();
  }
}

void reportQueryError(sqlite3* db, char* message, bool waitForInput) {
  std::fputs("Error: ", stdout);
  // A query on a handle whose open failed hands over no message; the
  // library's own words for the connection say why.
  writeLine(stdout, message != nullptr ? message : sqlite3_errmsg(db));
  releaseQueryMessage(message);
  closeQuotationStore(db);
  if (waitForInput) {
    waitForKey();
  }
  std::exit(1);
}
