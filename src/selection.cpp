#include "selection.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "key_wait.h"
#include "output.h"
#include "qualifying_numbers.h"
#include "quotation_store.h"

namespace {

// The connection stays open, and reachable (for leak checkers too), until the
// process ends; volatile keeps the store from being optimised away.
sqlite3* volatile heldConnection = nullptr;

bool passesFilter(bool longOnly, int32_t lengthThreshold, const LengthReading& reading) {
  if (!reading.rowSeen) {
    return false;
  }
  return lengthPassesFilter(longOnly, lengthThreshold, reading.value);
}

char* noQualifyingMessage(bool longOnly, int32_t lengthThreshold) {
  return sqlite3_mprintf("no quotation is at %s %d %s long", longOnly ? "least" : "most",
                         lengthThreshold, lengthThreshold == 1 ? "character" : "characters");
}

// Goes on drawing from the same generator, testing each number against the
// numbers the database named; a hit is confirmed by its own length statement
// so that the outcome is the draw-by-draw search's even for duplicate rows.
// A set read through an index that runs out is read again from the numbers'
// own rows before the search gives up: a damaged index can leave rows out.
int searchAmongQualifying(sqlite3* db, bool longOnly, int32_t lengthThreshold, int* chosen,
                          char** message) {
  QuotationSet qualifying;
  QualifyingSource source = QualifyingSource::kNumberRows;
  int status = queryQualifyingNumbers(db, longOnly, lengthThreshold, &qualifying, &source, message);
  for (;;) {
    if (status != SQLITE_OK) {
      return status;
    }
    // Counted once: testing the whole set on every draw would cost more than the draw.
    size_t remaining = qualifying.count();
    while (remaining > 0) {
      const int number = drawQuotationNumber();
      if (!qualifying.test(static_cast<size_t>(number))) {
        continue;
      }
      LengthReading reading;
      status = queryLength(db, number, &reading, message);
      if (status != SQLITE_OK) {
        return status;
      }
      if (passesFilter(longOnly, lengthThreshold, reading)) {
        *chosen = number;
        return SQLITE_OK;
      }
      qualifying.reset(static_cast<size_t>(number));
      --remaining;
    }
    if (source == QualifyingSource::kNumberRows) {
      break;
    }
    source = QualifyingSource::kNumberRows;
    status =
        queryQualifyingNumbersFromTheirRows(db, longOnly, lengthThreshold, &qualifying, message);
  }
  *message = noQualifyingMessage(longOnly, lengthThreshold);
  return kNoQualifyingQuotation;
}

}  // namespace

int drawQuotationNumber() { return std::rand() % kQuotationCount + 1; }

int findQuotation(sqlite3* db, bool longOnly, int32_t lengthThreshold, int* chosen,
                  char** message) {
  LengthReading reading;
  for (int attempt = 0; attempt < kDirectSearchAttempts; ++attempt) {
    const int number = drawQuotationNumber();
    const int status = queryLength(db, number, &reading, message);
    if (status != SQLITE_OK) {
      return status;
    }
    if (passesFilter(longOnly, lengthThreshold, reading)) {
      *chosen = number;
      return SQLITE_OK;
    }
  }
  return searchAmongQualifying(db, longOnly, lengthThreshold, chosen, message);
}

void selectQuotation(bool unfiltered, bool longOnly, int32_t lengthThreshold, bool waitForInput) {
  sqlite3* db = openQuotationStore();
  heldConnection = db;
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  char* message = nullptr;
  int number = 0;
  if (unfiltered) {
    number = drawQuotationNumber();
  } else if (findQuotation(db, longOnly, lengthThreshold, &number, &message) != SQLITE_OK) {
    reportQueryError(db, message, waitForInput);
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
